// Breakpoints, stepping, continuing and disassembly against the stand-in's
// processes and code model: what vantor shows and what the session process
// was asked (its "process:" log).
#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorDebug : public VantorTest {
 protected:
  VtRunResult session(VtStandIn &peer, const std::string &commands) {
    const std::string login =
        "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish"
        "\nSET VELLNETID: " +
        peer.serviceNrs() + "\nLOGIN\n";
    // One level of temporaries under a frame line, unpadded descriptions and
    // no process line: the texts these tests compare.
    return run({"-q"}, login + "LEVEL 1\nOMIT OOPS\nSET STACKPAD 0\n" + commands + "EXIT\n");
  }
};

std::string after(const std::string &out, const std::string &command, int nth = 1) {
  const std::string echo = "vantor 1> " + command + "\n";
  size_t at = std::string::npos, from = 0;
  for (int i = 0; i < nth; ++i) {
    at = out.find(echo, from);
    if (at == std::string::npos) return "<no " + command + ">";
    from = at + echo.size();
  }
  at += echo.size();
  size_t end = out.find("vantor 1> ", at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The stand-in's "process:" lines, in order.
std::string processLog(const std::string &err) {
  std::string out;
  size_t at = 0;
  while ((at = err.find("process: ", at)) != std::string::npos) {
    size_t end = err.find('\n', at);
    out += err.substr(at + 9, end - at - 9) + "\n";
    at = end;
  }
  return out;
}

TEST_F(VantorDebug, BreakFormsSendTheirRequests) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--code", "plain", "--processes", "2"});
  ASSERT_TRUE(peer.started());
  VtRunResult r = session(
      peer,
      "BREAK @3\nBREAK @0\nBREAK @70000\nBREAK METHOD Animal name\n"
      "BREAK METHOD Animal name @3\nBREAK METHOD Animal name 3\nBREAK CLASSMETHOD Animal new\n"
      "BREAK METHOD Animal zork\nBREAK Animal >> cafe @2\nBREAK Animal class >> new\n"
      "BREAK METHOD 'abc' name\nBREAK LIST\nBREAK DISABLE 2\nBREAK DELETE 99\nBREAK ENABLE 99\n"
      "BREAK LIST\nBREAK ENABLE ALL\nBREAK DELETE 1\nBREAK DELETE ALL\nBREAK LIST\nBREAK FOO\n"
      "THREADS\nTHREAD 0\nFRAME 2\nBREAK @4\nBREAK @60\nTHREAD 1\nFRAME 3\nBREAK @5\n"
      "BREAK @6\n");
  EXPECT_EQ(after(r.out, "BREAK @3"), "no previously selected method\n");
  EXPECT_EQ(after(r.out, "BREAK @0"), "stepPoint not within 1..65535\n \n");
  EXPECT_EQ(after(r.out, "BREAK @70000"), "stepPoint not within 1..65535\n \n");
  EXPECT_EQ(after(r.out, "BREAK METHOD Animal name"), "");
  EXPECT_EQ(after(r.out, "BREAK METHOD Animal name 3"), "Missing separator, expected '@'\n");
  // "method not found", and the break is still asked for.
  EXPECT_EQ(after(r.out, "BREAK METHOD Animal zork"), "method not found\n");
  EXPECT_EQ(after(r.out, "BREAK METHOD 'abc' name"), "Illegal class\n");
  EXPECT_EQ(after(r.out, "BREAK LIST"),
            "1: name @ 1\n2: name @ 3\n3: new @ 1\n4: zork @ 1\n5: cafe @ 2\n6: new @ 1\n");
  EXPECT_EQ(after(r.out, "BREAK DELETE 99"), "Break does not exist\n");
  EXPECT_EQ(after(r.out, "BREAK ENABLE 99"), "Break does not exist\n");
  EXPECT_TRUE(Has(after(r.out, "BREAK LIST", 2), "2: name @ 3 (disabled)\n"));
  EXPECT_EQ(after(r.out, "BREAK LIST", 3), "");
  EXPECT_EQ(after(r.out, "BREAK FOO"), "Illegal option on BREAK command.\n");
  EXPECT_EQ(after(r.out, "BREAK @60"), "step point not found in method \n");
  // The native-code warning is given once for a stack.
  EXPECT_EQ(after(r.out, "BREAK @5"),
            "Warning, breakpoints have no effect in current TwProcess in native code\n");
  EXPECT_EQ(after(r.out, "BREAK @6"), "");
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_EQ(processLog(peer.err()),
            "break name @1 env 0\nbreak name @3 env 0\nbreak new @1 env 0\n"
            "break zork @1 env 0\nbreak cafe @2 env 0\nbreak new @1 env 0\n"
            "_disableBreakNumber: 2\n_deleteBreakNumber: 99\n_enableBreakNumber: 99\n"
            "_enableAllBreaks\n_deleteBreakNumber: 1\n_deleteAllBreaks\n"
            "break method @4 level 0\nbreak method @60 level 0\nbreak method @5 level 0\n"
            "break method @6 level 0\n");
}

TEST_F(VantorDebug, StepContinueAndDisassemble) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--processes", "1"});
  ASSERT_TRUE(peer.started());
  const std::string error = "RUN\nerror 2010\n%\n";
  VtRunResult r = session(
      peer, "STEP\nDISASSEM\nDISASSEM FOO\nDISASSEM METHOD: name\n" + error +
                "STEP FOO\nFRAME 3\nSTEP\nSTEP\n" + error + "FRAME 2\nSTEP INTO\n" + error +
                "FRAME 4\nSTEP THRU\n" + error + "STEP OVER\n" + error + "NBSTEP\nNBRESULT\n" +
                error + "STACK SCOPE\nCONTINUE\n" + error + "STACK SCOPE\nCONTINUE 7\nTHREADS\nTHREAD 0\nCONTINUE\n"
                "NBSTEP\nDISASSEM\n");
  EXPECT_EQ(after(r.out, "STEP"), "Stack is not active\n");
  EXPECT_EQ(after(r.out, "DISASSEM"), "unable to determine current method for disassembly\n");
  EXPECT_EQ(after(r.out, "DISASSEM FOO"), "Illegal option on DISASSEM command.\n");
  EXPECT_EQ(after(r.out, "DISASSEM METHOD: name"), "You must set a class to list methods.\n");
  EXPECT_EQ(after(r.out, "STEP FOO"),
            "INTO or OVER or THRU expected as argument to STEP command.\n");
  EXPECT_EQ(after(r.out, "STEP", 2), "3\n");
  // The stack went back to the session process with the step.
  EXPECT_EQ(after(r.out, "STEP", 3), "Stack is not active\n");
  EXPECT_EQ(after(r.out, "STEP INTO"), "0\n");
  EXPECT_EQ(after(r.out, "NBRESULT"), "1\n");
  EXPECT_EQ(after(r.out, "CONTINUE"), "42\n");
  EXPECT_EQ(after(r.out, "CONTINUE 7"), "7\n");
  EXPECT_EQ(after(r.out, "CONTINUE", 2), "cannot continue a TwProcess owned by scheduler\n");
  EXPECT_EQ(after(r.out, "NBSTEP", 2), "cannot continue a TwProcess owned by scheduler\n");
  EXPECT_EQ(after(r.out, "DISASSEM", 2),
            "DISASSEM is intended for use in vantor -l linked session\n"
            "disassembly output was written to vell log file.\n");
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_EQ(processLog(peer.err()),
            "step 3 through 0\nstep 0 through 0\nstep 4 through 1\nstep 1 through 0\n"
            "step 1 through 0\ncontinue none flags 1\ncontinue 7 flags 1\n"
            "disassemble method\n");
}

