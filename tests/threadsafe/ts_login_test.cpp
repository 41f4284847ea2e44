// The thread-safe password login and logout against the stand-in launcher
// and session process: the argument checks and password sources, the reply
// bits and warnings, the logout's rules, and many threads logging in at
// once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ts_login_rig.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace ts_login_test {

// Cases without an extra check leave it out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using ts_test::SessionErrorRecord;
using ts_test::TsLoginRig;
using ts_test::TsLoginRigOptions;

// Returns an all-zero error record, so a number of 0 means no error was set; every call's record
// starts from this so that later checks of `number == 0` prove the call itself left nothing
// behind.
TwkErrorSType emptyError() {
  TwkErrorSType e;
  memset(&e, 0, sizeof e);
  return e;
}

// Writes `text` to a new temporary file and returns its path; the caller must unlink it. A failed
// create or short write is reported as a test failure, but the path is still returned.
std::string passwordFile(const std::string &text) {
  char name[] = "/tmp/tw_ts_login_pw_XXXXXX";
  // mkstemp replaces the XXXXXX in `name` in place, so `name` becomes the path of the file it
  // created and opened.
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return name;
}

// The outputs of one login. readOnly starts at -7, a value the library never writes, so a test can
// tell whether the login stored a flag; failed logins are expected to store 0.
struct Login {
  TwkSession *session = nullptr;
  TwkErrorSType err = emptyError();
  int readOnly = -7;
};

// Logs in by password with no host, port or other leading arguments, against the rig's service
// unless `service` names another one. The error record and read-only flag land in the returned
// Login.
Login passwordLogin(TsLoginRig &rig, const std::string &password, uint32_t flags = TWK_LOGIN_QUIET,
                    const char *user = "tarnwell", const std::string *service = nullptr) {
  Login l;
  // The copy in `nrs` keeps the text alive for the whole TwkTsLogin call that receives its
  // c_str().
  const std::string nrs = service != nullptr ? *service : rig.serviceNrs();
  l.session = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), user, password.c_str(),
                         flags, 0xffffffffu, &l.readOnly, &l.err);
  return l;
}

// A 64-character one-time password; ArgumentChecks shows that 63 characters are refused with
// "invalid onetime password length".
const std::string kOneTime(64, 'k');

// One row of RepliesAndWarnings. Rows give only their leading fields, and the rest keep these
// defaults: a session is answered, no error number, no message check, no extra check. `peerFails`
// skips the final rig.problems() check for rows where the peer itself is expected to fail.
struct Case {
  const char *name;
  std::function<void(TsLoginRigOptions &)> setup;
  std::string password = "swordfish";
  uint32_t flags = TWK_LOGIN_QUIET;
  bool answers = true;  // a session is answered
  int error = 0;        // the number left in the caller's record
  std::string message;  // a text the message holds
  bool peerFails = false;
  std::function<void(TsLoginRig &, Login &)> check;
};

