// Around the login road: the declaration of client actions, the login
// callback and the logout, the login line and its logger, the call trace of
// a login, and the failures that end a login before any network traffic.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plx_session.h"
#include "rpc_init.h"
#include "rpc_session_table.h"
#include "support/login_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_user_action.h"

namespace login_session_test {

using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;
using rpc_test::TakeError;

// The registry keeps the function without calling it here.
OopType actionTwo() {
  // Any value would do: the tests compare only what the rig records as declared, which is the
  // name, the argument count and the flags.
  return OOP_NIL;
}

// Shared by recordEvent and traceLine. The fixture's SetUp clears it, so each LoginSessionTest
// starts with an empty list; tests outside the fixture never clear it.
std::vector<std::string> gEvents;
// data is the pointer given to TwkSetLoginCallback; here it is always "cb". A login of session 1
// therefore records "cb 1 1" and its logout records "cb 1 0".
void recordEvent(int id, int event, void *data) {
  gEvents.push_back(std::string(static_cast<const char *>(data)) + " " + std::to_string(id) + " " +
                    std::to_string(event));
}
// Each traced call arrives as one line. The callback test expects the first one to read "trace
// TwkLoginEx", even though the test called TwkLogin.
void traceLine(const char *line) {
  gEvents.push_back(std::string("trace ") + line);
}
// Installed only to be replaced at once by a null logger, so any call to it means TwkSetLogger
// invoked the function it was handed.
void neverCalled(const char *) {
  ADD_FAILURE() << "the logger was called";
}

// Every test in this fixture starts from an initialised library and an empty event list. TwkInit
// answers 1 again when the library is already up.
class LoginSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    ASSERT_EQ(TwkInit(), 1);
  }
};

TEST_F(LoginSessionTest, ActionsAreDeclaredAtLoginExceptHiddenOnes) {
  ASSERT_EQ(TwkDeclareAction("twoArgs", actionTwo, 2, 0x10, 1), 1);
  // This action differs from twoArgs only in its name and in flags 0x1, and it is the one missing
  // from what the login sends.
  ASSERT_EQ(TwkDeclareAction("hidden", actionTwo, 2, 0x1, 1), 1);
  LoginRig rig;
  rig.configureClient();
  // A null logger keeps the login line off stdout.
  TwkSetLogger(nullptr);
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  // The rig's login side records which actions the client declared during the login exchange.
  const auto declared = rig.login.declared();
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0].name, "twoArgs");
  EXPECT_EQ(declared[0].argCount, 2);
  EXPECT_EQ(declared[0].flags, 0x10);
  TwkLogout();
  // The logout comes before problems(), so any complaint the rig has about the logout is also
  // reported.
  EXPECT_EQ(rig.problems(), "");
}

TEST_F(LoginSessionTest, SubordinateLoginDeclaresNothing) {
  ASSERT_EQ(TwkDeclareAction("twoArgs", actionTwo, 2, 0, 0), 1);
  LoginRigOptions o;
  // The rig is told which flags request 0 must carry: the flag passed to TwkLoginEx plus 0x200,
  // which every flag set in these options includes.
  o.login.flags = 0x200 | TWK_LOGIN_IS_SUBORDINATE;
  LoginRig rig(o);
  rig.configureClient();
  TwkSetLogger(nullptr);
  ASSERT_EQ(TwkLoginEx("tarnwell", "swordfish", TWK_LOGIN_IS_SUBORDINATE, -1), 1);
  EXPECT_TRUE(rig.login.declared().empty());
  TwkLogout();
  EXPECT_EQ(rig.problems(), "");
}

// A refused declaration logs the session out and fails the login with 2489,
// through the error jump and without one.
TEST_F(LoginSessionTest, RefusedDeclarationNeverReportsSuccess) {
  // Declared once, before the loop. The registry keeps it across both iterations because SetUp
  // runs only once for this test.
  ASSERT_EQ(TwkDeclareAction("taken", actionTwo, 2, 0, 1), 1);
  for (bool withJump : {false, true}) {
    SCOPED_TRACE(withJump ? "with an error jump" : "without an error jump");
    LoginRigOptions o;
    // The rig refuses this one name, so the login fails after the session already exists and must
    // be logged out again.
    o.login.refusedActions = {"taken"};
    LoginRig rig(o);
    rig.configureClient();
    TwkSetLogger(nullptr);
    TwkSetLoginCallback(recordEvent, const_cast<char *>("cb"));
    // Both are changed between setjmp and a possible longjmp and read afterwards. Without
    // volatile, their values after the jump would be indeterminate.
    volatile int answer = -1;
    volatile bool jumped = false;
    jmp_buf jb;
    // setjmp answers 0 on the direct pass and nonzero when the library's error jump lands back
    // here.
    if (setjmp(jb) == 0) {
      if (withJump) TwkPushErrJump(jb);
      answer = TwkLogin("tarnwell", "swordfish");
      // Reached only when TwkLogin returned; with the jump taken, control goes straight to the
      // else branch.
      if (withJump) TwkPopErrJump(jb);
    } else {
      jumped = true;
    }
    EXPECT_EQ(jumped, withJump);
    if (!withJump) {
      // The answer is checked only without a jump, because with one TwkLogin never returns and
      // answer stays -1.
      EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(TwkGetSessionId(), 0);
    // Slot 1 is the one the failed login had taken; it must be free again.
    EXPECT_EQ(TwkSessionInUse(1), 0);
    const TwkErrorSType err = TakeError();
    EXPECT_EQ(err.number, 2489);
    EXPECT_NE(std::string(err.message).find("taken"), std::string::npos) << err.message;
    EXPECT_TRUE(gEvents.empty());  // no login was reported to the application
    // Waiting for the rig to finish serving lets the logout count be read only after the peer has
    // handled the logout.
    rig.waitServed();
    EXPECT_EQ(rig.login.logouts(), 1);
    EXPECT_EQ(rig.problems(), "");
    // Reset inside the loop so that the next iteration, and later tests, do not push stale events.
    TwkSetLoginCallback(nullptr, nullptr);
  }
}

TEST_F(LoginSessionTest, CallbackSeesLoginAfterAndLogoutBefore) {
  LoginRig rig;
  rig.configureClient();
  TwkSetLogger(nullptr);
  TwkSetLoginCallback(recordEvent, const_cast<char *>("cb"));
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  // The marker between the two calls proves ordering: the login event was reported before TwkLogin
  // returned, and the logout event only after this point.
  gEvents.push_back("between");
  ASSERT_EQ(rig.login.logouts(), 0);
  TwkLogout();
  // The logout event is already recorded here, before waitServed, while the rig may still be
  // handling the logout request.
  EXPECT_EQ(gEvents, (std::vector<std::string>{"cb 1 1", "between", "cb 1 0"}));
  rig.waitServed();
  EXPECT_EQ(rig.login.logouts(), 1);
  EXPECT_EQ(rig.problems(), "");
  TwkSetLoginCallback(nullptr, nullptr);
}

TEST_F(LoginSessionTest, ShutdownLogsOutEverySession) {
  LoginRig rig;
  rig.configureClient();
  TwkSetLogger(nullptr);
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  // TwkShutdown logs out the open session itself; no TwkLogout is called.
  TwkShutdown();
  rig.waitServed();
  EXPECT_EQ(rig.login.logouts(), 1);
  EXPECT_EQ(rig.problems(), "");
  EXPECT_EQ(TwkInit(), 1);
  // After re-initialisation, slot 1 is free.
  EXPECT_EQ(TwkSessionInUse(1), 0);
}

// A session process that went away cannot be told: the logout reports the
// lost connection with a record TwkErr can read, and the slot is free.
TEST_F(LoginSessionTest, LogoutThatCannotTellTheSessionProcessReportsIt) {
  LoginRigOptions o;
  LoginRig rig(o);
  rig.configureClient();
  TwkSetLogger(nullptr);
  // Request 36 is the logout. Answering it with a connection reset means the client cannot
  // complete the logout with the peer.
  rig.session.on(36, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.delivery.ending = peer::PeerEnding::reset;
  });
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  TwkLogout();
  // Even though the logout failed to reach the peer, the client drops the session and frees its
  // slot.
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(1), 0);
  const TwkErrorSType err = TakeError();
  // 4137 is the number this client reports for a connection that ended.
  EXPECT_EQ(err.number, 4137);
  rig.waitServed();
}

