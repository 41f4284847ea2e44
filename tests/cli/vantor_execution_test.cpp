// The session set-up after a login, the execution and transaction
// commands, and the expectations, against the stand-in's record of what
// vantor asked of the session.
#include <algorithm>
#include <string>
#include <vector>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorExecution : public VantorTest {
 protected:
  // Every test puts these lines first, so the first four requests in the record always come from
  // the session set-up that follows a login.
  std::string login(const VtStandIn &peer) const {
    return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
           peer.serviceNrs() + "\nLOGIN\n";
  }
  // The stand-in's record: its "request:" lines in order.
  static std::vector<std::string> requests(const std::string &err) {
    std::vector<std::string> lines;
    size_t at = 0;
    while ((at = err.find("request: ", at)) != std::string::npos) {
      size_t end = err.find('\n', at);
      // The 9 skipped characters are the length of "request: ", so "request: commit\n" is stored
      // as "commit"; the newline is left out.
      lines.push_back(err.substr(at + 9, end - at - 9));
      // Searching again from the newline finds the next record line; if the last line had no
      // newline, end is npos and the next find also answers npos, which ends the loop.
      at = end;
    }
    return lines;
  }
  static std::string recordLine(const std::string &err, const std::string &name) {
    size_t at = err.find(name + ":");
    if (at == std::string::npos) return "";
    return err.substr(at, err.find('\n', at) - at);
  }
};

// Checks that a login issues exactly four set-up requests, in a fixed order.
TEST_F(VantorExecution, LoginSetsUpTheSessionInOrder) {
  // A cache name of 40 characters reaches the session cut to 31.
  const std::string longName(40, 'c');
  VtStandIn peer(dir_, 1, std::string(31, 'c'));
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q", "-u", longName}, login(peer) + "EXIT 0\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  // Nothing but EXIT follows the login, so any extra request would come from the set-up itself.
  ASSERT_EQ(got.size(), 4u) << peer.err();
  // The root holder goes to the session state with the SmallInteger 3.
  EXPECT_EQ(got[0].rfind("perform __sessionStateAt:put: 3 @", 0), 0u) << got[0];
  EXPECT_EQ(got[1], "perform initialize");
  EXPECT_EQ(got[2], "symDictAt StringConfiguration");
  EXPECT_EQ(got[3], "perform _cacheName: '" + std::string(31, 'c') + "'");
}

// SET CACHENAME: hands the name to the library, whose next login carries
// it (the stand-in refuses a login under any other), and the session after
// the login is told the same name.
TEST_F(VantorExecution, SetCacheNameReachesTheLogin) {
  VtStandIn peer(dir_, 1, "setbeforelogin");
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, "SET CACHENAME: setbeforelogin\n" + login(peer) + "EXIT 0\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  ASSERT_EQ(got.size(), 4u) << peer.err();
  EXPECT_EQ(got[3], "perform _cacheName: 'setbeforelogin'");
}

TEST_F(VantorExecution, StringConfigurationDecidesTheSourceStringClass) {
  struct Case {
    const char *oop;
    const char *shown;
  };
  // The third oop produces no message: the prompt follows the login line directly.
  const Case cases[] = {
      {"154625", "successful login\nsourcestringclass is now Unicode16 \n"},
      {"999", "successful login\nWARNING: unrecognized StringConfiguration oop 999\n"},
      {"74753", "successful login\nvantor 1> EXIT"},
  };
  for (const Case &c : cases) {
    std::string peerDir = VtScratchDir();
    // Not quiet (the login's flags say so): the change of class is shown.
    VtStandIn peer(peerDir, 1, "VantorR", 0x220, {"--string-configuration", c.oop});
    ASSERT_TRUE(peer.started());
    // No -q here, unlike the other tests, so the class change and the warning reach the output.
    VtRunResult r = run({}, login(peer) + "EXIT 0\n");
    EXPECT_TRUE(Has(r.out, c.shown)) << c.oop << "\n" << r.out;
    EXPECT_EQ(peer.wait(), 0) << peer.err();
    VtRemoveDir(peerDir);
  }
}

