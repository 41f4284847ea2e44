// Initialization files, -S scripts, INPUT nesting and the reading of lines:
// byte-order marks, comments, carriage returns, long lines, end of input.
#include "support/vt_fixture.h"

namespace {

class VantorInput : public VantorTest {};

// Input that runs out without EXIT ends the tool with status 1, yet the last command before the
// end is still echoed after its prompt.
TEST_F(VantorInput, EndOfStandardInputEndsWithOne) {
  VtRunResult r = run({"-q"}, "TIME\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "vantor> TIME\n")) << r.out;
}

// Each of the three runs uses its own HOME, so what is found depends only on the current directory
// and that HOME.
TEST_F(VantorInput, InitFileFromCurrentThenHomeDirectory) {
  // Home only: read from there.
  std::string home = VtScratchDir();
  VtWriteFile(home + "/vantorini.vtr", "REMARK from home\n");
  // No -q is given, so reading the init file is announced. EXIT with no error counted ends with 0,
  // unlike the 1 for input that simply runs out.
  VtRunOptions o = opts({}, "EXIT\n");
  o.env = {{"HOME", home}};
  VtRunResult r = VtRun(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "Reading initialization file " + home + "/vantorini.vtr\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "REMARK from home")) << r.out;
  // The current directory's file wins over the home one.
  file("vantorini.vtr", "REMARK from here\n");
  // The same options run again, now with vantorini.vtr also in the fixture's directory, which is
  // the run's current directory.
  r = VtRun(o);
  EXPECT_TRUE(Has(r.out, "REMARK from here")) << r.out;
  EXPECT_FALSE(Has(r.out, "REMARK from home")) << r.out;
  // Neither: said unless quiet.
  VtRunOptions empty = opts({}, "EXIT\n");
  // The run starts in the parent of the scratch home and gets a second, empty scratch home, so
  // neither place holds vantorini.vtr. Without -q the absence is reported.
  empty.cwd = home + "/..";
  std::string emptyHome = VtScratchDir();
  empty.env = {{"HOME", emptyHome}};
  VtRunResult none = VtRun(empty);
  VtRemoveDir(home);
  VtRemoveDir(emptyHome);
  EXPECT_TRUE(Has(none.out, "neither vantorini.vtr nor $HOME/vantorini.vtr were found\n"));
}

TEST_F(VantorInput, QuietInitFileOutputIsShownOnlyAfterAnError) {
  file("good.vtr", "REMARK all fine\n");
  file("bad.vtr", "REMARK before\nnosuchcommand\n");
  // With -q, the echo of the file named by -I is held back and thrown away when the file runs
  // cleanly.
  VtRunResult good = run({"-q", "-I", "good.vtr"}, "EXIT\n");
  EXPECT_EQ(good.status, 0);
  EXPECT_FALSE(Has(good.out, "all fine")) << good.out;
  VtRunResult bad = run({"-q", "-I", "bad.vtr"}, "EXIT\n");
  EXPECT_EQ(bad.status, 1) << "the init file's error is counted";
  EXPECT_TRUE(Has(bad.out, "Buffered output from initialization file")) << bad.out;
  EXPECT_TRUE(Has(bad.out, "REMARK before")) << bad.out;
  EXPECT_TRUE(Has(bad.out, "unknown command: nosuchcommand\n")) << bad.out;
  EXPECT_TRUE(Has(bad.out, "End of initialization files\n")) << bad.out;
}

TEST_F(VantorInput, ScriptExitsAtItsEndAndStopsAfterAnError) {
  file("ok.vtr", "TIME\nREMARK done\n");
  // -S runs the script and then exits, so the standard input given here is never read.
  VtRunResult ok = run({"-q", "-S", "ok.vtr"}, "REMARK never read\n");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_FALSE(Has(ok.out, "never read")) << ok.out;

  file("bad.vtr", "TIME\nnosuch\nREMARK not reached\n");
  VtRunResult bad = run({"-q", "-S", "bad.vtr"}, "REMARK never read\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(Has(bad.out, "unknown command: nosuch\n")) << bad.out;
  EXPECT_TRUE(Has(bad.out, "Stopping at line 2 of " + path("bad.vtr") + "\n")) << bad.out;
  EXPECT_FALSE(Has(bad.out, "not reached")) << bad.out;
  EXPECT_FALSE(Has(bad.out, "Near line")) << "no remark off a terminal: " << bad.out;
}

TEST_F(VantorInput, QuietScriptRunsWithoutEchoUntilAnError) {
  file("s.vtr", "REMARK hidden\nnosuch\n");
  VtRunResult r = run({"-q", "-S", "s.vtr"});
  EXPECT_FALSE(Has(r.out, "REMARK hidden")) << r.out;
  EXPECT_TRUE(Has(r.out, "unknown command: nosuch")) << r.out;
}

TEST_F(VantorInput, ShebangScriptRunsAsItsOwnInitFile) {
  file("script", "#!/usr/bin/env vantor\nREMARK in script\nEXIT 5\n");
  // The script's path is the only argument, so vantor reads it as its init file. EXIT 5 sets the
  // status, a script that just ends gives 0, and one with an unknown command gives 1.
  VtRunResult r = run({path("script")});
  EXPECT_EQ(r.status, 5) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Reading vantor script " + path("script") + "\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "REMARK in script")) << r.out;
  file("script2", "#!/usr/bin/env vantor\nREMARK ends here\n");
  EXPECT_EQ(run({path("script2")}).status, 0);
  file("script3", "#!/usr/bin/env vantor\nnosuch\n");
  EXPECT_EQ(run({path("script3")}).status, 1);
}

TEST_F(VantorInput, TwentyNestedInputFilesAndTheTwentyFirstRefused) {
  for (int i = 1; i <= 21; ++i) {
    // f21 has no INPUT line and ends the chain. The INPUT in f20 is the twenty-first push, so it
    // is the one refused.
    std::string next = i < 21 ? "INPUT f" + std::to_string(i + 1) + ".vtr\n" : "";
    file("f" + std::to_string(i) + ".vtr", "REMARK depth " + std::to_string(i) + "\n" + next);
  }
  VtRunResult r = run({"-q"}, "INPUT f1.vtr\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "REMARK depth 20\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "REMARK depth 21")) << r.out;
  EXPECT_TRUE(Has(r.out, "There are too many files pushed - Can't open f21.vtr \n")) << r.out;
  // The refused INPUT is echoed with the deeply nested prompt of the file it was read from.
  EXPECT_TRUE(Has(r.out, "vantor ++++++++++++++++++++> INPUT f21.vtr")) << r.out;
  EXPECT_TRUE(Has(r.out, "vantor> ERRORCOUNT\n1\n")) << r.out;
}

TEST_F(VantorInput, InputPopAndMissingFiles) {
  // Popping with nothing pushed, opening a missing file and opening a directory each count one
  // error, which gives 3.
  VtRunResult r = run({"-q"}, "INPUT POP\nINPUT missing.vtr\nINPUT .\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "There are no input files to pop.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Can't open the file: missing.vtr\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Cannot open a directory with INPUT, .\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n3\n")) << r.out;
}

TEST_F(VantorInput, ByteOrderMarks) {
  struct Case {
    const char *name;
    std::string bytes;
    const char *shown;
    int errors;
  };
  // sizeof on a string literal counts its closing NUL, so size - 1 keeps every byte, including
  // embedded \x00. For example, the big endian case would stop after two bytes if the literal were
  // passed as a plain const char *.
  auto bytes = [](const char *text, size_t size) { return std::string(text, size - 1); };
// This works only on literals, since sizeof of a pointer would give the pointer's size.
#define BYTES(lit) bytes(lit, sizeof lit)
  const Case cases[] = {
      {"utf8 mark removed", BYTES("\xef\xbb\xbfREMARK after mark\n"), "+> REMARK after mark\n", 0},
      {"utf16 big endian", BYTES("\xfe\xff\x00R\nREMARK next\n"),
       "ERROR: UTF16 big endian Byte Order Mark found, UTF16 not supported\n", 1},
      {"utf16 little endian", BYTES("\xff\xfeR\x00\nREMARK next\n"),
       "ERROR: UTF16 little endian Byte Order Mark found, UTF16 not supported\n", 1},
      {"utf32 little endian", BYTES("\xff\xfe\x00\x00\nREMARK next\n"),
       "ERROR: UTF32 little endian Byte Order Mark found, UTF32 not supported\n", 1},
      // Only a warning: the line is still read, and its first word is not a command.
      {"utf32 big endian warns", BYTES("\x00\x00\xfe\xffREMARK x\nREMARK next\n"),
       "Warning, possible UTF32 big endian Byte Order Mark, UTF32 not supported\n", 1},
  };
#undef BYTES
  for (const Case &c : cases) {
    file("bom.vtr", c.bytes);
    VtRunResult r = run({"-q"}, "INPUT bom.vtr\nERRORCOUNT\n");
    EXPECT_TRUE(Has(r.out, c.shown)) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n" + std::to_string(c.errors) + "\n")) << c.name << r.out;
    // After a refused mark the next line still runs, and the mark's line is the only error.
    if (c.errors > 0) {
      EXPECT_TRUE(Has(r.out, "+> REMARK next\n")) << c.name << ": reading goes on\n" << r.out;
    }
  }
}

TEST_F(VantorInput, CommentsCarriageReturnsAndLongLines) {
  std::string longLine = "REMARK " + std::string(70000, 'x');
  file("lines.vtr", "# a comment\r\n! another; TIME\r\nREMARK dos line\r\n" + longLine +
                        "\nREMARK after long\n" + "REMARK " + std::string(64992, 'y') + "\n");
  VtRunResult r = run({"-q"}, "INPUT lines.vtr\nERRORCOUNT\n");
  EXPECT_TRUE(Has(r.out, "+> # a comment\n")) << "comments are echoed";
  EXPECT_FALSE(Has(r.out, "UTC\nCPU")) << "and not executed";
  EXPECT_TRUE(Has(r.out, "+> REMARK dos line\n")) << "the CR is dropped";
  EXPECT_FALSE(Has(r.out, "\r"));
  EXPECT_TRUE(Has(r.out, " LINE TOO LONG, line 4 of " + path("lines.vtr") + " skipped\n"));
  EXPECT_FALSE(Has(r.out, "xxxxxxxxxx")) << "no tail of the long line runs";
  EXPECT_TRUE(Has(r.out, "+> REMARK after long\n"));
  EXPECT_TRUE(Has(r.out, "REMARK " + std::string(64992, 'y') + "\n")) << "64,999 bytes fit";
  // The skipped long line is the only error counted.
  EXPECT_TRUE(Has(r.out, "ERRORCOUNT\n1\n"));
}

}  // namespace

#undef BYTES
