// The stack commands against the stand-in's processes (ten frames each,
// level k named "Demo >> levelk" for even k and "Other >> levelk" for odd
// k): the windows of WHERE, UP, DOWN, FRAME and STACK SCOPE, temporaries,
// and the scheduler's processes.
#include <cctype>
#include <map>
#include <sstream>

#include "vantor_peer_fixture.h"

namespace {

// What a run printed and what the stand-in it logged in to recorded.
struct StackRun {
  std::string out;
  std::string peer;  // the stand-in's standard error: its logs
};

class VantorStack : public VantorPeerTest {
 protected:
  // Starts a stand-in with --processes n (and `more` options), logs in,
  // runs `preamble` and commands, exits.  The default preamble gives one
  // level of temporaries under a frame line, unpadded descriptions and no
  // process line: the texts these tests compare.
  StackRun session(int processes, const std::string &commands,
                   const std::string &preamble = "LEVEL 1\nOMIT OOPS\nSET STACKPAD 0\n") {
    VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--processes", std::to_string(processes)});
    EXPECT_TRUE(peer.started());
    VtRunResult r = run({"-q"}, LoginLines(peer) + preamble + commands + "EXIT\n");
    EXPECT_EQ(peer.wait(), 0) << peer.err();
    return {r.out, peer.err()};
  }
};

// The frame levels of the frame lines in text, "*" before the marked one.
std::string levels(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    bool marked = line.rfind("==> ", 0) == 0;
    if (marked) line = line.substr(4);
    size_t sp = line.find(' ');
    if (sp == std::string::npos || sp == 0) continue;
    bool digits = true;
    for (size_t i = 0; i < sp; ++i) digits = digits && std::isdigit((unsigned char)line[i]);
    if (!digits || line.find(" >> level") == std::string::npos) continue;
    out += (out.empty() ? "" : " ") + std::string(marked ? "*" : "") + line.substr(0, sp);
  }
  return out;
}

TEST_F(VantorStack, WindowsOverATenFrameStack) {
  struct Case {
    const char *command;
    const char *frames;   // the frame lines it shows
    const char *message;  // a text it must show, or ""
  };
  const Case cases[] = {
      {"THREAD 0", "1", "Thread 0 TwProcess "},
      {"FRAME 5", "5", "    receiver 500\n    count 5\n    name nil\n(skipped 1 temps)\n"},
      {"WHERE -2", "3 4 *5", ""},
      {"WHERE +-2", "3 4 *5 6", ""},
      {"WHERE +2", "*5 6", ""},
      {"WHERE 3", "*5 6 7", ""},
      {"WHERE", "1 2 3 4 *5 6 7 8 9 10", ""},
      {"WHERE -", "1 2 3 4 *5 6", ""},
      {"STK 2", "*5 6", ""},
      {"UP 5", "10", ""},
      {"UP", "", "frame is beyond end of stack\n"},
      {"STACK SCOPE", "10", ""},
      {"DOWN 3", "7", ""},
      {"FRAME 11", "", "frame is beyond end of stack\n"},
      {"FRAME 0", "", "frame is beyond end of stack\n"},
      {"STACK UP", "8", "8 Demo >> level8 @9 line 11\n"},
      {"STACK DOWN", "7", ""},
      {"STACK SCOPE 0", "", "frame number must be > 0\n"},
      {"STACK SCOPE 11", "", "frame is beyond end of stack\n"},
      {"STACK SCOPE 3", "3", "3 Other >> level3 @4 line 6\n"},
      {"FRAME", "3", "    self 7\n    receiver 300\n"},
      {"WHERE Demo", "*2 4 6 8 10", ""},
      {"STACK SCOPE", "2", ""},
      {"WHERE +level1", "*10", ""},
      {"WHERE -level", "*1 2 3 4 5 6 7 8 9 10", ""},
      {"WHERE +++1", "", "too many + or - chars in argument\n"},
      {"STACK S", "", "error: option could be any of\n  SAVE\n  SCOPE\n"},
      {"STACK BOGUS", "", "The modifier for the STACK command is illegal.\n"},
  };
  std::string commands;
  for (const Case &c : cases) commands += std::string(c.command) + "\n";
  StackRun r = session(2, commands);
  std::map<std::string, int> seen;
  for (const Case &c : cases) {
    const std::string text = After(r.out, c.command, ++seen[c.command]);
    EXPECT_EQ(levels(text), c.frames) << c.command << "\n" << text;
    EXPECT_TRUE(Has(text, c.message)) << c.command << "\n" << text;
  }
}

TEST_F(VantorStack, TemporariesShownHiddenReadAndChanged) {
  StackRun r = session(1,
                       "TEMPORARY\nTHREADS\nTHREAD 0\nTEMPORARY\nTEMPORARY t3\nTEMPORARY 2\n"
                       "TEMPORARY zz\nTEMPORARY 14\nTEMPORARY 1 5\nTEMPORARY 0 5\n"
                       "TEMPORARY t3 42\nTEMPORARY t3\nDISPLAY STACKTEMPS\nTEMPORARY\n"
                       "FRAME 2\nTEMPORARY count 7\n");
  EXPECT_EQ(After(r.out, "TEMPORARY"), "Stack is not active\n");
  std::string all;
  for (int t = 1; t <= 12; ++t) {
    all += "    t" + std::to_string(t) + " " + std::to_string(t) + "\n";
  }
  // Standard input is not a terminal: one temporary a line.
  EXPECT_EQ(After(r.out, "TEMPORARY", 2), all + "(skipped 1 temps)\n");
  EXPECT_EQ(After(r.out, "TEMPORARY t3"), "3\n");
  EXPECT_EQ(After(r.out, "TEMPORARY 2"), "2\n");
  EXPECT_EQ(After(r.out, "TEMPORARY zz"), "Variable does not exist in current frame.\n");
  EXPECT_EQ(After(r.out, "TEMPORARY 14"), "Variable does not exist in current frame.\n");
  EXPECT_EQ(After(r.out, "TEMPORARY 1 5"), "must specify a temp by name to change it\n");
  EXPECT_EQ(After(r.out, "TEMPORARY 0 5"), "cannot modify receiver\n");
  EXPECT_EQ(After(r.out, "TEMPORARY t3", 2), "42\n");
  std::string withHidden = all;
  withHidden.replace(withHidden.find("    t3 3\n"), 9, "    t3 42\n");
  EXPECT_EQ(After(r.out, "TEMPORARY", 3), withHidden + "    .hidden 99\n");
  EXPECT_TRUE(Has(r.peer, "process: put 1 t3 42\n")) << r.peer;
  EXPECT_TRUE(Has(r.peer, "process: put 2 count 7\n")) << r.peer;
}

// Values in frames are shown by the object display at the LEVEL the frame
// display uses (one less in WHERE's short form): Strings with their
// newlines written "\n", objects with their components only in the full
// form; TEMPORARY n shows one value as a result is shown.
TEST_F(VantorStack, FrameValuesShowThroughTheObjectDisplay) {
  StackRun r = session(1,
                       "THREADS\nTHREAD 0\nTEMPORARY t2 lines\nTEMPORARY t3 pt\nWHERE 1\nFRAME\n"
                       "TEMPORARY t3\n");
  const std::string shortForm = After(r.out, "WHERE 1");
  EXPECT_TRUE(Has(shortForm, "    t2 one\\ntwo.three\n    t3 a Point\n    t4 4\n")) << shortForm;
  const std::string full = After(r.out, "FRAME");
  EXPECT_TRUE(
      Has(full, "    t3 a Point\n  x                   3\n  y                   4\n    t4 4\n"))
      << full;
  EXPECT_EQ(After(r.out, "TEMPORARY t3"),
            "a Point\n  x                   3\n  y                   4\n");
}