std::vector<Case> cases() {
  return {
      {"the launcher answers the session process's port", [](TsLoginRigOptions &) {}},
      {"an empty port keeps the launcher's connection",
       [](TsLoginRigOptions &o) {
         // An empty port text makes the client stay on the launcher's own connection, so the
         // session side is told not to expect a connection line of its own.
         o.launcherPort = "";
         o.login.connectLine = false;
       }},
      {"a port beginning with 0 keeps the launcher's connection",
       [](TsLoginRigOptions &o) {
         // A port text beginning with "0" is treated like an empty one.
         o.launcherPort = "05000";
         o.login.connectLine = false;
       }},
      {"without the SRP bit the password travels in request 177, kind 1",
       [](TsLoginRigOptions &o) { o.login.capabilities = 0; }, "swordfish", TWK_LOGIN_QUIET, true,
       0, "", false,
       [](TsLoginRig &rig, Login &) {
         // With capabilities 0 (no SRP) the password request carries three items, and the third
         // holds the password as plain text.
         ASSERT_EQ(rig.login.finishItems().size(), 3u);
         EXPECT_EQ(rig.login.finishItems()[2].asText(), "swordfish");
       }},
      {"a one-time password is kind 9",
       [](TsLoginRigOptions &o) {
         o.login.capabilities = 0;
         o.login.password = std::string(64, 'k');
         o.login.passwordKind = 9;
         o.login.flags = 0x40 | TWK_LOGIN_QUIET | TWK_ONETIME_PASSWORD;
       },
       kOneTime, TWK_LOGIN_QUIET | TWK_ONETIME_PASSWORD},
      {"a token is kind 17",
       [](TsLoginRigOptions &o) {
         // Same pattern as the one-time row, but with kind 17 and the JWT flag; the password text
         // stays "swordfish".
         o.login.capabilities = 0;
         o.login.passwordKind = 17;
         o.login.flags = 0x40 | TWK_LOGIN_QUIET | TWK_JWT_PASSWORD;
       },
       "swordfish", TWK_LOGIN_QUIET | TWK_JWT_PASSWORD},
      {"a final reply keeping TLS keeps it and turns full compression on",
       [](TsLoginRigOptions &) {}, "swordfish", TWK_LOGIN_QUIET, true, 0, "", false,
       [](TsLoginRig &, Login &l) {
         // A final reply that keeps TLS also turns on full compression with an 8192-byte send
         // threshold; with the default final flags the session is not read-only.
         EXPECT_EQ(l.session->transport.netConnection.sslOn, 1);
         EXPECT_EQ(l.session->transport.fullCompressionEnabled, 1);
         EXPECT_EQ(l.session->transport.sendThreshold, 8192u);
         EXPECT_EQ(l.readOnly, 0);
       }},
      {"a final reply without the TLS bit goes on in the clear",
       [](TsLoginRigOptions &o) { o.login.finalFlags = peer::kPeerFinalSuccess; }, "swordfish",
       TWK_LOGIN_QUIET, true, 0, "", false,
       [](TsLoginRig &, Login &l) {
         // Without the keep-TLS bit, TLS is dropped after login and full compression stays off.
         EXPECT_EQ(l.session->transport.netConnection.sslOn, 0);
         EXPECT_EQ(l.session->transport.fullCompressionEnabled, 0);
       }},
      {"bit 0x20 of the final reply marks the session read-only",
       [](TsLoginRigOptions &o) {
         o.login.finalFlags =
             peer::kPeerFinalSuccess | peer::kPeerFinalKeepTls | peer::kPeerFinalReadOnly;
       },
       "swordfish", TWK_LOGIN_QUIET, true, 0, "", false,
       [](TsLoginRig &, Login &l) { EXPECT_EQ(l.readOnly, 1); }},
      {"a big-endian session process puts the transport in swap mode",
       [](TsLoginRigOptions &o) {
         o.login.capabilities = peer::kPeerCapSrp | peer::kPeerCapByteOrder;
       },
       "swordfish", TWK_LOGIN_QUIET, true, 0, "", false,
       [](TsLoginRig &, Login &l) {
         EXPECT_EQ(l.session->transport.swapMode, 1);
         EXPECT_EQ(l.session->transport.serverIsBigEndian, 1);
         EXPECT_EQ(l.session->transport.vellProcessId, 4711);
       }},
      {"a warning in the first reply answers the session and leaves the warning",
       [](TsLoginRigOptions &o) {
         o.login.firstWarning = true;
         // The warning's number and text must survive into the caller's record even though the
         // login succeeds.
         o.login.firstWarningRecord = SessionErrorRecord(2500, "first warning");
       },
       "swordfish", TWK_LOGIN_QUIET, true, 2500, "first warning"},
      {"a warning in the final reply answers the session and leaves the warning",
       [](TsLoginRigOptions &o) {
         o.login.finalFlags =
             peer::kPeerFinalSuccess | peer::kPeerFinalKeepTls | peer::kPeerFinalWarning;
         o.login.finalWarningRecord = SessionErrorRecord(2501, "final warning");
       },
       "swordfish", TWK_LOGIN_QUIET, true, 2501, "final warning"},
      {"a final reply without the success bit fails with 4051",
       [](TsLoginRigOptions &o) { o.login.finalFlags = peer::kPeerFinalKeepTls; }, "swordfish",
       TWK_LOGIN_QUIET, false, 4051,
       "Login failed:  the userId/password combination is invalid or expired."},
      {"an error after a first-reply warning is not hidden by the warning",
       [](TsLoginRigOptions &o) {
         // A failing final reply must replace the earlier warning: the record ends with 4051, not
         // 2500.
         o.login.firstWarning = true;
         o.login.firstWarningRecord = SessionErrorRecord(2500, "first warning");
         o.login.finalFlags = peer::kPeerFinalKeepTls;
       },
       "swordfish", TWK_LOGIN_QUIET, false, 4051, "Login failed:"},
      {"a wrong password in request 177 is refused with 4051",
       [](TsLoginRigOptions &o) { o.login.capabilities = 0; }, "wrong", TWK_LOGIN_QUIET, false,
       4051, "Login failed:"},
      {"a wrong SRP password fails the handshake with 4051", [](TsLoginRigOptions &) {}, "wrong",
       TWK_LOGIN_QUIET, false, 4051, "Login failed:", true},
      {"an object-report header size of 48 fails with 2172",
       [](TsLoginRigOptions &o) { o.login.objRepHdrSize = 48; }, "swordfish", TWK_LOGIN_QUIET,
       false, 2172, "mismatch in sizeof(TwkObjRepHdrSType)"},
      {"a launcher error fails with 4147",
       [](TsLoginRigOptions &o) { o.launcherError = "no such service"; }, "swordfish",
       TWK_LOGIN_QUIET, false, 4147, "error contacting VellService"},
  };
}

