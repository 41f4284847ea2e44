// Several sessions, the stale check before a login, the session commands
// that reach the session process (PAUSEFORDEBUG, the relogin action, the
// solo login's read-only line), LOADUA, JWT files and the exit statuses.
#include <sys/stat.h>

#include <cstdio>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// Gives each of two peers a directory of its own under the test's directory.
class VantorSessions : public VantorTest {
 protected:
  // A folder of its own for each of two stand-ins (each writes its port file).
  std::string sub(const char *name) const {
    std::string d = dir_ + "/" + name;
    // The result of mkdir is not checked; the path is returned whether or not the directory was
    // made.
    mkdir(d.c_str(), 0700);
    return d;
  }
};

// These are the same login lines the other session tests use: settings, the peer's VellNetId, then
// LOGIN.
std::string loginTo(const VtStandIn &peer) {
  return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
         peer.serviceNrs() + "\nLOGIN\n";
}

// Sessions are numbered in login order, and EXIT logs out 1 then 2. RUN goes to the current
// session, the second, whose peer alone records the execution "1/0".
TEST_F(VantorSessions, TwoSessionsAreBothLoggedOutAtExit) {
  VtStandIn first(sub("a"), 1);
  VtStandIn second(sub("b"), 1);
  ASSERT_TRUE(first.started() && second.started());
  VtRunResult r = run({"-q"}, loginTo(first) + loginTo(second) + "RUN\n3 + 4\n%\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "%\n7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\nLogging out session 2.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "stale")) << r.out;
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(second.wait(), 0) << second.err();
  // The second login first polled the healthy first session.
  EXPECT_TRUE(Has(first.err(), "session: poll\n")) << first.err();
  EXPECT_TRUE(Has(first.err(), "logouts: 1\n")) << first.err();
  EXPECT_TRUE(Has(second.err(), "logouts: 1\n")) << second.err();
  EXPECT_TRUE(Has(second.err(), "executions: 1/0\n")) << "ran in the second session\n"
                                                      << second.err();
}

// The class, last result and compile environment of the first session name
// objects of its own process: the second session starts without them.
TEST_F(VantorSessions, ASecondLoginStartsWithoutTheFirstSessionsNamedValues) {
  // The first session sets a class, environment 3 and a last result. The second session's SET
  // CLASS:, ENV and OBJECT LastResult show none of them carried over.
  VtStandIn first(sub("a"), 1);
  VtStandIn second(sub("b"), 1);
  ASSERT_TRUE(first.started() && second.started());
  VtRunResult r = run({"-q"}, loginTo(first) + "SET CLASS: Point\nENV 3\nRUN\nobject\n%\n" +
                                  loginTo(second) + "SET CLASS:\nENV\nOBJECT LastResult\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "vantor 2> SET CLASS:\nNo class has been specified.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 2> ENV\ncurrent environment is 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 2> OBJECT LastResult\nnil\n")) << r.out;
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(second.wait(), 0) << second.err();
}

// After "close" the first peer's process has gone. The second login reports session 1 stale, both
// as a session and as the current one, and the new session takes id 1 again, so no session 2 is
// logged out. The one counted error gives EXIT its status 1.
TEST_F(VantorSessions, ALoginFindsTheSessionWhoseProcessHasGone) {
  VtStandIn first(sub("a"), 1);
  VtStandIn second(sub("b"), 1);
  ASSERT_TRUE(first.started() && second.started());
  // "close" is answered, then the first session process closes its end.
  VtRunResult r = run({"-q"}, loginTo(first) + "RUN\nclose\n%\n" + loginTo(second) +
                                  "RUN\n3 + 4\n%\nERRORCOUNT\nEXIT\n");
  EXPECT_TRUE(Has(r.out,
                  "vantorm: in login, found vantor session 1 stale\n"
                  "vantorm: in login, found current vantor session 1 stale\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "%\n7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Logging out session 2.")) << "the stale id was reused\n" << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(second.wait(), 0) << second.err();
  EXPECT_TRUE(Has(second.err(), "logouts: 1\n")) << second.err();
}

// The peer is started with --signal 1. POLLFORSIGNAL before the login is refused; after it, vantor
// waits until the signal ends the poll. Each of the two counts as an error, and the peer records
// the poll.
TEST_F(VantorSessions, PollForSignalEndsWhenASignalArrives) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--signal", "1"});
  ASSERT_TRUE(peer.started());
  VtRunResult r =
      run({"-q"}, "POLLFORSIGNAL\n" + loginTo(peer) + "POLLFORSIGNAL\nERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "POLLFORSIGNAL\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "POLLFORSIGNAL\nWaiting for OOB data from vell, ctl-C to interrupt\n"))
      << r.out;
  // Refused before the login (one error), and ended by the signal (one).
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n2\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "session: poll\n")) << peer.err();
}

// With no session, LOGOUTIFLOGGEDIN prints nothing and counts no error: the next prompt follows
// its echo directly.
TEST_F(VantorSessions, LogoutIfLoggedInWithoutASessionIsSilent) {
  VtRunResult r = run({"-q"}, "LOGOUTIFLOGGEDIN\nERRORCOUNT\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "LOGOUTIFLOGGEDIN\nvantor> ERRORCOUNT\n0\n")) << r.out;
  EXPECT_EQ(r.status, 0);
}

// PAUSEFORDEBUG reaches the peer without any RUN, which the peer records as "haltOnError 5".
TEST_F(VantorSessions, PauseForDebugReachesTheCurrentSessionAtOnce) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, loginTo(peer) + "PAUSEFORDEBUG 5\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "session: haltOnError 5\n")) << peer.err();
}

// The relogin action runs inside the execution. The result printed is the execution's own (3), and
// the peer records what the action answered.
TEST_F(VantorSessions, TheReloginActionAnswersNil) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, loginTo(peer) + "RUN\nrelogin\n%\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "relogin\n%\n3\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "session: relogin answered 115 20\n")) << peer.err();
}

// With no options the login is not quiet. The flags 0x320 the peer expects are 32 + 256 + 512, and
// no TARNWELL setting is given for the solo login.
TEST_F(VantorSessions, SoloLoginNamesTheRepositoryItReads) {
  // Not quiet: flags 32 and 256, and the library's 0x200.
  VtStandIn peer(dir_, 1, "VantorR", 0x320);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({},
                      "SET SOLOLOGIN ON\nSET USERNAME: DataCurator PASSWORD: swordfish\n"
                      "SET VELLNETID: " +
                          peer.serviceNrs() + "\nLOGIN\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out,
                  "successful Solo login\n"
                  "[Info]: Read-Only Repository: /stand-in/extent0.dbf\n"))
      << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// TARNWELL points at the directory the test library was built in. The first LOADUA runs the
// library's entry point, the second is refused as already loaded, and the missing library fails.
// The two refusals are counted, yet EXIT 0 still ends with status 0.
TEST_F(VantorSessions, LoadUaLoadsATestLibraryOnce) {
  VtRunOptions o = opts({"-q"},
                        "LOADUA tw_ua_vantor\nLOADUA tw_ua_vantor\nLOADUA tw_ua_nosuch\n"
                        "ERRORCOUNT\nEXIT 0\n");
  o.env.push_back({"TARNWELL", TW_UA_TARNWELL_DIR});
  VtRunResult r = VtRun(o);
  // The entry point ran in vantor's process, with its library.
  EXPECT_TRUE(Has(r.out,
                  "LOADUA tw_ua_vantor\ntw_ua_vantor: action declared 1\n"
                  "loaded: tw_ua_vantor\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "User action library 'tw_ua_vantor' is already loaded.")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n2\n")) << r.out;
  size_t second = r.out.find("vantor> LOADUA tw_ua_vantor\n");
  ASSERT_NE(second, std::string::npos) << r.out;
  EXPECT_FALSE(Has(r.out.substr(second, 60), "loaded:")) << r.out;
  // The library's reason is shown, not only the echo of the command.
  EXPECT_TRUE(Has(r.out,
                  "LOADUA tw_ua_nosuch\nTwkLoadUserActionLibrary failed, "
                  "LoadLibrary(tw_ua_nosuch) failed"))
      << r.out;
  EXPECT_EQ(r.status, 0);
}

// Each case writes t.json, or removes it for "-", and checks the message printed right after the
// SET echo. In the "too long" case the 2048-character token needs 2049 where 2048 are available.
TEST_F(VantorSessions, JwtFileMessages) {
  const std::string big(2048, 'b');
  const struct {
    const char *what;
    std::string bytes;  // the file's; "-" for none
    std::string key;
    std::string line;
  } cases[] = {
      {"set", "{\"access\": \"tok.en.sig\", \"other\": 1}", "access", "[Info]: JWT password set\n"},
      {"key missing", "{\"access\": \"t\"}", "Access",
       "[Error]: failed to load JWT from JSON file t.json: key 'Access' was not found or is not "
       "a string\n"},
      {"not a string", "{\"access\": 7}", "access",
       "[Error]: failed to load JWT from JSON file t.json: key 'access' was not found or is not "
       "a string\n"},
      {"empty", "", "access", "[Error]: failed to load JWT from JSON file t.json: file is empty\n"},
      {"bad json", "{\"access\": ", "access",
       "[Error]: failed to load JWT from JSON file t.json: JSON parse error\n"},
      {"too long", "{\"access\": \"" + big + "\"}", "access",
       "[Error]: failed to load JWT from JSON file t.json: buffer too small: need 2049, have "
       "2048\n"},
      {"no file", "-", "access", "[Error]: failed to load JWT from JSON file t.json: "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed first so that a file left by an earlier case cannot answer the "no file"
    // case.
    std::remove(path("t.json").c_str());
    if (c.bytes != "-") {
      file("t.json", c.bytes);
    }
    VtRunResult r = run({"-q"},
                        "SET TARNWELL: t USERNAME: u JWTPASSWORD: ON\nSET VELLNETID: ''\n"
                        "SET JWTJSONFILENAME: t.json " +
                            c.key + "\nLOGIN\nEXIT 0\n");
    EXPECT_TRUE(Has(r.out, "SET JWTJSONFILENAME: t.json " + c.key + "\n" + c.line)) << r.out;
    // Only a loaded token satisfies a JWT login's settings.
    const bool loaded = c.line.rfind("[Info]", 0) == 0;
    // LOGIN is refused in every case, and the message asks for a token as well unless the file
    // gave one.
    EXPECT_TRUE(Has(r.out, loaded ? "You must give\na VellNetId\n"
                                  : "You must give\na JSON Web Token,\nand a VellNetId\n"))
        << r.out;
  }
}

// A file name or key longer than its field is refused whole: cut, it would
// name another file (or key) that holds a token of its own.
TEST_F(VantorSessions, JwtFileNameAndKeyTooLongAreRefusedNotCut) {
  // A file whose path is the first 2,047 characters of the name asked for.
  std::string name;
  // Each step adds a 200-character directory and its '/', 201 characters in all. Ten steps reach
  // 2010 characters, and 201 more would pass 2027, so 37 'f' characters then make the 2047.
  while (name.size() + 201 < 2047 - 20) {
    name += std::string(200, 'd') + "/";
    mkdir(path(name).c_str(), 0700);
  }
  name += std::string(2047 - name.size(), 'f');
  ASSERT_EQ(name.size(), 2047u);
  const std::string key(1023, 'k');
  // The file holds a token under the 1023-character key. The SET commands ask for the name plus
  // "x" (2048 characters) and the key plus "x" (1024); cut to their fields, they would name
  // exactly this file and key.
  file(name, "{\"" + key + "\": \"tok.en.sig\", \"access\": \"tok\"}");
  ASSERT_TRUE(VtFileExists(path(name)));
  VtRunResult r =
      run({"-q"}, "SET JWTJSONFILENAME: " + name + "x access\n" + "SET JWTJSONFILENAME: " + name +
                      " " + key + "x\nSTATUS\n" + "ERRORCOUNT\nEXIT 0\n");
  // The output is long because of the file names, so only its last 3000 characters are printed on
  // failure.
  EXPECT_TRUE(Has(r.out,
                  "SET JWTJSONFILENAME: the file name is longer than 2047 characters; the "
                  "setting is unchanged\n"))
      << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_TRUE(Has(r.out,
                  "SET JWTJSONFILENAME: the key is longer than 1023 characters; the setting "
                  "is unchanged\n"))
      << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_FALSE(Has(r.out, "JWT password set")) << "no token was read";
  // Both refusals leave every JWT setting and the password as they were before.
  EXPECT_TRUE(Has(r.out,
                  "Password __________ (not set)\nJwtJsonFileName____ ''\n"
                  "JwtJsonFileKey_____ ''\n"))
      << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n2\n"));
}

// The peer is started with --password-kind 16 and flags 0xA30. The token read from the file's
// id_token key is the password it checks, so a clean logout means the login succeeded.
TEST_F(VantorSessions, JwtFromAFileLogsIn) {
  VtStandIn peer(dir_, 1, "VantorR", 0xA30, {"--password-kind", "16"});
  ASSERT_TRUE(peer.started());
  file("token.json", "{\"id_token\": \"swordfish\"}");
  VtRunResult r = run(
      {"-q"}, "SET TARNWELL: tarnwell USERNAME: DataCurator\nSET VELLNETID: " + peer.serviceNrs() +
                  "\nSET JWTJSONFILENAME: token.json id_token\nLOGIN\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// EXIT n and QUIT n end with n. A bare EXIT or QUIT ends with 1 after any counted error (two
// unknown commands still give 1) and with 0 otherwise. Reaching the end of standard input after
// TIME gives 1.
TEST_F(VantorSessions, ExitStatuses) {
  const struct {
    std::string input;
    int status;
  } cases[] = {
      {"EXIT 7\n", 7}, {"xyz\nxyz\nEXIT\n", 1}, {"QUIT\n", 0}, {"xyz\nQUIT\n", 1},
      {"QUIT 3\n", 3}, {"EXIT 0\n", 0},         {"TIME\n", 1},  // end of standard input
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run({"-q"}, c.input).status, c.status);
  }
}

}  // namespace
