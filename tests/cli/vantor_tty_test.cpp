// vantor on a pseudo-terminal: the prompt, a password typed without echo,
// escaping of what the terminal is shown, and the "Near line" remark.
#include <string>

#include "support/vt_fixture.h"
#include "support/vt_stand_in.h"

namespace {

class VantorTty : public VantorTest {};

TEST_F(VantorTty, PromptAndPasswordWithoutEcho) {
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send("SET PASSWORD:\n");
  ASSERT_TRUE(tty.expect("Tarnwell Password? ")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading());
  tty.send("hunter22\n");
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0);
  EXPECT_FALSE(Has(tty.output(), "hunter22")) << tty.output();
}

// The terminal driver of these tests waits for a text by the clock, not by
// the number of reads: a program that writes line after line (as a display
// that a Ctrl-C has not reached yet on a busy machine) answers each read at
// once, and 1,200 lines take twice the 600 reads that a guard of 600 polls
// of 100 ms would allow.
TEST_F(VantorTty, TheDriverWaitsForATextByTimeWhileTheProgramWrites) {
  // A millisecond between lines, so that each read finds about one; perl
  // (Debian's perl-base, always installed) pauses without starting a
  // process for each line.
  VtRunOptions o;
  o.program = "/usr/bin/perl";
  o.args = {"-e",
            "$| = 1; for my $i (0 .. 1199) { print \"line $i\\n\"; "
            "select(undef, undef, undef, 0.001) } print \"DONE\\n\""};
  VtTty tty(o);
  ASSERT_TRUE(tty.expect("line 0\r\n")) << tty.output();
  EXPECT_TRUE(tty.expect("DONE")) << tty.output().size() << " bytes read";
  EXPECT_EQ(tty.wait(), 0);
  EXPECT_TRUE(Has(tty.output(), "line 1199\r\nDONE")) << tty.output().substr(0, 200);
}

TEST_F(VantorTty, TerminalIsEscapedAndPipeGetsRawBytes) {
  // From files: a terminal would take a typed DEL as an erase.
  file("u.vtr", "\xef\xbb\xbfREMARK smile \xe2\x98\xba\n");
  file("c.vtr",
       "a\x01"
       "b\x7f\n");
  std::string input = "INPUT c.vtr\nINPUT u.vtr\nEXIT\n";
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send(input);
  tty.wait();
  EXPECT_TRUE(Has(tty.output(), "unknown command: a^Ab^?")) << tty.output();
  EXPECT_TRUE(Has(tty.output(), "REMARK smile \\u263a")) << tty.output();

  VtRunResult pipe = run({"-q"}, input);
  EXPECT_TRUE(Has(pipe.out, std::string("unknown command: a\x01"
                                        "b\x7f\n")))
      << pipe.out;
  EXPECT_TRUE(Has(pipe.out, "REMARK smile \xe2\x98\xba\n")) << pipe.out;
  EXPECT_FALSE(Has(pipe.out, "vantor> vantor>")) << "no prompt on a pipe\n" << pipe.out;
}

TEST_F(VantorTty, QuietScriptErrorShowsNearLineOnTheTerminal) {
  file("s.vtr", "REMARK one\nnosuch\nREMARK three\n");
  VtTty tty(opts({"-q", "-S", "s.vtr"}));
  ASSERT_TRUE(tty.expect("Stopping at line 2 of " + path("s.vtr"))) << tty.output();
  ASSERT_TRUE(tty.expect("vantor> ")) << "left at the prompt on a terminal\n" << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 1);
  EXPECT_TRUE(Has(tty.output(), "Near line 2 of file " + path("s.vtr"))) << tty.output();
  EXPECT_FALSE(Has(tty.output(), "REMARK three")) << tty.output();
}

TEST_F(VantorTty, PromptAgainWhenAnInputFileEnds) {
  // The read that meets the file's end goes on at the terminal: the user
  // is asked with a prompt, as after any command.
  file("r.vtr", "REMARK last words\n");
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("INPUT r.vtr\n");
  ASSERT_TRUE(tty.expect("last words")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor> ")) << "no prompt after the file\n" << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0);
}

TEST_F(VantorTty, ExitInsideAnInputFileIsIgnoredOnATerminal) {
  file("e.vtr", "EXIT 4\nREMARK went on\n");
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("INPUT e.vtr\n");
  ASSERT_TRUE(
      tty.expect("vantor ignoring EXIT within INPUT or IFERR when interactive, stdin is a tty"))
      << tty.output();
  ASSERT_TRUE(tty.expect("REMARK went on")) << tty.output();
  tty.send("EXIT 6\n");
  EXPECT_EQ(tty.wait(), 6);
  // Off a terminal the same file ends the tool.
  EXPECT_EQ(run({"-q"}, "INPUT e.vtr\n").status, 4);
}

}  // namespace

namespace {

TEST_F(VantorTty, CtrlCAtThePromptGivesANewPrompt) {
  VT_SKIP_INTERRUPTS_UNDER_EMULATION();
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  ASSERT_TRUE(tty.waitUntilReading());
  tty.send("\x03");
  ASSERT_TRUE(tty.expect(" ^C")) << tty.output();
  ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 0) << tty.output();
}

}  // namespace

namespace {

TEST_F(VantorTty, InitFileOutputOnATerminalIsShownOnlyAfterAnError) {
  file("vantorini.vtr", "REMARK all fine\n");
  {
    VtTty tty(opts({}));
    ASSERT_TRUE(tty.expect("Reading initialization file " + path("vantorini.vtr")));
    ASSERT_TRUE(tty.expect("vantor> ")) << tty.output();
    tty.send("EXIT\n");
    EXPECT_EQ(tty.wait(), 0);
    EXPECT_FALSE(Has(tty.output(), "all fine")) << tty.output();
  }
  file("vantorini.vtr", "REMARK shown now\nnosuch\n");
  VtTty tty(opts({}));
  ASSERT_TRUE(tty.expect("Buffered output from initialization file")) << tty.output();
  ASSERT_TRUE(tty.expect("REMARK shown now")) << tty.output();
  ASSERT_TRUE(tty.expect("unknown command: nosuch")) << tty.output();
  ASSERT_TRUE(tty.expect("End of initialization files")) << tty.output();
  tty.send("EXIT\n");
  EXPECT_EQ(tty.wait(), 1);
}

// A text block is echoed in pieces of at most 1,023 bytes less the tab
// width, one write each: a character cut by a piece's end is escaped as two
// broken halves on the terminal.
TEST_F(VantorTty, ABlockIsEchoedInPiecesThatEndBeforeTheTabWidthFromAKilobyte) {
  struct Case {
    const char *name;
    int tab;
    size_t before;  // bytes ahead of the smiley: the piece ends after its first byte
  };
  const Case cases[] = {{"tab 8", 8, 1014}, {"tab 4", 4, 1018}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VtStandIn peer(dir_, 1);
    ASSERT_TRUE(peer.started());
    const std::string line = std::string(c.before, 'x') + "\xe2\x98\xba";
    file("b.vtr", "FILEFORMAT UTF8\nSET TAB " + std::to_string(c.tab) + "\nRUN\n" + line +
                      "\n%\nREMARK whole \xe2\x98\xba\n");
    VtTty tty(opts({"-q"}));
    ASSERT_TRUE(tty.expect("vantor> "));
    tty.send("SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
             peer.serviceNrs() + "\nLOGIN\nINPUT b.vtr\nEXIT 0\n");
    tty.wait();
    const std::string &out = tty.output();
    EXPECT_TRUE(Has(out, std::string(c.before, 'x') + "\\ue2\\u98\\uba")) << out;
    // The same character whole in one write.
    EXPECT_TRUE(Has(out, "REMARK whole \\u263a")) << out;
    peer.wait();
  }
}

}  // namespace

namespace {

// SET INPUTPAUSEONERROR ON pauses at an error inside an INPUT file (and so
// skips the IFERR replay); the terminal's own setting comes back when the
// file is popped.
TEST_F(VantorTty, InputPauseOnErrorPausesInsideAnInputFileOnly) {
  file("p.vtr", "nosuch\nREMARK after the pause\n");
  VtTty tty(opts({"-q"}));
  ASSERT_TRUE(tty.expect("vantor> "));
  tty.send("SET INPUTPAUSEONERROR ON\nIFERR 1 REMARK replayed\nINPUT p.vtr\n");
  ASSERT_TRUE(tty.expect("unknown command: nosuch")) << tty.output();
  ASSERT_TRUE(tty.expect("Vantor pausing after")) << tty.output();
  ASSERT_TRUE(tty.waitUntilReading()) << tty.output();
  tty.send("\n");
  ASSERT_TRUE(tty.expect("REMARK after the pause")) << tty.output();
  tty.send("nosuch2\n");
  ASSERT_TRUE(tty.expect("unknown command: nosuch2")) << tty.output();
  tty.send("EXIT\n");
  tty.wait();
  const std::string &out = tty.output();
  const size_t first = out.find("Vantor pausing");
  EXPECT_EQ(out.find("Vantor pausing", first + 1), std::string::npos) << out;
  EXPECT_TRUE(Has(out, "Skipping iferr executions")) << out;
  EXPECT_FALSE(Has(out, "exec iferr 1 : REMARK replayed")) << out;
}

}  // namespace
