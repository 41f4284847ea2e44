// The settings exports: identification, process-wide values, the call trace
// switched on and off, the user-action registry, the network settings, and
// the per-session switches with and without a session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rpc_call_frame.h"
#include "rpc_session_table.h"
#include "support/peer_catalogue.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_user_action.h"

namespace settings_test {

using rpc_test::TakeError;

// Holds each line the trace callback receives, in order; SetUp empties it so the callback test
// sees only its own lines.
std::vector<std::string> gLines;
void collect(const char *line) {
  gLines.push_back(line);
}
// A do-nothing action function handed to the action registry; the tests look only at what
// registration answers.
OopType noAction() {
  return OOP_NIL;
}

// Reads a whole file into a string so trace output can be compared exactly, terminators included.
std::string readFile(const char *path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SettingsTest : public ::testing::Test {
 protected:
  // Every test needs TwkInit to answer 1 first; gLines is emptied here rather than per test.
  void SetUp() override {
    ASSERT_EQ(TwkInit(), 1);
    gLines.clear();
  }
};

TEST_F(SettingsTest, IdentificationAnswers) {
  // rfind with position 0 matches only at the start, so this checks the version's prefix and
  // leaves the build text after it free.
  EXPECT_EQ(std::string(TwkVersion()).rfind("4.0.0.a8 build ", 0), 0u) << TwkVersion();
  EXPECT_EQ(TwkCompatiblityLevel(), 4);
  EXPECT_EQ(TwkFeatureLevel(), 400);
  EXPECT_EQ(TwkProduct(), 3);
  EXPECT_EQ(TwkIsRemote(), 1);
  EXPECT_EQ(TwkGetCBuffer(), nullptr);
}

TEST_F(SettingsTest, ProcessWideValuesRoundTrip) {
  TwkSetLoggerFlush(2);
  EXPECT_EQ(TwkGetLoggerFlush(), 2);
  TwkSetAppIdent(9);
  EXPECT_EQ(TwkGetAppIdent(), 9);
  TwkDllSetDbInConversion(1);
  EXPECT_EQ(TwkDllDbInConversion(), 1);
  // The marker's address serves only as a distinct pointer: TwkDynLib must hand back exactly the
  // one given.
  int marker = 0;
  TwkSetDynLib(&marker);
  EXPECT_EQ(TwkDynLib(), &marker);
  EXPECT_EQ(TwkSetCacheName_("cache"), 1);
  // A null cache name is accepted with 1, the same as a real one.
  EXPECT_EQ(TwkSetCacheName_(nullptr), 1);
  // A successful installation of a user action clears the identifier.
  ASSERT_EQ(TwkDeclareAction("probe", noAction, 0, 0, 0), 1);
  EXPECT_EQ(TwkGetAppIdent(), 0);
}

TEST_F(SettingsTest, TraceToStandardOutputThenOff) {
  ::testing::internal::CaptureStdout();
  // A null path starts the trace on standard output; while tracing is on TwkDbgLogString answers
  // 1, and once it is off it answers 0.
  EXPECT_EQ(TwkDbgEstablishToFile(nullptr), 1);
  EXPECT_EQ(TwkDbgLogString("first"), 1);
  EXPECT_EQ(TwkDbgEstablishToFile(nullptr), 1);  // stops; standard output stays open
  EXPECT_EQ(TwkDbgLogString("second"), 0);
  printf("after\n");
  // "second" is missing because tracing was off, and "after" still arrives, so turning the trace
  // off left standard output usable.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\nafter\n");
}

TEST_F(SettingsTest, TraceFileAppendsAndAFailedOpenTurnsTracingOff) {
  char path[] = "/tmp/tw_trace_XXXXXX";
  // Only the name is wanted: the descriptor mkstemp opens is closed at once, leaving an empty
  // file.
  close(mkstemp(path));
  ASSERT_EQ(TwkDbgEstablishToFile(path), 1);
  EXPECT_EQ(TwkDbgLogString("one"), 1);
  // The failed open answers 0 and also stops the trace already running, which is why "lost" is
  // never written.
  EXPECT_EQ(TwkDbgEstablishToFile("/nonexistent/dir/trace"), 0);
  EXPECT_EQ(TwkDbgLogString("lost"), 0);
  // The file holds just the line logged before the failed open.
  EXPECT_EQ(readFile(path), "one\n");
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  // The underscore form fills the caller's record: 2052 in the client category, with the system's
  // text for a missing directory.
  EXPECT_EQ(TwkDbgEstablishToFile_("/nonexistent/dir/trace", &err), 0);
  EXPECT_EQ(err.number, 2052);
  EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
  EXPECT_NE(std::string(err.message).find("No such file or directory"), std::string::npos)
      << err.message;
  unlink(path);
}

// The call trace's file is the one the caller names, which may be a device:
// unlike the trace files under fixed names, it is taken as it is.
TEST_F(SettingsTest, TraceFileMayBeADevice) {
  char path[] = "/tmp/tw_stderr_XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Standard error appends, as the trace's own stream does: neither writes
  // over the other.
  ASSERT_EQ(fcntl(file, F_SETFL, O_APPEND), 0);
  // Flushing first keeps anything already buffered for standard error out of the temporary file.
  fflush(stderr);
  const int saved = dup(2);
  // With descriptor 2 pointing at the temporary file, opening /dev/stderr reaches that same file.
  dup2(file, 2);
  const int opened = TwkDbgEstablishToFile("/dev/stderr");
  const int logged = TwkDbgLogString("to standard error");
  const int closed = TwkDbgEstablishToFile(nullptr);  // its own stream, not standard error
  fputs("after\n", stderr);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  // The answers are checked only after descriptor 2 is restored, so any failure message reaches
  // the real standard error.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(logged, 1);
  EXPECT_EQ(closed, 1);
  // The trace's line comes first and "after" follows, so closing the trace left descriptor 2 open.
  EXPECT_EQ(readFile(path), "to standard error\nafter\n");
  unlink(path);
}

TEST_F(SettingsTest, TraceCallbackAnswersThePreviousOne) {
  // Installing a callback answers the one it replaces; none was set, so nullptr.
  EXPECT_EQ(TwkDbgEstablish(collect), nullptr);
  EXPECT_EQ(TwkDbgLogString("via callback"), 1);
  (void)TwkExecuteStr("3+4", OOP_NIL);  // no session: traced, then 4100
  EXPECT_EQ(TakeError().number, 4100);
  // Installing nullptr hands back collect and turns tracing off, so "dropped" answers 0.
  EXPECT_EQ(TwkDbgEstablish(nullptr), collect);
  EXPECT_EQ(TwkDbgLogString("dropped"), 0);
  // The execution may trace more lines; only the first two are checked.
  ASSERT_GE(gLines.size(), 2u);
  EXPECT_EQ(gLines[0], "via callback");
  EXPECT_EQ(gLines[1], "TwkExecuteStrFromContext");
}

TEST_F(SettingsTest, SessionSwitchesWithoutASession) {
  // Without a session both switches answer 0 and record error 4100.
  EXPECT_EQ(TwkSessionIsRemote(), 0);
  EXPECT_EQ(TakeError().number, 4100);
  EXPECT_EQ(TwkServerIsBigEndian(), 0);
  EXPECT_EQ(TakeError().number, 4100);
  ::testing::internal::CaptureStdout();
  // Even with -5, the call answers 0 and prints a line saying there is no session.
  EXPECT_EQ(TwkVellTrace(-5), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TwkVellTrace 0  no session\n");
  EXPECT_EQ(TakeError().number, 4100);
}

TEST_F(SettingsTest, SharedCountersAreRefused) {
  int64_t v = 0;
  // All three calls are refused with 2414; the count answers -1 rather than 0.
  EXPECT_EQ(TwkIncSharedCounter(1, &v, 1), 0);
  EXPECT_EQ(TakeError().number, 2414);
  EXPECT_EQ(TwkFetchNumSharedCounters(), -1);
  EXPECT_EQ(TakeError().number, 2414);
  EXPECT_EQ(TwkObjIsCommitted(0x101), 0);
  EXPECT_EQ(TakeError().number, 2414);
}

// Requests 171 and 167 carry their INT and answer the reply's INT.
TEST(SettingsWireTest, VellTraceAndHaltOnErrorOnTheWire) {
  rpc_test::ResetCallState();
  // Each pass builds a new rig, once with a little-endian and once with a big-endian server, and
  // runs the same checks.
  for (bool bigEndian : {false, true}) {
    rpc_test::PeerRig rig(bigEndian);
    rpc_test::CatalogueServer catalogue(rig.session);
    catalogue.script(171, {{99, {}, 0}});
    catalogue.script(167, {{5, {}, 0}});
    rig.start();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(TwkVellTrace(-5), 0);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("TwkVellTrace 0 twkSessionId 1"),
              std::string::npos);
    EXPECT_EQ(TwkSetHaltOnError(2100), 5);
    EXPECT_EQ(TwkSessionIsRemote(), 1);
    EXPECT_EQ(TwkServerIsBigEndian(), bigEndian ? 1 : 0);
    // The first call answers the setting in force, which matches the server's byte order; having
    // set 0, the second call answers 0.
    EXPECT_EQ(TwkSetTraversalBufSwizzling(0), bigEndian ? 1 : 0);
    EXPECT_EQ(TwkSetTraversalBufSwizzling(1), 0);
    rig.finish();
    // Only two requests went out, so the remaining calls were answered without a request.
    EXPECT_EQ(catalogue.mismatches(), std::vector<std::string>{});
    const auto cmds = rig.session.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].code, 171);
    // The -5 passed to TwkVellTrace goes out on the wire as 0.
    EXPECT_EQ(cmds[0].items[0].asInt(), 0);
    EXPECT_EQ(cmds[1].code, 167);
    EXPECT_EQ(cmds[1].items[0].asInt(), 2100);
  }
}

TEST_F(SettingsTest, UserActionRegistry) {
  const char *longName = "a_name_of_forty_characters_in_all_123456";
  ASSERT_EQ(strlen(longName), 40u);
  ASSERT_EQ(TwkDeclareAction(longName, noAction, 0, 0, 1), 1);
  // Registered under its first 31 characters: the same name again exists.
  EXPECT_EQ(TwkDeclareAction("a_name_of_forty_characters_in_a", noAction, 1, 0, 1), 0);
  TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 2489);
  EXPECT_NE(std::string(err.message).find("a_name_of_forty_characters_in_a"), std::string::npos);
  // failIfDefined 0 keeps the first registration.
  EXPECT_EQ(TwkDeclareAction("a_name_of_forty_characters_in_a", noAction, 3, 0, 0), 1);
  // Keeping the first registration records no error.
  EXPECT_EQ(TakeError().number, 0);
  // An argument count of 9 is refused with 2262, and the message names the action.
  EXPECT_EQ(TwkDeclareAction("nineArgs", noAction, 9, 0, 1), 0);
  err = TakeError();
  EXPECT_EQ(err.number, 2262);
  EXPECT_NE(std::string(err.message).find("nineArgs"), std::string::npos);
  TwkUserActionRec rec;
  memset(&rec, 'x', sizeof rec);  // a name without its terminator
  rec.argCount = 1;
  rec.function = noAction;
  rec.flags = 0;
  // Both install forms accept the record even though its name has no terminator.
  EXPECT_EQ(TwkInstallUserAction(&rec), 1);
  EXPECT_EQ(TwkInstallUserAction_(&rec, 0), 1);
  // No user action is running here, so the answer is 0.
  EXPECT_EQ(TwkInUserAction(), 0);
}

// One row per TwkSetNetEx_ call. When answer is 0 the read-back is skipped and the out texts are
// ignored.
struct NetCase {
  const char *name;
  const char *holt;
  const char *service;
  int answer;
  const char *error;    // what errorText begins with
  const char *holtOut;  // TwkGetNet's repository text ("" not checked)
  const char *serviceOut;
};

TEST_F(SettingsTest, SetNetAndGetNetTexts) {
  // Cleared so every case starts from the same environment.
  unsetenv("TARNWELL_NRS_ALL");
  const NetCase cases[] = {
      {"defaults", nullptr, nullptr, 1, "", "!#server!tw64holt", "!vellnetobject"},
      {"names", "myholt", "myvell", 1, "", "!#server!myholt", "!myvell"},
      {"an empty text clears", "", "", 1, "", "!#server!tw64holt", "!vellnetobject"},
      {"a remote node", "!@otherhost!myholt", "!@otherhost#nexil:5000!myvell", 1, "",
       "!@otherhost#server!myholt", "!@otherhost#nexil:5000!myvell"},
      {"an invalid repository NRS", "!#nosuchkeyword!x", nullptr, 0,
       "invalid Holt name  !#nosuchkeyword!x\n  ", "", ""},
      {"an invalid service NRS", "", "!#nosuchkeyword!y", 0,
       "invalid vell service !#nosuchkeyword!y\n  ", "", ""},
  };
  for (const NetCase &c : cases) {
    SCOPED_TRACE(c.name);
    // On success the expected prefix is "", which every buffer matches, so the buffer is not
    // checked then.
    char err[512] = "unchanged";
    EXPECT_EQ(TwkSetNetEx_(c.holt, nullptr, "secret", c.service, 0, err, sizeof err), c.answer);
    EXPECT_EQ(std::string(err).rfind(c.error, 0), 0u) << err;
    // A refused setting is not read back.
    if (c.answer == 0) continue;
    char holt[512];
    char service[512];
    EXPECT_EQ(TwkGetNet(holt, sizeof holt, service, sizeof service), 1);
    if (c.holtOut[0] != '\0') {
      EXPECT_STREQ(holt, c.holtOut);
    }
    if (c.serviceOut[0] != '\0') {
      EXPECT_STREQ(service, c.serviceOut);
    }
  }
  // Short buffers stay terminated.
  ASSERT_EQ(TwkSetNet("", nullptr, nullptr, ""), 1);
  char tiny[4];
  EXPECT_EQ(TwkGetNet(tiny, sizeof tiny, nullptr, 0), 1);
  // Four bytes hold the first three characters of "!#server!tw64holt" and the terminator.
  EXPECT_STREQ(tiny, "!#s");
  // Without an error buffer nothing changes.
  ::testing::internal::CaptureStderr();
  // With a null error buffer the call answers 0 and writes to standard error, and the read-back
  // below still shows the default.
  EXPECT_EQ(TwkSetNetEx_("changed", nullptr, nullptr, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "TwkSetNetEx_ requires an error string argument\n");
  char holt[64];
  EXPECT_EQ(TwkGetNet(holt, sizeof holt, nullptr, 0), 1);
  EXPECT_STREQ(holt, "!#server!tw64holt");
}

TEST_F(SettingsTest, LauncherNameFromTheEnvironment) {
  unsetenv("TARNWELL_NRS_ALL");
  // Without the variable any launcher name passes, and the lookup answers 0 with an empty text.
  EXPECT_EQ(TwkCheckNexilName("anything"), 1);
  char out[64] = "x";
  EXPECT_EQ(TwkGetNexilFromNrsAll(out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // The text after "#nexil:" becomes the launcher name, so only "mylauncher" passes the check.
  setenv("TARNWELL_NRS_ALL", "#nexil:mylauncher", 1);
  EXPECT_EQ(TwkCheckNexilName("mylauncher"), 1);
  EXPECT_EQ(TwkCheckNexilName("other"), 0);
  EXPECT_EQ(TwkGetNexilFromNrsAll(out, sizeof out), 1);
  EXPECT_STREQ(out, "mylauncher");
  // Removed again so later tests don't inherit it.
  unsetenv("TARNWELL_NRS_ALL");
}

}  // namespace settings_test