TEST_F(VantorStack, ThreadsSelectAndClearSlots) {
  StackRun r = session(3,
                       "THREAD\nTHREADS\nTHREAD 1\nTHREADS\nTHREADS CL\nTHREAD 1 XYZ\n"
                       "THREAD 7\nALLSTACKS\nTHREAD\nTHREAD 2 clear\nSTACK ALL\n"
                       "THREADS clear\nSTACK ALL\nWHERE\n");
  EXPECT_TRUE(Has(After(r.out, "THREAD"), "thread list stale, refetching\n")) << r.out;
  EXPECT_TRUE(Has(After(r.out, "THREAD"), "no stack selected\n")) << r.out;
  const std::string list = After(r.out, "THREADS");
  EXPECT_TRUE(Has(list, "   0: ")) << list;
  EXPECT_TRUE(Has(list, " suspended  aTwProcess1 \n")) << list;
  EXPECT_TRUE(Has(list, "   2: ")) << list;
  EXPECT_TRUE(Has(After(r.out, "THREAD 1"), "Thread 1 TwProcess ")) << r.out;
  // The selected stack stays in its slot and is marked.
  const std::string list2 = After(r.out, "THREADS", 2);
  EXPECT_TRUE(Has(list2, "=> 1: ")) << list2;
  EXPECT_TRUE(Has(list2, "(vantor current) aTwProcess2 \n")) << list2;
  EXPECT_EQ(After(r.out, "THREADS CL"), "valid option to THREADS is  CLEAR\n");
  EXPECT_EQ(After(r.out, "THREAD 1 XYZ"), "valid option to THREAD <n> is CLEAR \n");
  EXPECT_EQ(After(r.out, "THREAD 7"), "stack number must be >= 0 and <= 2 \n");
  const std::string every = After(r.out, "ALLSTACKS");
  EXPECT_TRUE(Has(every, "Thread 0 TwProcess ")) << every;
  EXPECT_TRUE(Has(every, "\n\nThread 2 TwProcess ")) << every;
  EXPECT_EQ(levels(every), "*1 2 3 4 5 6 7 8 9 10 *1 2 3 4 5 6 7 8 9 10 *1 2 3 4 5 6 7 8 9 10");
  // ALLSTACKS leaves the stack selected before it selected.
  EXPECT_TRUE(Has(After(r.out, "THREAD", 2), "Thread 1 TwProcess ")) << r.out;
  const std::string saved = After(r.out, "STACK ALL");
  EXPECT_TRUE(Has(saved, " 0:  1 Other >> level1 @2 line 4\n")) << saved;
  EXPECT_TRUE(Has(saved, "*1:  1 Other >> level1")) << saved;
  EXPECT_FALSE(Has(saved, " 2:  ")) << saved;
  EXPECT_EQ(After(r.out, "STACK ALL", 2), "There are no saved stacks.\n");
  EXPECT_EQ(After(r.out, "WHERE"), "Stack is not active\n");
}

TEST_F(VantorStack, StackSubcommandsKeepChangeAndReleaseSlots) {
  StackRun r = session(3,
                       "STACK SET\nSTACK SET 'abc'\nTHREADS\nSTACK CHANGE 2\nSTACK ALL\n"
                       "STACK TERMINATE\nSTACK ALL\nSTACK DELETE 0\nSTACK DELETE 9\n"
                       "STACK ALL\nTHREAD 1\nSTACK SAVE\nSTACK NOSAVE\nSTACK DELETE ALL\n"
                       "STACK ALL\n");
  EXPECT_EQ(After(r.out, "STACK SET"), "missing TwProcess argument\n");
  EXPECT_EQ(After(r.out, "STACK SET 'abc'"), "Argument is not a TwProcess\n");
  EXPECT_TRUE(Has(After(r.out, "STACK CHANGE 2"), "Thread 2 TwProcess ")) << r.out;
  const std::string all = After(r.out, "STACK ALL");
  EXPECT_TRUE(Has(all, " 0:  1 ") && Has(all, " 1:  1 ") && Has(all, "*2:  1 ")) << all;
  const std::string afterTerminate = After(r.out, "STACK ALL", 2);
  EXPECT_FALSE(Has(afterTerminate, "2:  ")) << afterTerminate;
  EXPECT_EQ(After(r.out, "STACK DELETE 9"), "stack number must be >= 0 and <= 2 \n");
  EXPECT_EQ(After(r.out, "STACK ALL", 3), " 1:  1 Other >> level1 @2 line 4\n");
  EXPECT_EQ(After(r.out, "STACK SAVE"), "");
  EXPECT_EQ(After(r.out, "STACK ALL", 4), "There are no saved stacks.\n");
}

TEST_F(VantorStack, AnErrorLeavesAStackToWalk) {
  StackRun r = session(0, "RUN\nerror 2010\n%\nWHERE 2\nSTACK TRIM\nUP\nSTACK TRIM\nWHERE 2\n");
  EXPECT_EQ(levels(After(r.out, "WHERE 2")), "*1 2") << r.out;
  EXPECT_EQ(After(r.out, "UP"),
            "2 Demo >> level2 @3 line 5\n    receiver 200\n"
            "    count 2\n    name nil\n(skipped 1 temps)\n")
      << r.out;
  // Trimmed to level 2: the old level 2 is now the newest frame.
  EXPECT_EQ(After(r.out, "STACK TRIM", 2), "1 Demo >> level2 @3 line 5\n") << r.out;
  EXPECT_TRUE(Has(r.peer, "process: trim 1\nprocess: trim 2\n")) << r.peer;
}

// The stack display reads the tool's LEVEL, OOPS and STACKPAD: at their
// start values (0, on, 45) WHERE's short form shows no temporaries, the
// descriptions are padded to 45 and a whole stack ends with its process.
TEST_F(VantorStack, StackDisplayReadsTheToolSettings) {
  StackRun r = session(1,
                       "THREADS\nTHREAD 0\nWHERE 1\nSTACK 1\nSTACK\nLEVEL 1\nWHERE 2\n"
                       "SET STACKPAD 0\nOMIT OOPS\nSTK\n",
                       "");
  const std::string padded = "1 Other >> level1" + std::string(30, ' ') + " ";
  const std::string where = After(r.out, "WHERE 1");
  EXPECT_TRUE(Has(where, padded)) << where;
  EXPECT_FALSE(Has(where, "receiver")) << where;
  EXPECT_TRUE(Has(After(r.out, "STACK 1"), "    t1 1")) << r.out;
  const std::string whole = After(r.out, "STACK");
  EXPECT_TRUE(Has(whole, "  [TwProcess ")) << whole;
  EXPECT_TRUE(Has(whole, "    t1 1")) << whole;
  // LEVEL 1: the short form shows the temporaries.
  EXPECT_TRUE(Has(After(r.out, "WHERE 2"), "    t1 1")) << r.out;
  const std::string plain = After(r.out, "STK");
  EXPECT_TRUE(Has(plain, "1 Other >> level1 ")) << plain;
  EXPECT_FALSE(Has(plain, "level1   ")) << plain;
  EXPECT_FALSE(Has(plain, "[TwProcess ")) << plain;
}

// On a terminal more than eight visible temporaries share lines (";   "
// between them); SINGLECOLUMN puts one on a line.  STACKWAITFORDEBUG waits
// until Ctrl-C ends it like any command.
TEST_F(VantorStack, TerminalLayoutAndWaitingForADebugger) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--processes", "1"});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send(LoginLines(peer) + "THREADS\nTHREAD 0\nREMARK ready\n");
  ASSERT_TRUE(tty.expect("REMARK ready")) << tty.output();
  // THREAD 0 showed the frame with its receiver first; TEMPORARY shows the
  // temporaries alone.
  tty.send("TEMPORARY\n");
  ASSERT_TRUE(tty.expect("    t1 1;   t2 2;   t3 3;   ")) << tty.output();
  tty.send("SET SINGLECOLUMN ON\nTEMPORARY\n");
  ASSERT_TRUE(tty.expect("    t12 12")) << tty.output();
  tty.send("STACKWAITFORDEBUG\n");
  ASSERT_TRUE(tty.expect("Waiting for a C debugger to attach")) << tty.output();
  ASSERT_TRUE(tty.expect("Waiting for a C debugger to attach")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

}  // namespace
