// The Kerberos handshake of a passwordless login with a real ticket from the
// throwaway realm, accepted by the stand-in session process's GSSAPI
// acceptor.  The session process runs on this host, so the client names the
// service after this host: each case runs in a child whose host is the
// realm's service host ("peerhost.tarnwell.test" on loopback).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peer_kerberos_acceptor.h"
#include "support/host_names.h"
#include "support/kdc_realm.h"
#include "support/kdc_realm_test.h"
#include "support/login_rig.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_user_action.h"

namespace sso_kerberos_test {

int expect(bool good, const std::string &what) {
  if (!good) fprintf(stderr, "%s\n", what.c_str());
  return good ? 0 : 1;
}

OopType declaredAction() {
  return OOP_NIL;
}

class KerberosLogin : public KdcRealmTest {
 protected:
  // The library keeps the host name it first read for the life of the
  // process: a child forked from a test program that has already read it
  // would name the service after the old name.  Each child here starts as a
  // fresh run of the program instead.
  void SetUp() override {
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KdcRealmTest::SetUp();
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle_); }

  // One passwordless login as the service host; the child exits with the
  // number of failed checks.
  // declare: the name of an action declared before the login, which the
  // session process must then receive in request 75.
  static int loginAsServiceHost(
      const std::function<int(int answer, const peer::PeerKerberosAcceptor &)> &check,
      const char *declare = nullptr) {
    const char *hosts = "127.0.0.1 peerhost.tarnwell.test peerhost localhost\n";
    return RunWithHostNames("peerhost", hosts, [&] {
      rpc_test::LoginRigOptions opts;
      opts.login.capabilities = 0;
      opts.login.password = "";
      opts.login.passwordKind = 2;
      opts.login.flags = 0x200 | TWK_PASSWORDLESS_LOGIN;
      opts.login.passwordIn177 = false;
      rpc_test::LoginRig rig(opts);
      peer::PeerKerberosAcceptor acceptor(rig.session);
      rig.configureClient();
      if (declare != nullptr) TwkDeclareAction(declare, declaredAction, 0, 0, 0);
      const int answer = TwkLoginEx_("tarnwell", nullptr, 0, -1, nullptr);
      int failures = check(answer, acceptor);
      if (answer == 1) TwkLogout();
      rig.waitServed();
      if (declare != nullptr) {
        // Actions declared by earlier tests of this process come too.
        bool seen = false;
        for (const auto &d : rig.login.declared()) seen = seen || d.name == declare;
        failures += expect(seen, "request 75 did not declare the action");
      }
      failures += expect(rig.login.faults().empty(), "the session process saw a fault");
      return failures;
    });
  }

 private:
  std::string savedStyle_;
};

TEST_F(KerberosLogin, ARealTicketIsAcceptedInOneRequest186) {
  EXPECT_EXIT(ExitChild(loginAsServiceHost([](int answer, const peer::PeerKerberosAcceptor &a) {
                return expect(answer == 1, "the login failed: " + a.failure()) +
                       expect(a.requests() == std::vector<int>{186}, "not exactly one 186") +
                       expect(a.client() == std::string(KdcRealm::kUser) + "@" + KdcRealm::kRealm,
                              "client '" + a.client() + "'");
              })),
              testing::ExitedWithCode(0), "");
}

TEST_F(KerberosLogin, ALoginAfterADeclaredActionDeclaresItToTheSession) {
  EXPECT_EXIT(ExitChild(loginAsServiceHost(
                  [](int answer, const peer::PeerKerberosAcceptor &a) {
                    return expect(answer == 1, "the login failed: " + a.failure());
                  },
                  "krbDeclared")),
              testing::ExitedWithCode(0), "");
}

TEST_F(KerberosLogin, WithoutACredentialCacheTheLoginFailsWith4051) {
  EXPECT_EXIT(
      {
        setenv("KRB5CCNAME", "FILE:/nonexistent/tw-no-cache", 1);
        ExitChild(loginAsServiceHost([](int answer, const peer::PeerKerberosAcceptor &a) {
          TwkErrorSType err;
          memset(&err, 0, sizeof err);
          const int got = TwkErr(&err);
          return expect(answer == 0, "the login succeeded") +
                 expect(got == 1 && err.number == 4051,
                        "error " + std::to_string(err.number) + " " + err.message) +
                 expect(TwkSessionInUse(1) == 0, "the session is still in use") +
                 expect(a.requests().empty(), "a token was sent");
        }));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace sso_kerberos_test
