// Breakpoints, stepping, continuing and disassembly against the stand-in's
// processes and code model: what vantor shows and what the session process
// was asked (its "process:" log); and the sessions made by DEBUGVELL, through
// the test build of vantor whose logins make such sessions.
#include <unistd.h>

#include <cstdlib>

#include "vantor_peer_fixture.h"

namespace vantor_break_step_test {

// What a run printed and what the stand-in it logged in to recorded.
struct DebugRun {
  std::string out;
  std::string peer;  // the stand-in's standard error: its logs
};

class VantorDebug : public VantorPeerTest {
 protected:
  // Starts a stand-in with `options`, logs in to it with `program` (empty:
  // vantor), runs commands and EXIT.  One level of temporaries under a
  // frame line, unpadded descriptions and no process line: the texts these
  // tests compare.
  DebugRun session(const std::vector<std::string> &options, const std::string &commands,
                   const std::string &program = "") {
    VtStandIn peer(dir_, 1, "VantorR", 0x230, options);
    EXPECT_TRUE(peer.started());
    VtRunOptions o = opts(
        {"-q"}, LoginLines(peer) + "LEVEL 1\nOMIT OOPS\nSET STACKPAD 0\n" + commands + "EXIT\n");
    o.program = program;
    // The test build links the layers statically, so it cannot find the TLS
    // library beside a client library as vantor does: it is told where the
    // build put it, unless the caller chose a place.
    if (!program.empty() && std::getenv("TARNWELL_LIB") == nullptr) {
      o.env.emplace_back("TARNWELL_LIB", TW_TEST_LIB_DIR);
    }
    VtRunResult r = VtRun(o);
    // Without a login the stand-in waits for its connection for ever: the
    // test fails here instead, and the stand-in is killed as it goes.
    if (!Has(r.out, "vantor 1> ")) {
      ADD_FAILURE() << "vantor did not log in:\n" << r.out << r.err;
      return {r.out, ""};
    }
    EXPECT_EQ(peer.wait(), 0) << peer.err();
    return {r.out, peer.err()};
  }
  // The same with the test build whose logins count as made by DEBUGVELL.
  DebugRun attached(const std::vector<std::string> &options, const std::string &commands) {
    return session(options, commands, VANTOR_DEBUGVELL_PATH);
  }
};

// What command printed: the text after the n-th echo of it at session 1's
// prompt (at the prompt without a session when there is none) up to the
// next prompt.
std::string after(const std::string &out, const std::string &command, int nth = 1) {
  for (const char *prompt : {"vantor 1> ", "vantor> "}) {
    const std::string echo = prompt + command + "\n";
    size_t at = std::string::npos, from = 0;
    for (int i = 0; i < nth; ++i) {
      at = out.find(echo, from);
      if (at == std::string::npos) break;
      from = at + echo.size();
    }
    if (at == std::string::npos) continue;
    at += echo.size();
    const size_t end = std::min(out.find("vantor 1> ", at), out.find("vantor> ", at));
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return "<no " + command + ">";
}

// The stand-in's lines that begin with `tag` (without it), in order.
std::string logOf(const std::string &err, const std::string &tag = "process: ") {
  std::string out;
  size_t at = 0;
  while ((at = err.find(tag, at)) != std::string::npos) {
    if (at > 0 && err[at - 1] != '\n') {
      at += tag.size();
      continue;
    }
    size_t end = err.find('\n', at);
    out += err.substr(at + tag.size(), end - at - tag.size()) + "\n";
    at = end;
  }
  return out;
}

// The session-state values a session made by DEBUGVELL was told, in order
// (nil shown as @20).
std::string sessionStates(const std::string &err) {
  std::string out;
  const std::string tag = "perform __sessionStateAt:put: 26 ";
  for (size_t at = 0; (at = err.find(tag, at)) != std::string::npos; at += tag.size()) {
    out += (out.empty() ? "" : " ") +
           err.substr(at + tag.size(), err.find('\n', at) - at - tag.size());
  }
  return out;
}

TEST_F(VantorDebug, BreakFormsSendTheirRequests) {
  DebugRun r = session(
      {"--code", "plain", "--processes", "2"},
      "BREAK ^ >> name\nBREAK Nonesuch >> name\nBREAK Animal class new >> x\n"
      "BREAK @3\nBREAK @0\nBREAK @70000\nBREAK METHOD Animal name\n"
      "BREAK METHOD Animal name @3\nBREAK METHOD Animal name 3\nBREAK CLASSMETHOD Animal new\n"
      "BREAK METHOD Animal zork\nBREAK Animal >> cafe @2\nBREAK Animal class >> new\n"
      "BREAK METHOD 'abc' name\nBREAK LIST\nBREAK DISABLE 2\nBREAK DELETE 99\nBREAK ENABLE 99\n"
      "BREAK LIST\nBREAK ENABLE ALL\nBREAK DELETE 1\nBREAK DELETE ALL\nBREAK LIST\nBREAK FOO\n"
      "THREADS\nTHREAD 0\nFRAME 2\nBREAK @4\nBREAK @60\nTHREAD 1\nFRAME 3\nBREAK @5\n"
      "BREAK @6\n");
  // Refused references send nothing (the peer's log below).
  EXPECT_EQ(after(r.out, "BREAK ^ >> name"), "The current class is not set.\n");
  EXPECT_EQ(after(r.out, "BREAK Nonesuch >> name"), "Could not find an object named Nonesuch\n");
  EXPECT_EQ(after(r.out, "BREAK Animal class new >> x"),
            "expected '>>' or 'class >>' after class name \n");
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
  EXPECT_EQ(logOf(r.peer),
            "break name @1 env 0\nbreak name @3 env 0\nbreak new @1 env 0\n"
            "break zork @1 env 0\nbreak cafe @2 env 0\nbreak new @1 env 0\n"
            "_disableBreakNumber: 2\n_deleteBreakNumber: 99\n_enableBreakNumber: 99\n"
            "_enableAllBreaks\n_deleteBreakNumber: 1\n_deleteAllBreaks\n"
            "break method @4 level 0\nbreak method @60 level 0\nbreak method @5 level 0\n"
            "break method @6 level 0\n");
}

TEST_F(VantorDebug, StepContinueAndDisassemble) {
  const std::string error = "RUN\nerror 2010\n%\n";
  DebugRun r = session({"--processes", "1"},
                       "STEP\nDISASSEM\nDISASSEM FOO\nDISASSEM METHOD: name\n" + error +
                           "STEP FOO\nFRAME 3\nSTEP\nSTEP\n" + error + "FRAME 2\nSTEP INTO\n" +
                           error + "FRAME 4\nSTEP THRU\n" + error + "STEP OVER\n" + error +
                           "NBSTEP\nNBRESULT\n" + error + "STACK SCOPE\nCONTINUE\n" + error +
                           "STACK SCOPE\nCONTINUE 7\nTHREADS\nTHREAD 0\nCONTINUE\n"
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
  EXPECT_EQ(logOf(r.peer),
            "step 3 through 0\nstep 0 through 0\nstep 4 through 1\nstep 1 through 0\n"
            "step 1 through 0\ncontinue none flags 1\ncontinue 7 flags 1\n"
            "disassemble method\n");
}

TEST_F(VantorDebug, FrameRestoresItsSettingsAlsoWhenItFails) {
  DebugRun r = session({"--processes", "1"}, "THREADS\nTHREAD 0\nFR_CLS 1\nFR_CLS 99\nFRAME 1\n");
  // With CLASSOOPS the frame line ends with its method's id, and values show
  // as the object display shows them then.
  const std::string classOops = after(r.out, "FR_CLS 1");
  EXPECT_TRUE(Has(classOops, "1 Other >> level1 @2 line 4   [methId ")) << classOops;
  EXPECT_TRUE(Has(classOops, "    t12 12 == 0xc\n")) << classOops;
  EXPECT_TRUE(Has(classOops, "    _VC 55 == 0x37\n")) << classOops;
  EXPECT_EQ(after(r.out, "FR_CLS 99"), "frame is beyond end of stack\n");
  EXPECT_FALSE(Has(after(r.out, "FRAME 1"), "_VC")) << r.out;
  EXPECT_FALSE(Has(after(r.out, "FRAME 1"), "methId")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "FRAME 1"), "    t12 12\n")) << r.out;
}

// LIST and LISTW list the selected frame's method around its step point
// (LISTW within the list window), LIST STEP marks that step; before any
// stack is selected there is nothing to list.
TEST_F(VantorDebug, ListShowsTheSelectedFrame) {
  DebugRun r = session({"--processes", "1"},
                       "LIST\nTHREADS\nTHREAD 0\nFRAME 4\nLIST\nSET LISTWINDOW 3\nLISTW\n"
                       "LIST STEP\nDOWN\nLIST\n");
  EXPECT_TRUE(Has(after(r.out, "LIST"), "Stack is not active\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST", 2), "steps at 5 window 0\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LISTW"), "steps at 5 window 3\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST STEP"), "steps at 5\nDemo >> level4\n")) << r.out;
  EXPECT_TRUE(Has(after(r.out, "LIST", 3), "steps at 4 window 0\nOther >> level3\n")) << r.out;
}

