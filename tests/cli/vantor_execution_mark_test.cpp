// A Ctrl-C typed while vantor waits on the session process: during an
// execution the soft break comes back through the call, so the result the
// session answers with is shown; during a call that is no marked execution
// the interrupt stays pending and stops the display of that result.  The
// stand-in runs "long" (and the sends "long" and describe to 77) until the
// break arrives, then answers 99.
#include <unistd.h>

#include "vantor_peer_fixture.h"

namespace {

class VantorExecutionMark : public VantorPeerTest {
 protected:
  // The stand-in writes the mark when the long call arrived: the client is
  // then inside the call.
  bool longCallArrived() const {
    if (!VtFileAppears(path("long.mark"))) return false;
    unlink(path("long.mark").c_str());
    return true;
  }

  // Once the long call has arrived and vantor waits in it, types Ctrl-C and
  // answers what was shown from the soft break's message to the next prompt
  // (empty when a step failed: the caller's expectations then fail too).
  std::string softBreakOutput(VtTty &tty) const {
    EXPECT_TRUE(longCallArrived()) << tty.output();
    EXPECT_TRUE(tty.waitUntilReading()) << tty.output();
    tty.send("\x03");
    if (!tty.expect("[Sending soft break]")) {
      ADD_FAILURE() << tty.output();
      return "";
    }
    const size_t from = tty.output().rfind("[Sending soft break]");
    EXPECT_TRUE(tty.expect("> ")) << tty.output();
    return tty.output().substr(from);
  }
};

TEST_F(VantorExecutionMark, SoftBreakDuringACallShowsTheAnswerOnlyOfAnExecution) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1, "VantorR", 0x230, {"--breaks", "answer", "--mark", path("long.mark")});
  ASSERT_TRUE(peer.started());
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(peer));
  ASSERT_TRUE(tty.expect("> ")) << tty.output();
  struct Case {
    const char *name;
    const char *command;
    const char *shown;  // the answer's display; null: nothing is shown
  };
  const Case cases[] = {
      {"RUN executes", "RUN\nlong\n%\n", "\n99"},
      {"PRINTIT executes", "PRINTIT\nlong\n%\n", "\n99"},
      {"SEND executes", "SEND 3 long\n", "\n99"},
      {"INSPECT executes describe", "INSPECT 77\n", "   99"},
      // DOIT is no marked execution: the interrupt is honoured by the
      // display instead.
      {"DOIT keeps the interrupt", "DOIT\nlong\n%\n", nullptr},
      // A marked execution after an unmarked one: nothing was left behind.
      {"RUN again", "RUN\nlong\n%\n", "\n99"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tty.send(c.command);
    const std::string after = softBreakOutput(tty);
    ASSERT_FALSE(after.empty());
    if (c.shown != nullptr) {
      EXPECT_TRUE(Has(after, c.shown)) << after;
    } else {
      EXPECT_FALSE(Has(after, "99")) << after;
    }
    EXPECT_FALSE(Has(after, "[Sending hard break]")) << after;
  }
  tty.send("RUN\n3 + 4\n%\nEXIT 0\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_TRUE(Has(tty.output(), "\n7")) << "the session goes on\n" << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
}

// The same for the executions of the code and stack commands: a report
// (the stand-in runs "STRINGS long" until the break), the execution of
// EDIT LAST, a step over the bottom frame and a continue with -1, each
// answered 99 after the break.
TEST_F(VantorExecutionMark, SoftBreakDuringReportEditStepAndContinueShowsTheAnswer) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtStandIn peer(dir_, 1, "VantorR", 0x230,
                 {"--code", "plain,mark=" + path("long.mark"), "--processes", "1", "--breaks",
                  "answer", "--mark", path("long.mark")});
  ASSERT_TRUE(peer.started());
  file("ed_same.sh", "exit 0\n");
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(LoginLines(peer) + "SET EDITORNAME: 'sh " + path("ed_same.sh") + "'\n");
  ASSERT_TRUE(tty.expect("successful login")) << tty.output();
  ASSERT_TRUE(tty.expect("> ")) << tty.output();
  const std::string error = "RUN\nerror 2010\n%\n";
  struct Case {
    const char *name;
    std::string before;  // answered before the command, its output not read
    const char *command;
    const char *ask;  // a question the command asks first, answered yes
    const char *shown;
  };
  const Case cases[] = {
      {"a report", "", "STRINGS long\n", nullptr, "\n99"},
      {"RUN, for EDIT LAST", "", "RUN\nlong\n%\n", nullptr, "\n99"},
      {"EDIT LAST executes the last text", "", "EDIT LAST\n",
       "Do you want to execute your changes? ", "\n99"},
      {"STEP over the bottom frame", error + "FRAME 10\n", "STEP\n", nullptr, "\n99"},
      {"CONTINUE", error + "STACK SCOPE\n", "CONTINUE -1\n", nullptr, "\n99"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tty.send(c.before + c.command);
    if (c.ask != nullptr) {
      ASSERT_TRUE(tty.expect(c.ask)) << tty.output();
      tty.send("y\n");
    }
    const std::string after = softBreakOutput(tty);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(Has(after, c.shown)) << after;
    EXPECT_FALSE(Has(after, "[Sending hard break]")) << after;
  }
  tty.send("RUN\n3 + 4\n%\nEXIT 0\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
  EXPECT_TRUE(Has(tty.output(), "\n7")) << "the session goes on\n" << tty.output();
  EXPECT_EQ(peer.wait(), 0) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "code: long report\n")) << peer.err();
  EXPECT_TRUE(Has(peer.err(), "process: step running\nprocess: continue running\n")) << peer.err();
}

}  // namespace