TEST_F(VantorExecution, ExecutionsSendTheirBlockAsAStringInPieces) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // 150,000 bytes of blanks before the expression: three pieces.
  std::string big = std::string(149990, ' ') + "3 + 4\n";
  // The block goes through INPUT from a file, like the CR LF block and the unterminated one.
  file("big.vtr", "RUN\n" + big + "%\n");
  // A block in a file whose lines end in CR LF, and one without its
  // terminator at the end of the file.
  file("crlf.vtr", "RUN\r\n5 + 5\r\n%\r\n");
  // This file has no "%" line, so the block ends where the file ends.
  file("open.vtr", "RUN\n6 + 6\n");
  VtRunResult r = run({"-q"}, login(peer) +
                                  "EXEC 3 + 4 %\nINPUT big.vtr\nINPUT crlf.vtr\nINPUT open.vtr\n"
                                  "ERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "EXEC 3 + 4 %\n7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "5 + 5\n%\n10\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "6 + 6\n12\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n0\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // One entry for each of the four blocks: the EXEC, the large block, the CR LF block and the
  // unterminated one.
  EXPECT_TRUE(Has(peer.err(), "executions: 1/0 1/0 1/0 1/0\n")) << peer.err();
  // Each 6 is a short block sent as a single piece; the CR LF block counts 6 bytes, the length of
  // "5 + 5\n", so its CR was not sent.
  EXPECT_TRUE(Has(peer.err(), "appends: 6 64997 64997 20002 6 6\n")) << peer.err();
}

TEST_F(VantorExecution, SendAndItsRefusals) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // 21 keyword arguments are more than SEND accepts; it refuses the command before sending
  // anything.
  std::string many = "SEND 1";
  for (int i = 0; i < 21; ++i) many += " a: " + std::to_string(i);
  // Four commands here fail: the long SEND, the SEND without a selector, the SENDENV with
  // environment 8 and the unknown @ reference.
  VtRunResult r =
      run({"-q"}, login(peer) + "SEND 3 between: 1 and: 5\nSEND 9 between: 1 and: 5\n" + many +
                      "\nSEND 3\nSENDENV 2 3 between: 1 and: 5\n"
                      "SENDENV 8 3 size\nSEND @12345 size\nERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "SEND 3 between: 1 and: 5\ntrue\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SEND 9 between: 1 and: 5\nfalse\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Too many arguments to SEND command\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Selector missing in SEND command.\n")) << r.out;
  // In another environment the session looks the selector up: the stand-in
  // answers the number of arguments it was handed.
  EXPECT_TRUE(Has(r.out, "SENDENV 2 3 between: 1 and: 5\n2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "SENDENV, first arg out of range 0..7 for environmentId:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERROR 2101 ")) << "an unknown @reference\n" << r.out;
  // The four refusals and failures listed above make the count 4.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n4\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // Indexes 0 to 3 are the login set-up, so the two accepted SENDs are entries 4 and 5 and the
  // SENDENV is entry 6.
  std::vector<std::string> got = requests(peer.err());
  ASSERT_GE(got.size(), 7u) << peer.err();
  EXPECT_EQ(got[4], "perform between:and: 1 5");
  EXPECT_EQ(got[5], "perform between:and: 1 5");
  // In another environment the tool does not perform the selector directly; it goes through
  // _vantorPerform:withArgs:env:, whose record includes the environment 2.
  EXPECT_EQ(got[6].rfind("perform _vantorPerform:withArgs:env: ", 0), 0u) << got[6];
  EXPECT_TRUE(Has(got[6], " 2")) << got[6];
}

// The first RUNBLOCK takes ** (the 11-element array just built) as its arguments and is refused
// for having too many.
TEST_F(VantorExecution, RunblockSendsItsBlockWithItsObjects) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // The refused RUNBLOCKs, without objects and with a name that names
  // nothing, are read from a file, where their blocks are skipped.
  file("refused.vtr", "RUNBLOCK\nREMARK skipped\n%\nRUNBLOCK 7 Nonesuch\nREMARK skipped too\n%\n");
  VtRunResult r =
      run({"-q"}, login(peer) +
                      "RUN\narray 11\n%\nRUNBLOCK nil **\n[:a | a]\n%\n"
                      "INPUT refused.vtr\nERRORCOUNT\n"
                      "RUN\narray 4\n%\nRUNBLOCK 7 **\n[:a :b :c :d | a + b + c + d]\n%\n"
                      "EXIT 0\n");
  // The refusal comes after the block has been echoed, so its "%" line is consumed first.
  EXPECT_TRUE(Has(r.out, "[:a | a]\n%\nmore than 10 block args\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "missing in-context object\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Could not find an object named Nonesuch")) << r.out;
  // Each refusal skips its own block.
  const std::string skipped = "SKIPPED above method/doit due to error preceeding it\n";
  // The skip message must appear once at least, and again after the Nonesuch failure, so the two
  // file-based refusals each skip their own block.
  ASSERT_NE(r.out.find(skipped), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(skipped, r.out.find("Could not find an object named Nonesuch")),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(Has(r.out, "REMARK skipped")) << r.out;
  // The stand-in answers the sum of the block's arguments.
  EXPECT_TRUE(Has(r.out, "[:a :b :c :d | a + b + c + d]\n%\n10\n")) << r.out;
  // Three refusals: more than 10 arguments, the missing object and the unknown name.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n3\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  ASSERT_FALSE(got.empty());
  // The last request holds the block text, the receiver 7 and the count of arguments taken from
  // the 4-element array.
  EXPECT_EQ(got.back(), "runBlock [:a :b :c :d | a + b + c + d] in 7 with 4") << peer.err();
}

// NBRUN starts the block without waiting, and NBRESULT later shows the answer 40.
TEST_F(VantorExecution, NbrunThenNbresult) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) + "NBRUN\n20 * 2\n%\nNBRESULT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "NBRESULT\n40\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "not remote")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "executions: 17/0\n")) << peer.err();
}