TEST_F(VantorDebug, FrameRestoresItsSettingsAlsoWhenItFails) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--processes", "1"});
  ASSERT_TRUE(peer.started());
  VtRunResult r = session(peer, "THREADS\nTHREAD 0\nFR_CLS 1\nFR_CLS 99\nFRAME 1\n");
  EXPECT_TRUE(Has(after(r.out, "FR_CLS 1"), "    _VC 55\n")) << r.out;
  EXPECT_EQ(after(r.out, "FR_CLS 99"), "frame is beyond end of stack\n");
  EXPECT_FALSE(Has(after(r.out, "FRAME 1"), "_VC")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "FRAME 1"), "    t12 12\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// LIST and LISTW list the selected frame's method around its step point
// (LISTW within the list window), LIST STEP marks that step; before any
// stack is selected there is nothing to list.
TEST_F(VantorDebug, ListShowsTheSelectedFrame) {
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--processes", "1"});
  ASSERT_TRUE(peer.started());
  VtRunResult r = session(peer,
                          "LIST\nTHREADS\nTHREAD 0\nFRAME 4\nLIST\nSET LISTWINDOW 3\nLISTW\n"
                          "LIST STEP\nDOWN\nLIST\n");
  EXPECT_TRUE(Has(after(r.out, "LIST"), "Stack is not active\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST", 2), "steps at 5 window 0\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LISTW"), "steps at 5 window 3\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST STEP"), "steps at 5\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST", 3), "steps at 4 window 0\nOther >> level3\n")) << r.out;
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace
