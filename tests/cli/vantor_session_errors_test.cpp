// Errors of the session process as the interpreter classifies them: the
// tool's exit on 3004, warnings that count as success, compile errors, and
// IFERR replay after a library error.
#include <csignal>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorSessionErrors : public VantorTest {
 protected:
  std::string login(const VtStandIn &peer) const {
    return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
           peer.serviceNrs() + "\nLOGIN\n";
  }
};

TEST_F(VantorSessionErrors, Error3004EndsTheToolWithItsFirstArgument) {
  struct Case {
    const char *name;
    const char *before;
    const char *source;
    int status;
    bool printed;
  };
  const Case cases[] = {
      {"status 5", "", "error 3004 5", 5, true},
      {"0 without errors", "", "error 3004 0", 0, false},
      {"0 after a counted error", "nosuch\n", "error 3004 0", 1, true},
      {"negative", "", "error 3004 -3", 1, true},
      {"no argument", "", "error 3004", 1, true},
  };
  for (const Case &c : cases) {
    // Each stand-in writes its port file into a directory of its own.
    std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1);
    ASSERT_TRUE(peer.started());
    VtRunResult r =
        run({"-q"}, login(peer) + c.before + "RUN\n" + c.source + "\n%\nREMARK never here\n");
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, "never here")) << c.name << "\n" << r.out;
    EXPECT_EQ(Has(r.out, "ERROR 3004 "), c.printed) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "Logging out session 1.\n")) << c.name << "\n" << r.out;
    peer.wait();
    VtRemoveDir(peerDir);
  }
}

// While both OOPS and ALLOOPS are displayed an error is shown as its whole
// record (DISPLAY ALLOOPS switches OOPS on too); otherwise as one line.
TEST_F(VantorSessionErrors, ErrorsShowTheirWholeRecordWhileAllOopsIsDisplayed) {
  struct Case {
    const char *display;
    int number;
    bool full;
  };
  const Case cases[] = {
      {"", 2106, false},
      {"DISPLAY OOPS\n", 2107, false},
      {"DISPLAY ALLOOPS\n", 2108, true},
      {"OMIT OOPS\n", 2109, false},
      {"DISPLAY OOPS\n", 2110, true},
      {"OMIT ALLOOPS\n", 2111, false},
      {"DISPLAY ALLOOPS\n", 3004, true},  // the exit's error too
  };
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  std::string script = login(peer);
  for (const Case &c : cases) {
    script += std::string(c.display) + "RUN\nerror " + std::to_string(c.number) + " 5\n%\n";
  }
  VtRunResult r = run({"-q"}, script);
  EXPECT_EQ(r.status, 5) << r.out;
  for (const Case &c : cases) {
    const std::string n = std::to_string(c.number);
    const size_t at = r.out.find("error " + n + " 5\n%\n");
    ASSERT_NE(at, std::string::npos) << n << "\n" << r.out;
    const size_t end = r.out.find("vantor 1> ", at);
    const std::string shown = r.out.substr(at, end == std::string::npos ? end : end - at);
    EXPECT_EQ(Has(shown, "ERROR " + n + " anError, an Error occurred"), !c.full)
        << c.display << n << "\n"
        << shown;
    EXPECT_EQ(Has(shown, "Number: " + n), c.full) << c.display << n << "\n" << shown;
  }
  peer.wait();
}

// VANTORPAUSEFORDEBUG n stops the tool at the error numbered n, shown in
// full first; without a debugger the process ends on SIGABRT.  Other
// errors are handled as always.
TEST_F(VantorSessionErrors, VantorPauseForDebugStopsAtItsErrorNumber) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) +
                                  "VANTORPAUSEFORDEBUG 2102\nRUN\nerror 2101\n%\nREMARK goes on\n"
                                  "VANTORPAUSEFORDEBUG 2101\nRUN\nerror 2101\n%\nREMARK never\n");
  EXPECT_EQ(r.status, 128 + SIGABRT) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "REMARK goes on")) << r.out;
  EXPECT_FALSE(Has(r.out, "REMARK never")) << r.out;
  EXPECT_TRUE(Has(r.out, "Number: 2101")) << "the error in full\n" << r.out;
  EXPECT_TRUE(Has(r.err, "vantorpausefordebug")) << r.err;
}

TEST_F(VantorSessionErrors, WarningsCountAsSuccessCompileErrorsAsErrors) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) +
                                  "RUN\nerror 2486\n%\nERRORCOUNT\n"
                                  "RUN\nerror 1001\n%\nERRORCOUNT\nEXIT 0\n");
  EXPECT_TRUE(
      Has(r.out, "error 2486\n%\nan Error occurred (error 2486)\nvantor 1> ERRORCOUNT\n0\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out,
                  "error 1001\n%\nTarnwell Smalltalk Compiler Errors:\n"
                  "ERROR: undefined symbol  xyz\nvantor 1> ERRORCOUNT\n1\n"))
      << r.out;
  peer.wait();
}

// The errors of a stopped process (6001, 6002, 6005, 6006) print their
// message first; all but 6001 then show the stack the error saved.  The
// number note follows a message only while every object id is shown.
TEST_F(VantorSessionErrors, StoppedProcessErrorsShowTheirStackAndNumberNote) {
  struct Case {
    int number;
    bool allOops;
    bool stack;
  };
  const Case cases[] = {{6001, false, false}, {6002, false, true}, {6005, true, true},
                        {6006, false, true},  {6001, true, false}, {2486, true, false}};
  for (const Case &c : cases) {
    std::string peerDir = VtScratchDir();
    VtStandIn peer(peerDir, 1, "VantorR", 0x230, {"--processes", "0"});
    ASSERT_TRUE(peer.started());
    const std::string n = std::to_string(c.number);
    const std::string name = "error " + n + (c.allOops ? " with ALLOOPS" : "");
    // Frame descriptions unpadded, so that the lines read as below.
    VtRunResult r =
        run({"-q"}, login(peer) + "SET STACKPAD 0\n" + (c.allOops ? "DISPLAY ALLOOPS\n" : "") +
                        "RUN\nerror " + n + "\n%\nREMARK after\nEXIT 0\n");
    const std::string message = "an Error occurred (error " + n + ")";
    const std::string note = " (error " + n + ") ";
    EXPECT_TRUE(Has(r.out, "\n%\n" + message + (c.allOops ? note : ""))) << name << "\n" << r.out;
    EXPECT_EQ(Has(r.out, note), c.allOops) << name << "\n" << r.out;
    EXPECT_EQ(Has(r.out, "1 Other >> level1 @2"), c.stack) << name << "\n" << r.out;
    EXPECT_EQ(Has(r.out, "2 Demo >> level2 @3"), c.stack) << name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "REMARK after")) << name << "\n" << r.out;
    peer.wait();
    VtRemoveDir(peerDir);
  }
}

TEST_F(VantorSessionErrors, LibraryErrorArmsIferrAndWritesTheCheckMessage) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunOptions o = opts({"-q"}, login(peer) + "IFERR 1 ERRORCOUNT\nRUN\nerror 2101 7\n%\nEXIT 0\n");
  o.env.push_back({"TW_VANTOR_AUTO_RESULTCHECK", ""});
  VtRunResult r = VtRun(o);
  EXPECT_TRUE(Has(r.out,
                  "Error 2101 anError, an Error occurred (error 2101)\n"
                  "ERROR: UNEXPECTED ERROR\nvantor> time\n "))
      << r.out;
  EXPECT_TRUE(Has(r.out, "vantor > exec iferr 1 : ERRORCOUNT \n1\n")) << r.out;
  EXPECT_TRUE(Has(VtReadFile(path("vantorerrors.log")), "on stdout, ERROR: UNEXPECTED ERROR\n"));
  peer.wait();
}

TEST_F(VantorSessionErrors, ResultsAndErrorReferencesAreGivenUp) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  // After the login the symbol lookup's key (1); the first execution sends
  // the two holders and the cache-name String (3); each execution gives up
  // the previous source String and result (2 each); an error's exception
  // object goes with the saved process, given up (after terminate9) by the
  // next execution (2); then that execution's previous source alone, since
  // 3 + 4 answers a special (1, 1, 2); RELEASEALL with nothing queued sends
  // nothing.  The display shows nothing (a negative level without
  // headers), so that it gives up nothing of its own.
  VtRunResult r = run({"-q"}, login(peer) + "SET LEVEL: -1\nOMIT OOPS\n" +
                                  "RUN\nobject\n%\nRUN\nobject\n%\nRUN\nerror 2101 7\n%\n"
                                  "RUN\n3 + 4\n%\nRUN\nobject\n%\nRUN\nobject\n%\nRELEASEALL\n"
                                  "EXIT 0\n");
  EXPECT_TRUE(Has(r.out, "object\n%\n\n")) << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "releases: 1 3 2 2 2 1 1 2\n")) << peer.err();
}

TEST_F(VantorSessionErrors, ExecutionFamilyAndItsEnvironment) {
  VtStandIn peer(dir_, 1);
  ASSERT_TRUE(peer.started());
  VtRunResult r = run({"-q"}, login(peer) +
                                  "RUNENV 9\n1 + 1\n%\nERRORCOUNT\n"
                                  "RUNENV 2\n2 + 2\n%\nINTERP\n3 + 3\n%\nDEBUGRUN\n4 + 4\n%\n"
                                  "ENV 3\nINTERPENV 5\n5 + 5\n%\nRUN\n6 + 6\n%\nEXIT 0\n");
  // The refused RUNENV reads its block first, so that none of it runs.
  EXPECT_TRUE(Has(r.out,
                  "1 + 1\n%\nRUNENV, environmentId out of range 0..7\n"
                  "vantor 1> ERRORCOUNT\n1\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "2 + 2\n%\n4\n")) << "RUNENV says no environment line\n" << r.out;
  EXPECT_TRUE(Has(r.out, "3 + 3\n%\n6\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "4 + 4\n%\n8\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "5 + 5\n%\nexecuting in environment 5\n10\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "6 + 6\n%\nexecuting in environment 3\n12\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  // Flags 1 plain, 33 interpreted, 5 with debugging; the refused RUNENV
  // never reached the session process.
  EXPECT_TRUE(Has(peer.err(), "executions: 1/2 33/0 5/0 33/5 1/3\n")) << peer.err();
}

}  // namespace