// A session made by DEBUGVELL refuses what would act on the process being
// debugged, keeps its saved stacks, and tells the session process what
// comes next before a step (2) and a continue (2) and at DETACH (1).
TEST_F(VantorDebug, AttachedSessionRefusesStepsAndDetaches) {
  file("nb.vtr", "NBRUN\n3 + 4\n%\nREMARK after the block\n");
  const std::string error = "RUN\nerror 2010\n%\n";
  DebugRun r = attached({"--processes", "1"},
                        "SHELL EXIT 3\nLOGIN\nNBSTEP\nSTACKWAITFORDEBUG\nEXPECTVALUE 3\n"
                        "INPUT nb.vtr\n" +
                            error +
                            "STACK TRIM\nSTACK NOSAVE\nSTACK TERMINATE\nSTACK DELETE ALL\n"
                            "STACK SCOPE\nSTEP\n" +
                            error + "STACK SCOPE\nCONTINUE\nDETACH\nWHERE\n");
  for (const char *refused : {"SHELL", "LOGIN", "NBSTEP", "STACKWAITFORDEBUG", "EXPECTVALUE"}) {
    const std::string command = refused;
    const std::string typed = command == "SHELL"         ? "SHELL EXIT 3"
                              : command == "EXPECTVALUE" ? "EXPECTVALUE 3"
                                                         : command;
    // The command's own text goes with it: nothing of it runs.
    EXPECT_EQ(after(r.out, typed), command + "  is not allowed in session created by DEBUGVELL\n")
        << r.out;
  }
  EXPECT_TRUE(Has(r.out, "NBRUN  is not allowed in session created by DEBUGVELL\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "3 + 4\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "REMARK after the block\n")) << r.out;
  EXPECT_EQ(after(r.out, "STACK TRIM"), "TRIM not allowed in session from DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "STACK NOSAVE"), "NOSAVE not allowed in session from DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "STACK TERMINATE"), "TERMINATE not allowed in session from DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "STACK DELETE ALL"), "DELETE not allowed in session from DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "STEP"), "1\n");
  EXPECT_EQ(after(r.out, "CONTINUE"), "Continuing execution, staying attached\n42\n");
  EXPECT_EQ(after(r.out, "DETACH"), "Logging out\n");
  EXPECT_EQ(after(r.out, "WHERE"), "WHERE can't be used prior to logging in.\n");
  EXPECT_EQ(sessionStates(r.peer), "2 2 1");
  EXPECT_EQ(logOf(r.peer), "step 1 through 0\ncontinue none flags 1\n_deleteAllBreaks\n");
  // No execution reached the session process but the two errors.
  EXPECT_TRUE(Has(r.peer, "\nexecutions: 1/0 1/0\n")) << r.peer;
}