// Builds a fresh rig for every row. TWK_LOGIN_QUIET is OR-ed in before setup runs, so a row that
// assigns `o.login.flags` outright must include it itself, as the one-time and token rows do.
TEST(TsLoginTest, RepliesAndWarnings) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    TsLoginRigOptions o;
    o.login.flags |= TWK_LOGIN_QUIET;
    if (c.setup) c.setup(o);
    TsLoginRig rig(o);
    Login l = passwordLogin(rig, c.password, c.flags);
    EXPECT_EQ(l.session != nullptr, c.answers);
    EXPECT_EQ(l.err.number, c.error) << l.err.message;
    // Checks the message only by substring, so rows can match just the start of a longer text.
    if (!c.message.empty()) {
      EXPECT_NE(std::string(l.err.message).find(c.message), std::string::npos) << l.err.message;
    }
    if (l.session != nullptr) {
      // A successful login leaves no call in progress on the session.
      EXPECT_EQ(TwkTsCallInProgress(l.session, &l.err), 0);
      if (c.check) c.check(rig, l);
      TwkErrorSType out = emptyError();
      EXPECT_EQ(TwkTsLogout(l.session, &out), 1) << out.message;
      EXPECT_EQ(out.number, 0);
      rig.vell->stop();
      EXPECT_EQ(rig.login.logouts(), 1);
    } else {
      // Every failed login stores 0 in readOnly, overwriting the -7 it started with.
      EXPECT_EQ(l.readOnly, 0);
    }
    // Clean-run checks apply only to rows expected to succeed: a wrong SRP password makes the peer
    // report its own failure, so that row sets peerFails.
    if (!c.peerFails && c.error == 0) {
      EXPECT_EQ(rig.problems(), "");
    }
  }
}