// BEGIN is sent at once, while COMMIT and ABORT first ask the session for its transaction level
// and choose their message from the answer.
TEST_F(VantorExecution, TransactionsByLevel) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r =
      run({"-q"}, login(peer) + "COMMIT\nBEGIN\nCOMMIT\nBEGIN\nABORT\nABORT\nERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "> COMMIT\nSuccessful commit\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "> BEGIN\nvantor 1> COMMIT\nSuccessful commit of nested transaction\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "> BEGIN\nvantor 1> ABORT\naborted nested tranaction\nvantor 1> ABORT\n"
                  "vantor 1> ERRORCOUNT\n0\n"))
      << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  // Skips the four set-up requests of the login, as requests() orders them.
  std::vector<std::string> tail(got.begin() + 4, got.end());
  const std::vector<std::string> want = {"perform transactionLevel",
                                         "commit",
                                         "begin",
                                         "perform transactionLevel",
                                         "commit",
                                         "begin",
                                         "perform transactionLevel",
                                         "abort",
                                         "perform transactionLevel",
                                         "abort"};
  EXPECT_EQ(tail, want) << peer.err();
}

TEST_F(VantorExecution, DebuggerReleaseContinuesTheProcess) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) + "RUN\nerror 6021\n%\nERRORCOUNT\nEXIT 0\n");
  const std::string line = "Continuing previous execution after Debugger Thread released control\n";
  EXPECT_TRUE(Has(r.out, "error 6021\n%\n" + line + line + "42\nvantor 1> ERRORCOUNT\n0\n"))
      << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  EXPECT_EQ(std::count(got.begin(), got.end(), "continue"), 2) << peer.err();
}

// A compile error is shown with its source line and a caret under the failing position, and the
// stack overflow report includes the depth the tool asks the session for.
TEST_F(VantorExecution, CompileErrorSourceAndStackOverflow) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r =
      run({"-q"}, login(peer) + "RUN\nerror 1001 details\n%\nRUN\nerror 2059\n%\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out,
                  "Tarnwell Smalltalk Compiler Errors:\n"
                  "Error found while compiling instance method for class Object\n"
                  "x := xyz\n     ^1\n1: undefined symbol xyz\n\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "an Error occurred (error 2059)\n\nStack overflow,  Stack depth 10010 \n"))
      << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  std::vector<std::string> got = requests(peer.err());
  // The stackDepth request is what supplies the depth shown in the overflow report.
  EXPECT_NE(std::find(got.begin(), got.end(), "perform stackDepth"), got.end()) << peer.err();
}

TEST_F(VantorExecution, ExpectationsMatchedAndMissed) {
  struct Case {
    const char *name;
    const char *commands;
    // An empty shown string is found in any output, so for those cases only the count is tested.
    const char *shown;  // "" when only the count is checked
    int errors;
  };
  // With six pending expectations the tool refuses the sixth, and a bug expectation that is met
  // turns a failure into a "BUG EXPECTED" line that adds no error.
  const Case cases[] = {
      {"value matched", "EXPECTVALUE 7\nRUN\n3 + 4\n%\n", "", 0},
      {"value missed", "EXPECTVALUE 8\nRUN\n3 + 4\n%\n", "7\nERROR: WRONG VALUE\n", 1},
      {"second expectation matches", "EXPECTVALUE 8\nEXPECTVALUE 7\nRUN\n3 + 4\n%\n", "", 0},
      {"kind of with size", "EXPECTVALUE /Array 3\nRUN\narray 3\n%\n", "", 0},
      {"instance of, wrong size", "EXPECTVALUE %Array 4\nRUN\narray 3\n%\n", "ERROR: WRONG SIZE\n",
       1},
      {"instance of another class", "EXPECTVALUE %String\nRUN\narray 3\n%\n",
       "ERROR: WRONG VALUE\n", 1},
      {"error by number", "EXPECTERROR @231169 2101\nRUN\nerror 2101\n%\n",
       "Error 2101 anError, an Error occurred (error 2101)\nvantor 1> ERRORCOUNT", 0},
      {"true for the success of a command", "EXPECTVALUE true\nBEGIN\n", "", 0},
      {"error by legacy number", "EXPECTERROR @231169 2010\nRUN\nerror 2026\n%\n", "", 0},
      {"legacy number of another class", "EXPECTERROR @231169 2010\nRUN\nerror 2026 plain\n%\n",
       "ERROR: WRONG ERROR NUMBER, and exceptionObject not an AbstractException\n", 1},
      {"legacy number differs", "EXPECTERROR @231169 2010\nRUN\nerror 2101\n%\n",
       "ERROR: WRONG CLASS of Exception, does not match legacy number\n", 1},
      {"error by class", "EXPECTERROR @231169 ZeroDivide\nRUN\nerror 2101\n%\n", "", 0},
      {"class of another kind", "EXPECTERROR @231169 ZeroDivide\nRUN\nerror 2101 plain\n%\n",
       "ERROR: WRONG CLASS of Exception, does not match expected class\n", 1},
      {"not an exception class", "EXPECTERROR @231169 PlainClass\n",
       "error number/class must be integer or subclass of AbstractException\n", 1},
      {"arguments", "EXPECTERROR @231169 2101 7\nRUN\nerror 2101 7\n%\n", "", 0},
      {"argument value", "EXPECTERROR @231169 2101 7\nRUN\nerror 2101 8\n%\n",
       "ERROR: WRONG ERROR ARGUMENT VALUE\n", 1},
      {"argument count", "EXPECTERROR @231169 2101 7 8\nRUN\nerror 2101 7\n%\n",
       "ERROR: WRONG ERROR ARGCOUNT\n", 1},
      {"unexpected success", "EXPECTERROR @231169 2101\nRUN\n3 + 4\n%\n",
       "ERROR: UNEXPECTED SUCCESS\n", 1},
      {"unexpected error", "EXPECTVALUE 7\nRUN\nerror 2101\n%\n", "ERROR: UNEXPECTED ERROR\n", 1},
      {"bug expected", "EXPECTBUG 4711 value 7\nRUN\n3 + 4\n%\n",
       "7\nBUG EXPECTED: BUG NUMBER 4711\n", 0},
      {"bug fixed", "EXPECTBUG 4711 val 8\nEXPECTVALUE 7\nRUN\n3 + 4\n%\n",
       "FIXED BUG: BUG NUMBER 4711\n", 1},
      {"bug error expected", "EXPECTBUG 12 e @231169 2101\nRUN\nerror 2101\n%\n",
       "BUG EXPECTED: BUG NUMBER 12\n", 0},
      {"bug option", "EXPECTBUG 12 maybe 7\n", "unknown 'expect bug'  option - maybe\n", 1},
      {"six pending",
       "EXPECTVALUE 1\nEXPECTVALUE 2\nEXPECTVALUE 3\nEXPECTVALUE 4\nEXPECTVALUE 5\nEXPECTVALUE 6\n",
       "Too many expected results or errors\n", 1},
      // With result checks on, 7 is a wrong value unless it was expected.
      {"one command only", "EXPECTVALUE 7\nTIME\nRUN\n3 + 4\n%\n", "ERROR: WRONG VALUE\n", 1},
  };
  for (const Case &c : cases) {
    std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1);
    ASSERT_TRUE(peer.started());
    VtRunOptions o = opts({"-q"}, login(peer) + c.commands + "ERRORCOUNT\nEXIT 0\n");
    // This variable switches on result checks, which the "one command only" case relies on: only
    // the command right after an expectation is covered by it.
    o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", ""});
    VtRunResult r = VtRun(o);
    EXPECT_TRUE(Has(r.out, c.shown)) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n" + std::to_string(c.errors) + "\n")) << c.name << "\n"
                                                                              << r.out;
    // A case that ends with no errors also shows no check message.
    if (c.errors == 0) {
      // An accepted outcome writes no check message.
      EXPECT_FALSE(Has(r.out, "vantor> time")) << c.name << "\n" << r.out;
    }
    peer.wait();
    VtRemoveDir(peerDir);
  }
}