TEST_F(LoginSessionTest, LoginLineGoesToTheDefaultLoggerUnlessQuiet) {
  // The three runs cover a plain login, a read-only solo login and a quiet one.
  for (unsigned flags : {0u, unsigned(TWK_LOGIN_SOLO), unsigned(TWK_LOGIN_QUIET)}) {
    SCOPED_TRACE(flags);
    LoginRigOptions o;
    o.login.flags = 0x200 | flags;
    LoginRig rig(o);
    rig.configureClient();
    // The default logger writes to stdout, which the next line captures.
    TwkSetLogger(defaultLogger);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(TwkLoginEx("tarnwell", "swordfish", flags, -1), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (flags == TWK_LOGIN_QUIET) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find("]\n  twk login: currSession 1  rpc vell processId 4711 socket "),
                std::string::npos)
          << out;
      // The read-only marker appears only for TWK_LOGIN_SOLO. The quiet case never reaches this
      // branch.
      EXPECT_EQ(out.find(" ReadOnly session \n") != std::string::npos, flags == TWK_LOGIN_SOLO)
          << out;
      EXPECT_EQ(out.back(), '\n');
    }
    TwkLogout();
    EXPECT_EQ(rig.problems(), "");
  }
}

TEST_F(LoginSessionTest, NullLoggerIsNeverCalled) {
  LoginRig rig;
  rig.configureClient();
  TwkSetLogger(nullptr);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // Installing neverCalled and replacing it straight away checks that TwkSetLogger does not invoke
  // the function it is given. The logout then runs with the null logger.
  TwkSetLogger(neverCalled);
  TwkSetLogger(nullptr);
  TwkLogout();
  EXPECT_EQ(rig.problems(), "");
}

TEST_F(LoginSessionTest, CallTraceOfALoginToAFileAndToACallback) {
  char path[] = "/tmp/tw_calltrace_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the path is needed; the trace call opens the file by name.
  close(fd);
  {
    LoginRig rig;
    rig.configureClient();
    TwkSetLogger(nullptr);
    ASSERT_EQ(TwkDbgEstablishToFile(path), 1);
    ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
    TwkLogout();
    ASSERT_EQ(TwkDbgEstablishToFile(nullptr), 1);  // closes the file
    EXPECT_EQ(rig.problems(), "");
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  // The trace must start with the login call itself, at offset 0 of the file.
  EXPECT_EQ(text.str().find("TwkLoginEx\n"), 0u) << text.str();
  EXPECT_NE(text.str().find("TwkLogout\n"), std::string::npos) << text.str();
  {
    LoginRig rig;
    rig.configureClient();
    TwkSetLogger(nullptr);
    // TwkDbgEstablish answers the callback it replaces. It is null here because the file trace was
    // closed above.
    EXPECT_EQ(TwkDbgEstablish(traceLine), nullptr);
    ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
    // Handing over nullptr answers traceLine and stops tracing, so the logout below is not traced
    // into gEvents.
    EXPECT_EQ(TwkDbgEstablish(nullptr), traceLine);
    TwkLogout();
    ASSERT_FALSE(gEvents.empty());
    EXPECT_EQ(gEvents[0], "trace TwkLoginEx");
    EXPECT_EQ(rig.problems(), "");
  }
}

// Failures found before the launcher is asked: nothing reaches the network.
struct EarlyFailure {
  // Used as the SCOPED_TRACE label.
  const char *name;
  const char *user;
  // Passed as the password argument: the password itself, a file path, or a variable name,
  // depending on flags.
  const char *password;
  unsigned flags;
  int error;
  // A substring that the reported message must contain.
  const char *message;
};

TEST_F(LoginSessionTest, FailuresBeforeAnyTraffic) {
  // 2048 bytes are written to a password file, which is refused in the same way as an empty file.
  const std::string tooLong(2048, 'x');
  char big[] = "/tmp/tw_pw_big_XXXXXX";
  int fd = mkstemp(big);
  ASSERT_EQ(write(fd, tooLong.data(), tooLong.size()), 2048);
  close(fd);
  char empty[] = "/tmp/tw_pw_empty_XXXXXX";
  // mkstemp leaves a zero-length file, which serves as the empty password file.
  close(mkstemp(empty));
  // A one-time password of 63 characters is refused for its length.
  const std::string oneTime63(63, 'k');
  const EarlyFailure cases[] = {
      {"bits above 0x7fff", "u", "p", 0x8000, 4051, "Invalid bits set in login flags"},
      {"the thread-safe flag", "u", "p", TWK_TS_CLIENT, 4051,
       "TWK_TS_CLIENT must only be set when using thread-safe TWK"},
      {"passwordless with a file", "u", "p", TWK_PASSWORDLESS_LOGIN | TWK_LOGIN_PW_FILE, 4051,
       "illegal login flags: Only one of TWK_PASSWORDLESS_LOGIN and TWK_LOGIN_PW_FILE may be set"},
      {"solo with a one-time password", "u", "p", TWK_LOGIN_SOLO | TWK_ONETIME_PASSWORD, 4051,
       "Only one of TWK_LOGIN_SOLO and TWK_ONETIME_PASSWORD may be set"},
      {"one-time password with a token", "u", "p", TWK_ONETIME_PASSWORD | TWK_JWT_PASSWORD, 4051,
       "Only one of TWK_ONETIME_PASSWORD and TWK_JWT_PASSWORD may be set"},
      {"file and variable", "u", "p", TWK_LOGIN_PW_FILE | TWK_LOGIN_PW_ENVVAR, 4051,
       "Only one of TWK_LOGIN_PW_FILE and TWK_LOGIN_PW_ENVVAR may be set"},
      {"a missing password file", "u", "/nonexistent/pw", TWK_LOGIN_PW_FILE, 4051,
       "Could not open or read password file /nonexistent/pw"},
      {"an empty password file", "u", empty, TWK_LOGIN_PW_FILE, 4051,
       "Could not open or read password file "},
      {"a password file of 2,048 bytes", "u", big, TWK_LOGIN_PW_FILE, 4051,
       "Could not open or read password file "},
      {"an unset password variable", "u", "TW_TEST_NO_SUCH_VARIABLE", TWK_LOGIN_PW_ENVVAR, 4051,
       "Could not open or read password env var TW_TEST_NO_SUCH_VARIABLE"},
      {"a one-time password of 63 characters", "u", oneTime63.c_str(), TWK_ONETIME_PASSWORD, 4051,
       "invalid onetime password length"},
      {"no user", nullptr, "p", 0, 4051, "tarnwellUsername is NULL"},
      {"the encrypted-password flag", "u", "p", TWK_LOGIN_PW_ENCRYPTED_NOT_USED, 4147,
       "unsupported login flag  TWK_LOGIN_PW_ENCRYPTED"},
  };
  // No launcher listens here: any traffic would fail differently.
  char err[1024];
  ASSERT_EQ(TwkSetNetEx_(nullptr, nullptr, nullptr, "!@127.0.0.1#nexil:1!vellnetobject", 0, err,
                         sizeof err),
            1);
  for (const EarlyFailure &c : cases) {
    SCOPED_TRACE(c.name);
    // Every case answers 0 and leaves no current session.
    EXPECT_EQ(TwkLoginEx(c.user, c.password, c.flags, -1), 0);
    EXPECT_EQ(TwkGetSessionId(), 0);
    const TwkErrorSType e = TakeError();
    EXPECT_EQ(e.number, c.error);
    EXPECT_NE(std::string(e.message).find(c.message), std::string::npos) << e.message;
    EXPECT_EQ(TwkSessionInUse(1), 0);
  }
  unlink(big);
  unlink(empty);
}

TEST_F(LoginSessionTest, PasswordFileKeepsACarriageReturnAndALoneNewline) {
  // "pw\r\n\n" is "pw\r"; a file holding one newline is that newline.
  for (const auto &[text, password] :
       {std::pair<std::string, std::string>{"pw\r\n\n", "pw\r"}, {"\n", "\n"}}) {
    LoginRigOptions o;
    o.login.capabilities = 0;
    // The rig checks that exactly this password arrives: the text cut at the first CRLF, or the
    // lone newline kept as it is.
    o.login.password = password;
    o.login.flags = 0x200 | TWK_LOGIN_PW_FILE;
    LoginRig rig(o);
    rig.configureClient();
    TwkSetLogger(nullptr);
    char name[] = "/tmp/tw_pw_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // With TWK_LOGIN_PW_FILE, the second argument is the path of the password file.
    EXPECT_EQ(TwkLoginEx("tarnwell", name, TWK_LOGIN_PW_FILE, -1), 1);
    // The file is needed only while the login runs.
    unlink(name);
    TwkLogout();
    EXPECT_EQ(rig.problems(), "");
  }
}

TEST_F(LoginSessionTest, DefaultSrpPasswordComesFromItsVariable) {
  // Set before the login so the client reads it there. The rig expects the same value to arrive.
  setenv("TW_DEFAULT_SRP_PASSWORD", "kiwiblend", 1);
  LoginRigOptions o;
  o.login.capabilities = 0;
  o.login.defaultSrpPassword = "kiwiblend";
  LoginRig rig(o);
  rig.configureClient();
  TwkSetLogger(nullptr);
  EXPECT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  // Unset straight after, so later logins in the process do not pick it up.
  unsetenv("TW_DEFAULT_SRP_PASSWORD");
  TwkLogout();
  EXPECT_EQ(rig.problems(), "");
}

// Inside a user action served for session 1, logging out session 1 is
// refused with 2146 and the session stays.
TEST(LogoutInActionTest, LogoutOfTheActionsOwnSessionIsRefused) {
  ASSERT_EQ(TwkInit(), 1);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const int id = TwkSupAttachConnectedSession(fds[0], 0, 0);
  ASSERT_GT(id, 0);
  // A zeroed context stands in for the one the action runner would push for an action served for
  // session id.
  TwkCallContext nested{};
  nested.flags = TWK_CTX_CATCH_CHANGED;
  nested.sessionIndex = id;
  // Linked to the current context, so the nested one sits on top of it.
  nested.next = TwkSupContext();
  nested.catchTop = -1;
  nested.catchHighest = -1;
  // A non-nil actionOop marks a user action in progress.
  nested.actionOop = 0x7701;
  // The swap answers the context it replaced, which is restored after the error is taken.
  TwkCallContext *outer = TwkSupSwapContext(&nested);
  TwkLogout();
  // The error is taken while the nested context is still current.
  const TwkErrorSType err = TakeError();
  TwkSupSwapContext(outer);
  EXPECT_EQ(err.number, 2146);
  EXPECT_EQ(TwkSessionInUse(id), 1);
  // The refused logout left the slot in use, so it is released here by hand.
  TwkSupReleaseSession(id);
  close(fds[1]);
}

// Process-wide settings that later logins send: the cache name, full
// compression (flag 0x4) and the debug flag of TW_DEBUG_LOGIN (0x4000).
TEST(LoginSettingsTest, CacheNameCompressionAndDebugFlagReachRequestZero) {
  ASSERT_EQ(TwkInit(), 1);
  LoginRigOptions o;
  o.login.cacheName = "mycache";
  // The flags expected on request 0: 0x200, full compression and 0x4000 from TW_DEBUG_LOGIN.
  o.login.flags = 0x200 | TWK_LOGIN_FULL_COMPRESSION_ENABLED | 0x4000;
  o.login.finalFlags = peer::kPeerFinalSuccess;  // TLS ends; compression stays as asked
  LoginRig rig(o);
  rig.configureClient();
  TwkSetLogger(nullptr);
  // Both settings are process-wide and are set before the login, which sends them.
  ASSERT_EQ(TwkSetCacheName_("mycache"), 1);
  TwkEnableFullCompression();
  setenv("TW_DEBUG_LOGIN", "1", 1);
  EXPECT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  unsetenv("TW_DEBUG_LOGIN");
  EXPECT_EQ(TwkSupCurrentSlot()->transport->fullCompressionEnabled, 1);
  // With full compression on, the session's transport has a send threshold of 8192.
  EXPECT_EQ(TwkSupCurrentSlot()->transport->sendThreshold, 8192u);
  TwkLogout();
  TwkSupSettings().fullCompression = 0;  // the switch has no export to turn it off
  // A null name clears the cache name for later tests.
  TwkSetCacheName_(nullptr);
  EXPECT_EQ(rig.problems(), "");
}

// TwkLogout_(0) sends request 36 without waiting for its reply.
TEST(LogoutNoWaitTest, SendsTheLogoutAndReadsNothing) {
  ASSERT_EQ(TwkInit(), 1);
  LoginRig rig;
  rig.configureClient();
  TwkSetLogger(nullptr);
  // No reply at all: a client that waited would see the connection end
  // (when the peer gives up on it) and report 4137.
  rig.session.on(36, 0, [](const peer::PeerCommand &, peer::PeerReply &) {});
  ASSERT_EQ(TwkLogin("tarnwell", "swordfish"), 1);
  TwkLogout_(0);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(1), 0);
  // Error number 0: nothing was recorded, although request 36 got no reply.
  EXPECT_EQ(TakeError().number, 0);
  rig.waitServed();
  const auto cmds = rig.session.commands();
  ASSERT_FALSE(cmds.empty());
  // The last thing the peer received is the logout request.
  EXPECT_EQ(cmds.back().code, 36);
}

// A session process that answers request 0 with an error packet: the login
// fails with that record, through the error jump when one is set.
TEST(LoginErrorPacketTest, ErrorInPlaceOfTheFirstReplyReachesTheApplication) {
  ASSERT_EQ(TwkInit(), 1);
  LoginRig rig;
  rig.configureClient();
  TwkSetLogger(nullptr);
  // Request 0 is the first one a login sends. This handler answers it with an error packet instead
  // of a reply.
  rig.session.on(0, 9, [](const peer::PeerCommand &, peer::PeerReply &r) {
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 4065;
    err.fatal = true;
    err.message = "the repository has no room for another session";
    r.out.errorPacket(err);
  });
  jmp_buf jb;
  volatile bool jumped = false;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    (void)TwkLogin("tarnwell", "swordfish");
    TwkPopErrJump(jb);
  } else {
    jumped = true;
  }
  // An error packet in place of the first reply takes the error jump that was set up above.
  EXPECT_TRUE(jumped);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(1), 0);
  const TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 4065);
  // The message from the peer's error packet reaches TwkErr unchanged.
  EXPECT_STREQ(err.message, "the repository has no room for another session");
  rig.waitServed();
}

}  // namespace login_session_test
