// Password login and logout against the stand-in launcher and session
// process: every step, reply bit, password source and failure of the login
// road, as a table of scenarios.  The session process logs every departure
// of the client from the protocol as a fault; a scenario passes only when it
// saw none (or exactly the failure the scenario provokes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_session_table.h"
#include "support/login_rig.h"
#include "support/rpc_peer_rig.h"
#include "support/sso_script.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_user_action.h"

namespace login_test {

// Scenarios without an extra check leave it out.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;
using rpc_test::SessionErrorRecord;
using rpc_test::TakeError;

// Sets a variable for the scope.
class Env {
 public:
  // Saves the variable's earlier value, if it had one, before setting it, so the destructor can
  // put back exactly what was there; a null value unsets the variable for the scope instead of
  // setting it.
  Env(const char *name, const char *value) : name_(name) {
    if (const char *old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable when it was unset at construction, so a
  // scenario's value never carries over into the next test.
  ~Env() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was unset at construction; this keeps "unset" apart from "set to an
  // empty string" when restoring.
  std::optional<std::string> old_;
};

// Every line the library logs while captureLogger is installed; each scenario clears it before
// logging in and then expects no line after a failed login and exactly one after a successful one.
std::vector<std::string> gLogged;
void captureLogger(const char *text) {
  gLogged.push_back(text);
}

// The transport of the current session slot; the checks read it only after a login that made a
// session.
PlxSession *currentTransport() {
  return TwkSupCurrentSlot()->transport;
}

// A password file in the test's temporary directory.
std::string passwordFile(const std::string &text) {
  // mkstemp rewrites the six X's in place with a unique suffix, so name ends up holding the path
  // that is returned; the scenario unlinks it after the login.
  char name[] = "/tmp/tw_login_pw_XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  // The whole text has to go out in one write; a short write fails the expectation instead of
  // silently leaving a cut-off password in the file.
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return name;
}

// A 64-character one-time password, set both as the password the peer expects and as the one the
// client passes.
const std::string kOneTime(64, 'k');

// One row of the table. The rows in scenarios() fill these fields by position, so reordering or
// inserting a field would shift every row's values into the wrong fields.
struct Scenario {
  const char *name;
  std::function<void(LoginRigOptions &)> setup;
  std::string password = "swordfish";
  unsigned flags = 0;
  int answer = 1;                         // what TwkLoginEx_ answers
  int error = 0;                          // the error left for TwkErr (0: none)
  std::string message;                    // a text the error's message (or reason) holds
  std::string peerProblem;                // a text the peer's failure holds ("": none)
  std::function<void(LoginRig &)> check;  // after a login that made a session
};

// Each call builds the table anew; the test body and the name generator both index it by position,
// and its size fixes how many tests are instantiated.
std::vector<Scenario> scenarios() {
  return {
      {"the launcher answers the session process's port", [](LoginRigOptions &) {}, "swordfish", 0,
       1, 0, "", "",
       [](LoginRig &rig) {
         // The launcher's record of the connect line the client sent for the default options.
         EXPECT_EQ(rig.launcher->records()[0].connectLine, "StartTls-Anon:nexil");
       }},
      {
          "an empty port keeps the launcher's connection",
          [](LoginRigOptions &o) { o.launcherPort = ""; },
          "swordfish",
          0,
          1,
          0,
          "",
          "",
      },
      {
          "port 0 keeps the launcher's connection",
          [](LoginRigOptions &o) { o.launcherPort = "0"; },
          "swordfish",
          0,
          1,
          0,
          "",
          "",
      },
      {
          "a port beginning with 0 keeps the launcher's connection",
          [](LoginRigOptions &o) { o.launcherPort = "05000"; },
          "swordfish",
          0,
          1,
          0,
          "",
          "",
      },
      {"a session process checking by SRP never sees the password",
       [](LoginRigOptions &o) { o.login.capabilities = peer::kPeerCapSrp; }, "swordfish", 0, 1, 0,
       "", "",
       [](LoginRig &rig) {
         // With the SRP bit the finish request carries two items and no password; compare the
         // three items sent without the bit in the next scenario.
         EXPECT_EQ(rig.login.finishItems().size(), 2u);
         EXPECT_EQ(currentTransport()->vellUsesSrp, 1);
       }},
      {"without the SRP bit the password travels in request 177 under the default SRP password",
       [](LoginRigOptions &o) { o.login.capabilities = 0; }, "swordfish", 0, 1, 0, "", "",
       [](LoginRig &rig) {
         // Without the SRP bit the third item of the finish request is the password itself, sent
         // inside the TLS keyed by the default SRP password.
         ASSERT_EQ(rig.login.finishItems().size(), 3u);
         EXPECT_EQ(rig.login.finishItems()[2].asText(), "swordfish");
         EXPECT_EQ(currentTransport()->vellUsesSrp, 0);
         // No copy of the password is left in the output buffer.
         const PlxSession *t = currentTransport();
         // Views the whole output buffer as bytes, outBufSize long, so the search below covers
         // everything left there after the login was sent.
         const std::string out(reinterpret_cast<const char *>(t->outputBuf),
                               static_cast<size_t>(t->outBufSize));
         EXPECT_EQ(out.find("swordfish"), std::string::npos);
       }},
      {"a big-endian session process puts the client out of swap mode the other way",
       [](LoginRigOptions &o) {
         // Both capability bits together make the peer report big-endian byte order.
         o.login.capabilities = peer::kPeerCapSrp | peer::kPeerCapByteOrder;
       },
       "swordfish", 0, 1, 0, "", "",
       [](LoginRig &) {
         EXPECT_EQ(TwkServerIsBigEndian(), 1);
         EXPECT_EQ(currentTransport()->swapMode, 1);
         EXPECT_EQ(currentTransport()->swizzleTravBufs, 1);
       }},
      {"a little-endian session process ends swap mode",
       [](LoginRigOptions &o) { o.login.loginSignalCount = 3; }, "swordfish", 0, 1, 0, "", "",
       [](LoginRig &) {
         // The default peer is little-endian; the signal count set in this row and the process id
         // 4711 the peer reports must reach the transport, and the id the slot too.
         EXPECT_EQ(TwkServerIsBigEndian(), 0);
         EXPECT_EQ(currentTransport()->swapMode, 0);
         EXPECT_EQ(currentTransport()->loginSignalCount, 3);
         EXPECT_EQ(currentTransport()->vellProcessId, 4711);
         EXPECT_EQ(TwkSupCurrentSlot()->vellProcessId, 4711);
       }},
      {"a final reply keeping TLS turns full compression on", [](LoginRigOptions &) {}, "swordfish",
       0, 1, 0, "", "",
       [](LoginRig &) {
         // A final reply that keeps TLS leaves sslOn set, turns full compression on and sets the
         // send threshold to 8192.
         EXPECT_EQ(currentTransport()->netConnection.sslOn, 1);
         EXPECT_EQ(currentTransport()->fullCompressionEnabled, 1);
         EXPECT_EQ(currentTransport()->sendThreshold, 8192u);
       }},
      {"a final reply without the TLS bit goes on in the clear",
       [](LoginRigOptions &o) { o.login.finalFlags = peer::kPeerFinalSuccess; }, "swordfish", 0, 1,
       0, "", "",
       [](LoginRig &) {
         // Only the success bit: TLS is switched off and full compression stays off.
         EXPECT_EQ(currentTransport()->netConnection.sslOn, 0);
         EXPECT_EQ(currentTransport()->fullCompressionEnabled, 0);
       }},
      {"a final reply without the success bit fails with 4051",
       [](LoginRigOptions &o) { o.login.finalFlags = peer::kPeerFinalKeepTls; }, "swordfish", 0, 0,
       4051, "Login failed:  the userId/password combination is invalid or expired.", ""},
      {"a wrong password sent in request 177 is refused",
       [](LoginRigOptions &o) { o.login.capabilities = 0; }, "wrong", 0, 0, 4051,
       "the userId/password combination is invalid", ""},
      {"a wrong SRP password fails the handshake with 4051", [](LoginRigOptions &) {}, "wrong", 0,
       0, 4051, "Login failed:", "TLS-SRP handshake"},
      {"a session process offering only TLS 1.3 is refused (SRP never uses it)",
       [](LoginRigOptions &o) { o.login.tls.minVersion = 0x0304; }, "swordfish", 0, 0, 4051,
       "Login failed:", "TLS-SRP handshake"},
      {"an object-report header size of 48 fails with 2172",
       [](LoginRigOptions &o) { o.login.objRepHdrSize = 48; }, "swordfish", 0, 0, 2172, "", ""},
      {"a warning in the first reply answers 0 and keeps the session",
       [](LoginRigOptions &o) {
         // The first reply announces a warning and carries this record; the 2231 row below
         // announces one without a record.
         o.login.firstWarning = true;
         o.login.firstWarningRecord = SessionErrorRecord(2500, "first warning");
       },
       "swordfish", 0, 0, 0, "", "",
       [](LoginRig &) {
         const TwkErrorSType err = TakeError();
         EXPECT_EQ(err.number, 2500);
         EXPECT_STREQ(err.message, "first warning");
       }},
      {"a warning in the final reply answers 0 and keeps the session",
       [](LoginRigOptions &o) {
         // The |= keeps the default final flags and only adds the warning bit, so the login itself
         // still succeeds.
         o.login.finalFlags |= peer::kPeerFinalWarning;
         o.login.finalWarningRecord = SessionErrorRecord(2501, "final warning");
       },
       "swordfish", 0, 0, 0, "", "",
       [](LoginRig &) {
         const TwkErrorSType err = TakeError();
         EXPECT_EQ(err.number, 2501);
         EXPECT_STREQ(err.message, "final warning");
       }},
      {"a warning announced in the first reply and absent fails with 2231",
       [](LoginRigOptions &o) { o.login.firstWarning = true; }, "swordfish", 0, 0, 2231, "", ""},
      {"a warning announced in the final reply and absent fails with 2231",
       [](LoginRigOptions &o) { o.login.finalFlags |= peer::kPeerFinalWarning; }, "swordfish", 0, 0,
       2231, "", ""},
      {"the read-only bit reaches the caller",
       [](LoginRigOptions &o) { o.login.finalFlags |= peer::kPeerFinalReadOnly; }, "swordfish", 0,
       1, 0, "", ""},
      {"a launcher ERROR fails with 4042 and the launcher's text as the reason",
       [](LoginRigOptions &o) { o.launcherError = "no such service"; }, "swordfish", 0, 0, 4042,
       "ssl call to nexil failed, no such service", ""},
      {"a session process whose connect reply is not Ready fails with 4137 naming the status",
       [](LoginRigOptions &o) { o.login.connectReply = "Text=Full\n"; }, "swordfish", 0, 0, 4137,
       "rpcLogin2 NetConnect failed, rejectCode 3 Full", ""},
      {"a refused connection to the session process fails with 4137",
       [](LoginRigOptions &o) { o.launcherPort = "1"; }, "swordfish", 0, 0, 4137,
       "rpcLogin2 NetConnect failed", ""},
      {"the password from a file",
       [](LoginRigOptions &o) { o.login.flags = 0x200 | TWK_LOGIN_PW_FILE; }, "@file",
       TWK_LOGIN_PW_FILE, 1, 0, "", ""},
      {"the password from an environment variable",
       [](LoginRigOptions &o) { o.login.flags = 0x200 | TWK_LOGIN_PW_ENVVAR; },
       "TW_TEST_LOGIN_PASSWORD", TWK_LOGIN_PW_ENVVAR, 1, 0, "", ""},
      {"a one-time password",
       [](LoginRigOptions &o) {
         // Without SRP the password travels in request 177; the peer checks it against this
         // password and kind.
         o.login.capabilities = 0;
         o.login.password = kOneTime;
         o.login.passwordKind = 8;
         o.login.flags = 0x200 | TWK_ONETIME_PASSWORD;
       },
       kOneTime, TWK_ONETIME_PASSWORD, 1, 0, "", ""},
      {"a token",
       [](LoginRigOptions &o) {
         o.login.capabilities = 0;
         o.login.password = "header.payload.signature";
         o.login.passwordKind = 16;
         o.login.flags = 0x200 | TWK_JWT_PASSWORD;
       },
       "header.payload.signature", TWK_JWT_PASSWORD, 1, 0, "", ""},
      {"single sign-on without a password: flag 0x80 and kind 2, no password",
       [](LoginRigOptions &o) {
         // No password at all: the peer expects no password item in request 177 and kind 2.
         o.login.capabilities = 0;
         o.login.password = "";
         o.login.passwordKind = 2;
         o.login.flags = 0x200 | TWK_PASSWORDLESS_LOGIN;
         o.login.passwordIn177 = false;
       },
       "", 0, 1, 0, "", ""},
      {"flags the session process only passes on arrive as given",
       [](LoginRigOptions &o) {
         // The peer expects these bits as given, next to the 0x200 that every row setting flags
         // includes.
         o.login.flags = 0x200 | TWK_LOGIN_ERRS_USE_REF_SET | TWK_CLIENT_DOES_SESSION_INIT;
       },
       "swordfish", TWK_LOGIN_ERRS_USE_REF_SET | TWK_CLIENT_DOES_SESSION_INIT, 1, 0, "", ""},
  };
}

// The parameter is a row index into scenarios().
class LoginScenarioTest : public ::testing::TestWithParam<size_t> {};

TEST_P(LoginScenarioTest, AgainstThePeer) {
  const Scenario sc = scenarios()[GetParam()];
  SCOPED_TRACE(sc.name);
  LoginRigOptions opts;
  // Options are filled before the rig is built from them.
  sc.setup(opts);
  LoginRig rig(opts);
  rig.configureClient();
  // Set for every scenario; the environment-variable row passes this variable's name as its
  // password.
  Env var("TW_TEST_LOGIN_PASSWORD", "swordfish");
  std::string password = sc.password;
  std::string file;
  // "@file" marks the file row: the password becomes the path of a temporary file holding the
  // password followed by two newlines, and the expected success shows the newlines are not taken
  // as part of the password.
  if (password == "@file") password = file = passwordFile("swordfish\n\n");
  TwkSetLogger(captureLogger);
  // Cleared after the logger is installed, so only this login's lines are counted.
  gLogged.clear();
  // A passwordless login runs the Kerberos handshake; here the context is
  // established at once with no token, so no request 186 goes out.
  std::optional<rpc_test::ScriptedSso> sso;
  // One scripted round with an empty token and the context established, so the handshake ends at
  // once.
  if (password.empty()) sso.emplace(std::vector<rpc_test::SsoRound>{{"", true}});
  // Starts at -1 so a login that never writes it fails the check that expects 0 or 1.
  int readOnly = -1;
  // An empty password is passed as null, the way a passwordless login is asked for.
  const int answer = TwkLoginEx_("tarnwell", password.empty() ? nullptr : password.c_str(),
                                 sc.flags, -1, &readOnly);
  EXPECT_EQ(answer, sc.answer);
  // The password file is removed whether or not the login succeeded.
  if (!file.empty()) unlink(file.c_str());
  const bool made = TwkGetSessionId() != 0;
  if (sc.error != 0) {
    EXPECT_FALSE(made);
    const TwkErrorSType err = TakeError();
    EXPECT_EQ(err.number, sc.error);
    const std::string all = std::string(err.message) + "|" + err.reason;
    EXPECT_NE(all.find(sc.message), std::string::npos) << all;
    // A failed login logs nothing; only a successful one logs its session line.
    EXPECT_TRUE(gLogged.empty());
    EXPECT_EQ(TwkGetMaxSessionId(), 3);
    // A failed login must not leave slot 1 marked as in use.
    EXPECT_EQ(TwkSessionInUse(1), 0);
  } else {
    ASSERT_TRUE(made);
    EXPECT_EQ(TwkSessionInUse(TwkGetSessionId()), 1);
    EXPECT_EQ(currentTransport()->loggedIn, 1);
    // -1: no call is left in progress after the login.
    EXPECT_EQ(TwkSupCurrentSlot()->opcodeInProgress, -1);
    // The read-only answer must follow the read-only bit of the final reply's flags: 1 when set,
    // else 0.
    EXPECT_EQ(readOnly, (opts.login.finalFlags & peer::kPeerFinalReadOnly) ? 1 : 0);
    ASSERT_EQ(gLogged.size(), 1u);
    EXPECT_NE(gLogged[0].find("twk login: currSession 1  rpc vell processId 4711 socket "),
              std::string::npos)
        << gLogged[0];
    if (sc.check) sc.check(rig);
    // Logging out must end the session without leaving an error.
    TwkLogout();
    EXPECT_EQ(TwkGetSessionId(), 0);
    EXPECT_EQ(TakeError().number, 0);
    // Waits for the peer to finish before counting its logouts.
    rig.waitServed();
    EXPECT_EQ(rig.login.logouts(), 1);
    // A kept launcher connection leaves the session process's own port unused.
    const bool kept =
        opts.launcherPort && (opts.launcherPort->empty() || (*opts.launcherPort)[0] == '0');
    // A port that is empty or begins with '0' ("0", "05000") keeps the launcher's connection, so
    // the session process's own listener serves nobody; any other port is served once.
    EXPECT_EQ(rig.vell->served(), kept ? 0 : 1);
  }
  // Without an expected peer failure the peer must report no problem at all.
  if (sc.peerProblem.empty()) {
    EXPECT_EQ(rig.problems(), "");
  } else {
    EXPECT_NE(rig.problems().find(sc.peerProblem), std::string::npos) << rig.problems();
    // The peer's failure is expected here, but it must not be logged as a departure of the client
    // from the protocol.
    EXPECT_TRUE(rig.login.faults().empty());
  }
}

// One test per table row, named after the row's name with every character that is not a letter or
// digit replaced by '_'.
INSTANTIATE_TEST_SUITE_P(Road, LoginScenarioTest, ::testing::Range<size_t>(0, scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string n = scenarios()[info.param].name;
                           for (char &c : n) {
                             // Cast to unsigned char because isalnum is undefined for negative
                             // char values.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

}  // namespace login_test