TEST_F(VantorExecution, ExitIfNoError) {
  VtStandIn peer(dir_, 2);
  ASSERT_TRUE(peer.started());
  // With no error yet, EXITIFNOERROR ends the tool with status 0 and the REMARK is never read.
  VtRunResult clean = run({"-q"}, login(peer) + "EXITIFNOERROR\nREMARK never\n");
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_FALSE(Has(clean.out, "never")) << clean.out;
  // After a failed RUN, EXITIFNOERROR does nothing, so the REMARK runs and EXIT 4 sets the status.
  VtRunResult failed =
      run({"-q"}, login(peer) + "RUN\nerror 2101\n%\nEXITIFNOERROR\nREMARK still here\nEXIT 4\n");
  EXPECT_EQ(failed.status, 4) << failed.out;
  EXPECT_TRUE(Has(failed.out, "still here")) << failed.out;
  peer.wait();
}

}  // namespace

namespace {

// Runs on a terminal, where each failed command keeps its stack, so 500 failures use up every
// slot.
TEST_F(VantorExecution, FiveHundredKeptStacksLeaveNoFreeSlot) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // On a terminal every failed command's stack is kept in use; the 501st
  // execution finds no free slot.
  std::string errors;
  // 500 failing EXECs; the EXEC after them is the 501st execution, and the test expects it to find
  // no free stack.
  for (int i = 0; i < 500; ++i) errors += "EXEC error 2101 %\n";
  // Their lines go to a file only: the terminal would slow the run down.
  // A RUN refused then skips its block.
  file("errors.vtr",
       "OUTPUT PUSH run.log ONLY\n" + errors + "EXEC 3 + 4 %\nRUN\nnosuch\n%\nOUTPUT POP\n");
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send(login(peer) + "INPUT errors.vtr\nREMARK done\n");
  // Waiting for the REMARK echo ensures the whole file has run before EXIT is sent.
  ASSERT_TRUE(tty.expect("REMARK done")) << tty.output();
  tty.send("EXIT 0\n");
  EXPECT_EQ(tty.wait(), 0);
  std::string log = VtReadFile(path("run.log"));
  // On failure only the last 2,000 characters of the long log are printed.
  EXPECT_TRUE(
      Has(log, "EXEC 3 + 4 %\nThere are no free stacks (maybe use SET AUTOSTACKSAVE OFF).\n"))
      << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_FALSE(Has(log, "unknown command: nosuch")) << log.substr(log.size() - 600);
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // Nothing was terminated: every stack is still held.
  EXPECT_FALSE(Has(peer.err(), "terminate9")) << peer.err();
}

}  // namespace

namespace {

// The tool's input has no login of its own: the login comes from vantorini.vtr, which the tool
// runs as its start-up file before reading its input.
TEST_F(VantorExecution, FailedSessionInitializationEndsTheInitFile) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--fail-initialize", "1"});
  ASSERT_TRUE(peer.started());
  file("vantorini.vtr", login(peer) + "REMARK never run\n");
  VtRunResult r = run({"-q"}, "ERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(Has(r.out, "Error during vantor execution of TwCurrentSession initialize \n"))
      << r.out;
  EXPECT_TRUE(
      Has(r.out, "\nERROR in session initialization, skipping remainder of initialization file\n"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "never run")) << r.out;
  // The failed initialization is the one error counted.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace

namespace {

TEST_F(VantorExecution, ReleasesGoOutAHundredAtATime) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // Each SEND gives up the previous result without flushing; the 101st
  // reference queued sends the first 100.  1,000 results: nine full
  // requests, the last 100 still queued when the session ends.
  std::string sends;
  for (int i = 0; i < 1000; ++i) sends += "SEND ** copy\n";
  // The display shows nothing, so that it gives up nothing of its own.
  VtRunResult r = run(
      {"-q"}, login(peer) + "SET LEVEL: -1\nOMIT OOPS\n" + "RUN\nobject\n%\n" + sends + "EXIT 0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // The nine batches of 100 come from the SEND loop, as the comment above counts.
  EXPECT_EQ(recordLine(peer.err(), "releases"), "releases: 1 3 100 100 100 100 100 100 100 100 100")
      << peer.err();
}

}  // namespace

namespace {

// Needs a terminal, since the pause waits for Return and Ctrl-C.
TEST_F(VantorExecution, PauseAfterAnErrorOnATerminal) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  // The IFERR line registered here would otherwise be replayed after the error.
  tty.send(login(peer) + "IFERR 1 REMARK replayed\nDISPLAY PAUSEONERROR\nEXEC error 2101 %\n");
  // With pause on errors the IFERR lines are not replayed.
  ASSERT_TRUE(tty.expect("Skipping iferr executions")) << tty.output();
  ASSERT_TRUE(tty.expect("Vantor pausing after error, type <return> to continue, ctl-C to quit ?"))
      << tty.output();
  ASSERT_TRUE(tty.waitUntilReading());
  tty.send("\n");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // OMIT switches it off again: the next error does not pause.
  // Ctrl-C at the pause ends the command; the tool stays at its prompt.
  tty.send("EXEC error 2101 %\n");
  ASSERT_TRUE(tty.expect("ctl-C to quit ?")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading());
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  // IFERR_CLEAR drops the registered line, and with the pause off the third error runs straight
  // through.
  tty.send("IFERR_CLEAR\nOMIT PAUSEONERROR\nEXEC error 2101 %\nERRORCOUNT\n");
  // Three failed EXECs make the count 3; the terminal ends the line with CR LF.
  ASSERT_TRUE(tty.expect("> 3\r\n")) << tty.output();
  tty.send("EXIT 0\n");
  EXPECT_EQ(tty.wait(), 0);
  // No IFERR execution happened at any of the three errors.
  EXPECT_FALSE(Has(tty.output(), "exec iferr")) << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace
