// The main road against the stand-in session process: log in, run
// Smalltalk, see the result, log out.
#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

// Each test starts a peer session process in the test's directory and drives vantor with a script
// on standard input or through a terminal. It then checks vantor's output and, where the test
// waits for it, the peer's exit status.
class VantorSession : public VantorTest {};

// Gives the settings lines without LOGIN. An empty password leaves the PASSWORD: option out
// entirely, so the password can be answered at a prompt later, as the terminal test does.
std::string sessionSettings(const VtStandIn &peer, const std::string &password) {
  return "SET TARNWELL: tarnwell USERNAME: DataCurator" +
         (password.empty() ? std::string() : " PASSWORD: " + password) +
         "\nSET VELLNETID: " + peer.serviceNrs() + "\n";
}

// The peer serves two connections because the script logs in, logs out and logs in again. The
// second login is numbered session 1 again, and the password never appears in the output.
TEST_F(VantorSession, LogsInRunsShowsTheResultAndLogsOut) {
  VtStandIn peer(dir_, 2);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, sessionSettings(peer, "swordfish") +
                                  "LOGIN\nRUN\n3 + 4\n%\nLOGOUT\nLOGIN\nRUN\n6 * 7\n%\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "vantor> LOGIN\nsuccessful login\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 1> RUN\n3 + 4\n%\n7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 1> LOGOUT\nvantor> LOGIN\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "6 * 7\n%\n42\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 1> EXIT\nLogging out session 1.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "swordfish")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// ENV before LOGIN, ENV 8 (outside 0..7) and a trace file in a directory that does not exist are
// the three counted errors. TWKTRACE '' adds none to the count.
TEST_F(VantorSession, CommandsThatNeedASessionRunOnceLoggedIn) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r =
      run({"-q"}, sessionSettings(peer, "swordfish") +
                      "ENV\nLOGIN\nENV\nENV 8\nENV 3\nENV\nTWKTRACE trace.log\n"
                      "RUN\n1 + 2\n%\nTWKTRACE ''\nTWKTRACE nodir/x.log\nERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "vantor> ENV\nENV can't be used prior to logging in.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 1> ENV\ncurrent environment is 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR: arg out of range 0..7 for ENV\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor 1> ENV\ncurrent environment is 3\n")) << r.out;
  // The RUN after ENV 3 reports the environment it executes in.
  EXPECT_TRUE(Has(r.out, "executing in environment 3\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "TwkDbgEstablishToFile failed for: nodir/x.log\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n3\n")) << r.out;
  // Only the RUN lies between TWKTRACE trace.log and TWKTRACE '', so a non-empty file shows that
  // the execution was traced.
  EXPECT_FALSE(VtReadFile(path("trace.log")).empty()) << "the RUN was traced";
  EXPECT_EQ(r.status, 0);
  peer.wait();
}

// On standard input the session goes on after an execution error. A bare EXIT then ends with
// status 1 because one error was counted.
TEST_F(VantorSession, AnErrorOfTheSessionProcessIsPrintedAndCounted) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r =
      run({"-q"}, sessionSettings(peer, "swordfish") +
                      "LOGIN\nRUN\nSmalltalk at: #x\n%\nERRORCOUNT\nRUN\n1 + 1\n%\nEXIT\n");
  EXPECT_EQ(r.status, 1) << "EXIT after a counted error\n" << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR 2010 ")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "1 + 1\n%\n2\n")) << "the session goes on\n" << r.out;
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
  peer.wait();
}

TEST_F(VantorSession, ScriptStopsAtTheFirstErrorOfTheSessionProcess) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  file("s.vtr", sessionSettings(peer, "swordfish") + "LOGIN\nRUN\nnil foo\n%\nRUN\n1 + 1\n%\n");
  VtRunResult r = run({"-q", "-S", "s.vtr"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR 2010 ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Stopping at line 6 of " + path("s.vtr") + "\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "1 + 1")) << r.out;
  EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// A refused login shows the banner and a Tarnwell error. RUN is then refused for want of a
// session, nothing is logged out, and the status is 1.
TEST_F(VantorSession, AWrongPasswordLeavesNoSession) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, sessionSettings(peer, "wrong") + "LOGIN\nRUN\n1 + 1\n%\nEXIT\n");
  EXPECT_TRUE(Has(r.out, "vantor> LOGIN\n-----")) << r.out;
  EXPECT_TRUE(Has(r.out, "Tarnwell: Error")) << r.out;
  EXPECT_TRUE(Has(r.out, "RUN can't be used prior to logging in.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "Logging out session")) << r.out;
  EXPECT_EQ(r.status, 1);
}

// On a terminal, SET PASSWORD: with no value prompts for it. The test waits until vantor is
// reading before it sends the password, then checks that the word never shows in the terminal's
// output.
TEST_F(VantorSession, PasswordTypedOnTheTerminalIsNotShown) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(sessionSettings(peer, ""));
  tty.send("SET PASSWORD:\n");
  ASSERT_TRUE(tty.expect("Tarnwell Password? ")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading());
  tty.send("swordfish\n");
  tty.send("LOGIN\n");
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send("RUN\n2 + 3\n%\n");
  ASSERT_TRUE(tty.expect("5")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_TRUE(Has(tty.output(), "Logging out session 1.")) << tty.output();
  EXPECT_FALSE(Has(tty.output(), "swordfish")) << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace

namespace {

// -u gives a 40-character cache name. The peer is started with its first 31 characters and with
// flags 0x220, since without -q the login is not quiet, and the peer's exit status 0 is checked.
TEST_F(VantorSession, CacheNameFromTheCommandLineIsCutTo31Characters) {
  const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  // Without -q the login is not quiet: flags 0x220 (client session init).
  VtStandIn peer(dir_, 1, name40.substr(0, 31), 0x220);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-u", name40}, sessionSettings(peer, "swordfish") + "LOGIN\nEXIT\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "successful login\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace
