// Keyboard interrupts of the real vantor program: Ctrl-C typed on a
// pseudo-terminal during a long execution (soft break, hard break, giving
// up on a session that ignores both), SIGINTs while it reads an idle pipe,
// EXIT inside an IFERR replay, VANTORWAITFORDEBUG and a login that is
// suspended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "common/peer_wait.h"
#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

// vantor built with ThreadSanitizer runs its SIGINT handler only when the
// blocked thread next enters a function the sanitizer intercepts; a read
// of a pipe inside the C library never does, so no interrupt is counted.
#if defined(__SANITIZE_THREAD__)
#define VT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VT_TSAN 1
#endif
#endif

namespace {

class VantorInterrupt : public VantorTest {
 protected:
  std::string settings(const VtStandIn &peer) const {
    return "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
           peer.serviceNrs() + "\n";
  }
  // Waits until the stand-in has the long execution and the client waits in
  // the call for its answer: the stand-in may have the command before the
  // client has let go of its transport lock, and a break that finds the lock
  // held is dropped (as a break while a command is being sent may be).  The
  // guards only stop a broken test from hanging.
  bool longExecutionArrived(VtTty &tty) const {
    return VtFileAppears(path("long.mark")) && tty.waitUntilReading();
  }
};

TEST_F(VantorInterrupt, TwoCtrlCsSendASoftThenAHardBreak) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--breaks", "hard", "--mark", path("long.mark")});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(settings(peer) + "LOGIN\nRUN\nlong\n%\n");
  ASSERT_TRUE(longExecutionArrived(tty)) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending soft break]")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending hard break]")) << tty.output();
  ASSERT_TRUE(tty.expect("6004")) << "the run ends with the break error\n" << tty.output();
  ASSERT_TRUE(tty.expect("> ")) << tty.output();
  tty.send("RUN\n3 + 4\n%\nEXIT 0\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_TRUE(Has(tty.output(), "\n7")) << "the session goes on\n" << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "session: long\nsession: break 5\nsession: break 4\n")) << peer.err();
}

TEST_F(VantorInterrupt, ThirdCtrlCGivesUpOnASessionThatIgnoresBreaks) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  auto peer = std::make_unique<VtStandIn>(
      dir_, 1, "VantorR", 0x230,
      std::vector<std::string>{"--breaks", "ignore", "--mark", path("long.mark")});
  ASSERT_TRUE(peer->started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(settings(*peer) + "LOGIN\nRUN\nlong\n%\n");
  ASSERT_TRUE(longExecutionArrived(tty)) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending soft break]")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[Sending hard break]")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("[ vell not responding to break from vantor]")) << tty.output();
  // The session process goes away; the call returns and the tool ends
  // after a last pause.  Interrupts are off by then: a fourth Ctrl-C at the
  // pause neither ends the tool at once nor panics a second time.
  peer.reset();
  ASSERT_TRUE(tty.expect("[Panic; exiting Vantor]")) << tty.output();
  ASSERT_TRUE(tty.expect("Vantor pausing for About to exit vantor, type <return> to continue"))
      << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.waitUntilReading()) << "the Ctrl-C ended the pause\n" << tty.output();
  tty.send("\n");
  EXPECT_EQ(tty.wait(), 2) << tty.output();
  const std::string &out = tty.output();
  size_t first = out.find("[Panic; exiting Vantor]");
  EXPECT_EQ(out.find("[Panic; exiting Vantor]", first + 1), std::string::npos) << out;
}

// SIGINTs while vantor reads a pipe that stays silent: each is counted,
// none breaks the read, and the third ends the tool.  Signals sent close
// together may arrive as one, so they are sent until the tool ends.
TEST_F(VantorInterrupt, ThirdSigintWhileReadingAnIdlePipePanics) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
#ifdef VT_TSAN
  GTEST_SKIP() << "the sanitizer defers the signal handler of a thread blocked in a pipe read";
#endif
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    setenv("HOME", dir_.c_str(), 1);
    execl(VANTOR_PATH, VANTOR_PATH, "-q", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Once the file that SHELL makes is there, the command loop (and its
  // interrupt handler) runs and the tool waits on the pipe; its output to
  // a pipe is buffered, so the file is the sign.
  const std::string cmd = "SHELL touch ready.mark\n";
  ASSERT_EQ(write(in[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
  ASSERT_TRUE(VtFileAppears(path("ready.mark")));
  char buf[4096];
  std::string errText;
  int raw = 0;
  bool ended = false;
  for (const peer_wait::Deadline guard(60000); !ended && !guard.passed();) {
    kill(pid, SIGINT);
    pollfd p = {err[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n > 0) errText.append(buf, static_cast<size_t>(n));
      if (n == 0) {
        // Standard error is closed: the tool is ending.
        ended = waitpid(pid, &raw, 0) == pid;
        break;
      }
    }
    ended = waitpid(pid, &raw, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  ssize_t n = 0;
  while ((n = read(err[0], buf, sizeof buf)) > 0) errText.append(buf, static_cast<size_t>(n));
  close(in[1]);
  close(out[0]);
  close(err[0]);
  ASSERT_TRUE(ended) << errText;
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << raw;
  EXPECT_TRUE(Has(errText, "\n[Panic; exiting Vantor]\n")) << errText;
}

TEST_F(VantorInterrupt, ExitDuringAnIfErrReplayIsIgnoredOnATerminal) {
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("IFERR 1 EXIT 5\nxyz\n");
  ASSERT_TRUE(
      tty.expect("vantor ignoring EXIT within INPUT or IFERR when interactive, stdin is a tty"))
      << tty.output();
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("EXIT 6\n");
  EXPECT_EQ(tty.wait(), 6);
  // Off a terminal the replayed EXIT ends the tool.
  EXPECT_EQ(run({"-q"}, "IFERR 1 EXIT 5\nxyz\nEXIT 0\n").status, 5);
}

TEST_F(VantorInterrupt, WaitForDebugEndsWithCtrlC) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
#ifdef VT_TSAN
  // The wait sleeps a second at a time.  A SIGINT that lands in the sleep
  // is held by the sanitizer until a call at which it runs held handlers,
  // and the sleep is not one: seen in 6 runs of 57 (eight at once), the ^C
  // echoed, vantor's interrupt thread still waiting on its pipe and the main
  // thread still sleeping.  It runs in the plain and AddressSanitizer trees.
  GTEST_SKIP() << "the sanitizer defers the signal handler of a thread that only sleeps";
#endif
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("VANTORWAITFORDEBUG\n");
  ASSERT_TRUE(tty.expect(" Waiting for debugger to attach, vantor process ")) << tty.output();
  ASSERT_TRUE(tty.expect(" vell process 0")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("WaitForDebug was canceled by ctl-C")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
}

// A Ctrl-C during the retries of a suspended login stops them: the stand-in
// serves three connections, so a fourth attempt would fail otherwise.
TEST_F(VantorInterrupt, CtrlCStopsTheRetriesOfASuspendedLogin) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 3, "VantorR", 0x230, {"--refuse-4053", "3"});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(settings(peer) + "LOGIN\n");
  ASSERT_TRUE(tty.expect("retrying for 20 seconds")) << tty.output();
  tty.send("\x03");
  ASSERT_TRUE(tty.expect("4053")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send("ERRORCOUNT\n");
  ASSERT_TRUE(tty.expect("ERRORCOUNT\r\n1\r\n")) << tty.output();
  tty.send("EXIT 0\n");
  EXPECT_EQ(tty.wait(), 0);
  EXPECT_FALSE(Has(tty.output(), "successful")) << tty.output();
}

}  // namespace

#undef VT_TSAN