// Checks that fail before any traffic: the launcher never hears of them.
TEST(TsLoginTest, ArgumentChecks) {
  // 2049 bytes is one byte over the 2048 that PasswordSources shows is accepted.
  const std::string longFile = passwordFile(std::string(2049, 'x'));
  const std::string emptyFile = passwordFile("");
  // Makes sure the variable is absent, whatever the environment holds.
  unsetenv("TW_TS_LOGIN_NO_SUCH_VAR");
  struct Arg {
    const char *name;
    std::string service;  // "" : the rig's
    std::string password;
    uint32_t flags;
    const char *user;
    int error;
    const char *message;
  } args[] = {
      {"a linkable service", "!@127.0.0.1#nexil:1!VELLTWKLNKOBJ", "pw", 0, "u", 4147,
       "linkable login (twklnkobj) not supported in TwkTs library"},
      {"flag 0x1", "", "pw", TWK_LOGIN_PW_ENCRYPTED_NOT_USED, "u", 4147,
       "unsupported login flag TWK_LOGIN_PW_ENCRYPTED"},
      {"a subordinate login", "", "pw", TWK_LOGIN_IS_SUBORDINATE, "u", 4147, ""},
      {"a password file of 2,049 bytes", "", longFile, TWK_LOGIN_PW_FILE, "u", 4147,
       "failure get password from file"},
      {"an empty password file", "", emptyFile, TWK_LOGIN_PW_FILE, "u", 4147,
       "failure get password from file"},
      {"a missing password file", "", "/nonexistent/pw", TWK_LOGIN_PW_FILE, "u", 4147,
       "failure get password from file"},
      {"an unset variable", "", "TW_TS_LOGIN_NO_SUCH_VAR", TWK_LOGIN_PW_ENVVAR, "u", 4147,
       "failure get password from env var"},
      {"an empty variable name", "", "", TWK_LOGIN_PW_ENVVAR, "u", 4147,
       "failure get password from env var"},
      {"a one-time login without password", "", "", TWK_ONETIME_PASSWORD, "u", 4051,
       "Password must be set for onetime password"},
      {"a one-time password of 63 characters", "", std::string(63, 'k'), TWK_ONETIME_PASSWORD, "u",
       4051, "invalid onetime password length"},
      {"an empty user", "", "pw", 0, "", 4051, "tarnwellUsername is NULL or empty"},
      {"no user", "", "pw", 0, nullptr, 4051, "tarnwellUsername is NULL or empty"},
  };
  // One rig serves every row: each failure happens before any traffic, so the launcher must still
  // have no records at the end.
  TsLoginRig rig;
  for (const Arg &a : args) {
    SCOPED_TRACE(a.name);
    const std::string service = a.service.empty() ? rig.serviceNrs() : a.service;
    Login l = passwordLogin(rig, a.password, a.flags | TWK_LOGIN_QUIET, a.user, &service);
    EXPECT_EQ(l.session, nullptr);
    EXPECT_EQ(l.err.number, a.error);
    // The subordinate row's message is "", and find("") always succeeds, so that row is checked by
    // number alone.
    EXPECT_NE(std::string(l.err.message).find(a.message), std::string::npos) << l.err.message;
    EXPECT_EQ(l.readOnly, 0);
  }
  EXPECT_EQ(rig.launcher->records().size(), 0u);
  unlink(longFile.c_str());
  unlink(emptyFile.c_str());
}

// The password sources that succeed: the session process sees the password
// itself in request 177.
TEST(TsLoginTest, PasswordSources) {
  // Both trailing line feeds must be stripped, leaving exactly "swordfish".
  const std::string twoLf = passwordFile("swordfish\n\n");
  const std::string exact = passwordFile(std::string(2048, 'p'));
  // The final 1 overwrites any value already set; the variable is removed after the loop.
  setenv("TW_TS_LOGIN_PW", "swordfish", 1);
  struct Source {
    const char *name;
    std::string arg;
    uint32_t flags;
    std::string expected;
  } sources[] = {
      {"the argument", "swordfish", 0, "swordfish"},
      {"a file, trailing LFs removed", twoLf, TWK_LOGIN_PW_FILE, "swordfish"},
      {"a file of 2,048 bytes", exact, TWK_LOGIN_PW_FILE, std::string(2048, 'p')},
      {"a variable", "TW_TS_LOGIN_PW", TWK_LOGIN_PW_ENVVAR, "swordfish"},
  };
  for (const Source &src : sources) {
    SCOPED_TRACE(src.name);
    TsLoginRigOptions o;
    o.login.capabilities = 0;
    o.login.password = src.expected;
    o.login.flags = 0x40 | TWK_LOGIN_QUIET | src.flags;
    TsLoginRig rig(o);
    Login l = passwordLogin(rig, src.arg, TWK_LOGIN_QUIET | src.flags);
    ASSERT_NE(l.session, nullptr) << l.err.message;
    TwkErrorSType out = emptyError();
    EXPECT_EQ(TwkTsLogout(l.session, &out), 1);
    rig.vell->stop();
    EXPECT_EQ(rig.problems(), "");
  }
  unsetenv("TW_TS_LOGIN_PW");
  unlink(twoLf.c_str());
  unlink(exact.c_str());
}

