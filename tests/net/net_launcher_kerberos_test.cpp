// A launcher that asks for Kerberos (answer byte 3): the client's frames
// against the test realm, and frame lengths that no launcher sends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "launcher_peer.h"
#include "net_launcher.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "support/host_names.h"
#include "support/kdc_realm.h"
#include "support/kdc_realm_test.h"
#include "support/ssl_env.h"

namespace {

// Each word is read little-endian, as {0x10, 0x02, 0, 0} giving 0x210 shows. 65536 is the largest
// length accepted, with answer 1, while 65537 and 0x7fffffff get -1. A word whose top byte is 0x80
// gets 0, the same as the all-zero word, with length 0.
TEST(NetKerberosFrameLength, BoundedBeforeAnythingIsAllocated) {
  struct Case {
    uint8_t word[4];
    int answer;
    uint32_t length;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, 0, 0},  {{0x10, 0x02, 0, 0}, 1, 0x210},    {{0, 0, 1, 0}, 1, 65536},
      {{1, 0, 1, 0}, -1, 0}, {{0xff, 0xff, 0xff, 0x7f}, -1, 0}, {{1, 0, 0, 0x80}, 0, 0},
  };
  for (const Case &c : cases) {
    // Because length starts at 99, every row also proves that the length is written on each
    // outcome. It is set to 0 whenever the answer is 0 or -1.
    uint32_t length = 99;
    EXPECT_EQ(NetKerberosFrameLength(c.word, &length), c.answer);
    EXPECT_EQ(length, c.length);
  }
}

// The client names the launcher's service after the launcher's host, here
// this host: each case runs in a child whose host is the realm's service
// host ("peerhost.tarnwell.test" on loopback).
class KerberosLauncher : public KdcRealmTest {
 protected:
  void SetUp() override {
    KdcRealmTest::SetUp();
    // A skipped or failed realm setup leaves nothing to run against, so the SSL state is not
    // initialised.
    if (IsSkipped() || HasFatalFailure()) return;
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
  }

  // Runs one launcher call as the service host against a launcher that asks
  // for Kerberos; the child exits 0 when check() finds nothing wrong.
  static int asServiceHost(int64_t lengthWord,
                           const std::function<int(int, const char *, const char *,
                                                   const peer::LauncherRecord &)> &check) {
    const char *hosts = "127.0.0.1 peerhost.tarnwell.test peerhost localhost\n";
    return RunWithHostNames("peerhost", hosts, [&] {
      peer::LauncherConfig config;
      // Each request gets the launcher's default answer with only the answer byte and the Kerberos
      // length word changed. The passing case passes -1 as the length word.
      config.answer = [lengthWord](const std::string &request) {
        peer::LauncherAnswer a = peer::LauncherDefaultAnswer(request);
        a.answerByte = 3;
        a.kerberosLengthWord = lengthWord;
        return a;
      };
      peer::Launcher launcher(config);
      char port[NET_PORT_TEXT_SIZE] = "", err[HOST_ERRTEXT_SIZE] = "";
      const std::string nrs =
          "!@127.0.0.1#nexil:" + std::to_string(launcher.port()) + "#task!vellnetobject";
      // Connect kind 3 is StartTls-Anon by the name table. The call runs with no SSL state, keeps
      // no socket and has a 10-second time-out.
      int ok = NetRequestService(nrs.c_str(), port, nullptr, err, nullptr, 10, nullptr, 3);
      // Waiting for the one connection to be served makes the launcher's record complete. A failed
      // call may leave no record, hence the empty record below.
      launcher.waitServed(1, 10000);
      const auto records = launcher.records();
      return check(ok, port, err, records.empty() ? peer::LauncherRecord() : records[0]);
    });
  }

  // Returns 0 or 1 so that checks can be added into the child's exit code. Because they are joined
  // with + rather than &&, every check runs and prints its own failure.
  static int expect(bool good, const std::string &what) {
    if (!good) fprintf(stderr, "%s\n", what.c_str());
    return good ? 0 : 1;
  }

};

TEST_F(KerberosLauncher, TheFramesProveTheUserBeforeTheReply) {
  EXPECT_EXIT(_exit(asServiceHost(
                  -1,
                  [](int ok, const char *port, const char *err, const peer::LauncherRecord &rec) {
                    // 50001 is the default answer's port, as in the plain successful call. The
                    // recorded client must be the realm's user at the realm.
                    return expect(ok == 1, std::string("call failed: ") + err) +
                           expect(std::string(port) == "50001", std::string("port ") + port) +
                           expect(rec.kerberosClient ==
                                      std::string(KdcRealm::kUser) + "@" + KdcRealm::kRealm,
                                  "client '" + rec.kerberosClient + "' " + rec.failure);
                  })),
              testing::ExitedWithCode(0), "");
}

TEST_F(KerberosLauncher, ALengthNoLauncherSendsFailsTheCall) {
  EXPECT_EXIT(_exit(asServiceHost(
                  0x7fffffff,
                  [](int ok, const char *, const char *err, const peer::LauncherRecord &) {
                    // 0x7fffffff is a length word that the frame-length table rejects, so the
                    // client stops with this text.
                    return expect(ok == 0, "call succeeded") +
                           expect(std::string(err) ==
                                      "doKerberosHandshake: token length from nexil too large",
                                  err);
                  })),
              testing::ExitedWithCode(0), "");
}

TEST_F(KerberosLauncher, WithoutATicketTheCallFails) {
  // KRB5CCNAME points into a directory that does not exist, so no ticket cache can be found. It is
  // set inside the child alone, and the expected text carries the service name built from the
  // service host.
  EXPECT_EXIT(
      {
        setenv("KRB5CCNAME", "FILE:/nonexistent/tw-no-cache", 1);
        _exit(asServiceHost(
            -1, [](int ok, const char *, const char *err, const peer::LauncherRecord &) {
              return expect(ok == 0, "call succeeded") +
                     expect(std::string(err) ==
                                "SsoSupClientInit() failure TARNWELL64/peerhost.tarnwell.test",
                            err);
            }));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