// Every way an attachment ends: what the command shows, the session-state
// values sent, and that the session is gone afterwards.
TEST_F(VantorDebug, AttachmentEndsByResumeKillLogoutOrExit) {
  const std::vector<std::string> model = {"--processes", "1"};
  struct Case {
    const char *command;
    std::vector<std::string> peer;  // stand-in options
    const char *shows;
    const char *states;
    const char *log;  // the process model's log
  };
  const Case cases[] = {
      {"RESUME", model, "Logging out\n", "@20", "_deleteAllBreaks\n"},
      {"LOGOUT", model, "Logging out\n", "1", "_deleteAllBreaks\n"},
      {"EXIT", model, "Logging out\n", "1", "_deleteAllBreaks\n"},
      // The session process ends with 4052, as expected: nothing more to say.
      {"KILL", model, "Killing vell\n", "3", "kill -TERM\n"},
      // One that does not know the kill text answers something else.
      {"KILL",
       {},
       "Killing vell\nWarning, expected error 4052 from kill -TERM, got:\n"
       "ERROR 2010 anError, a MessageNotUnderstood occurred (error 2010)\n",
       "3",
       ""},
  };
  for (const Case &c : cases) {
    const std::string command = c.command;
    DebugRun r = attached(c.peer, command == "EXIT" ? "" : command + "\nWHERE\n");
    EXPECT_EQ(after(r.out, command), c.shows) << command << "\n" << r.out;
    if (command != "EXIT") {
      EXPECT_EQ(after(r.out, "WHERE"), "WHERE can't be used prior to logging in.\n") << command;
    }
    EXPECT_EQ(sessionStates(r.peer), c.states) << command;
    EXPECT_EQ(logOf(r.peer), c.log) << command;
  }
}

// Outside sessions made by DEBUGVELL the three commands are refused, and
// their text is dropped with them.
TEST_F(VantorDebug, DetachResumeKillOnlyInAttachedSessions) {
  DebugRun r = session({"--processes", "1"}, "DETACH\nRESUME now\nKILL EXIT 3\nWHERE\n");
  EXPECT_EQ(after(r.out, "DETACH"), "DETACH  is only allowed in a session created by DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "RESUME now"),
            "RESUME  is only allowed in a session created by DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "KILL EXIT 3"),
            "KILL  is only allowed in a session created by DEBUGVELL\n");
  EXPECT_EQ(after(r.out, "WHERE"), "Stack is not active\n");
  EXPECT_EQ(sessionStates(r.peer), "");
}

// A continued process runs in the session process: Ctrl-C during it sends
// the session a soft, then a hard break (which ends it with 6004), and the
// tool goes on.
TEST_F(VantorDebug, CtrlCBreaksAContinuedProcess) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1, "VantorR", 0x230,
                 {"--processes", "1", "--breaks", "hard", "--mark", path("continue.mark")});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send(LoginLines(peer) + "RUN\nerror 2010\n%\nSTACK SCOPE\nCONTINUE -1\n");
  ASSERT_TRUE(VtFileAppears(path("continue.mark"))) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending soft break]")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending hard break]")) << tty.output();
  ASSERT_TRUE(tty.expect("6004")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor 1> ")) << tty.output();
  tty.send("RUN\n3 + 4\n%\n");
  ASSERT_TRUE(tty.expect("\n7")) << "the tool goes on\n" << tty.output();
  tty.send("EXIT 0\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "process: continue running\n")) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "session: break 5\nsession: break 4\n")) << peer.err();
}

}  // namespace vantor_break_step_test