// A logout while another thread is in a call changes nothing; after the
// logout the pointer names no session.
TEST(TsLoginTest, LogoutRules) {
  TsLoginRigOptions o;
  o.login.flags |= TWK_LOGIN_QUIET;
  TsLoginRig rig(o);
  Login l = passwordLogin(rig, "swordfish");
  ASSERT_NE(l.session, nullptr) << l.err.message;
  TwkErrorSType busy = emptyError();
  // Taking the session as if a call were running on it makes the next logout a busy one.
  TwkSession *owner = tsSessionAcquire(l.session, &busy);
  ASSERT_NE(owner, nullptr);
  TwkErrorSType out = emptyError();
  // A logout during a call returns 0, leaves the record untouched and keeps the session alive.
  EXPECT_EQ(TwkTsLogout(l.session, &out), 0);
  EXPECT_EQ(out.number, 0);
  tsSessionRelease(owner);
  // `out` was not reset after the first logout, so its 0 here also shows the busy logout wrote no
  // error.
  EXPECT_EQ(TwkTsLogout(l.session, &out), 1) << out.message;
  EXPECT_EQ(out.number, 0);
  // Once logged out, the pointer is refused with 4100 by any later call.
  EXPECT_EQ(TwkTsCallInProgress(l.session, &out), -1);
  EXPECT_EQ(out.number, 4100);
  // Cleared because the previous check left 4100 in the record; a second logout must set 4100
  // again itself.
  out = emptyError();
  EXPECT_EQ(TwkTsLogout(l.session, &out), 0);
  EXPECT_EQ(out.number, 4100);
  rig.vell->stop();
  EXPECT_EQ(rig.login.logouts(), 1);
  EXPECT_EQ(rig.problems(), "");
}

// Many threads log in at once, each with its own session process and error
// record, run a logout each, and every session is its own.
TEST(TsLoginTest, ConcurrentLogins) {
  // Each thread gets its own rig whose session process reports a distinct id (1000 + i), so
  // matching pids prove that no thread got another thread's session.
  constexpr int kThreads = 50;
  std::vector<std::unique_ptr<TsLoginRig>> rigs;
  for (int i = 0; i < kThreads; i++) {
    TsLoginRigOptions o;
    o.login.flags |= TWK_LOGIN_QUIET;
    o.login.vellProcessId = 1000 + i;
    rigs.push_back(std::make_unique<TsLoginRig>(o));
  }
  std::vector<TwkSession *> sessions(kThreads, nullptr);
  std::vector<TwkErrorSType> errors(kThreads, emptyError());
  std::vector<int> logouts(kThreads, -1);
  std::vector<int> pids(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    // Each thread writes only the slots at its own index; the results are read only after every
    // join.
    threads.emplace_back([&, i] {
      const std::string nrs = rigs[i]->serviceNrs();
      sessions[i] = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), "tarnwell",
                               "swordfish", TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &errors[i]);
      // On failure `pids` stays 0 and `logouts` stays -1, so the checks below report it.
      if (sessions[i] == nullptr) return;
      pids[i] = sessions[i]->transport.vellProcessId;
      logouts[i] = TwkTsLogout(sessions[i], &errors[i]);
    });
  }
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; i++) {
    SCOPED_TRACE(i);
    EXPECT_NE(sessions[i], nullptr) << errors[i].message;
    EXPECT_EQ(errors[i].number, 0) << errors[i].message;
    EXPECT_EQ(pids[i], 1000 + i);
    EXPECT_EQ(logouts[i], 1);
    rigs[i]->vell->stop();
    EXPECT_EQ(rigs[i]->login.logouts(), 1);
    EXPECT_EQ(rigs[i]->problems(), "");
  }
}

}  // namespace ts_login_test
