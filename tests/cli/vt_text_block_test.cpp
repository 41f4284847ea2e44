// The text-block reader on a pushed file, and the display of results that
// need no session.
#include <gtest/gtest.h>

#include <cstdio>

#include "vt_code_session.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// push resets the input stack to stdin at level 0 and pushes the bytes as a file at level 1, which
// is why the tests read in[1].
class VtTextBlock : public ::testing::Test {
 protected:
  void push(const std::string &bytes) {
    VtCloseAllFiles(false, true);  // before its buffer is replaced
    // fmemopen reads straight from this buffer, so it is kept as a member that lives as long as
    // the stream.
    bytes_ = bytes;
    VtTool &t = Vt();
    t.echo = false;
    t.inDepth = 0;
    t.in[0] = VtInFile();
    t.in[0].file = stdin;
    VtSupPushInput("block.vtr", fmemopen(bytes_.data(), bytes_.size(), "rb"));
  }
  void TearDown() override { VtCloseAllFiles(false, true); }
  std::string bytes_;
};

// A CRLF becomes LF. A line that merely contains '%' stays in the block. A line starting with '%',
// even with trailing text, ends the block and is dropped. lineCount then counts three lines,
// including the terminator.
TEST_F(VtTextBlock, ReadsUpToThePercentLine) {
  push("3 + 4.\r\n'%' size\n%  trailing\nREMARK next\n");
  Vt().commandText.set("", 1);
  EXPECT_EQ(VtReadTextBlock(76, '%'), "3 + 4.\n'%' size\n");
  EXPECT_EQ(Vt().in[1].lineCount, 3);
  std::string line;
  int number = 0;
  Vt().initFilesRunning = true;
  ASSERT_EQ(VtReadCommandLine(true, &line, &number), 1);
  EXPECT_EQ(line, "REMARK next");
  Vt().initFilesRunning = false;
}

// With text after the command word (code 17), the block is taken from that text up to '%', and the
// file is not read. With ']' (code 99), the terminator is kept in the block but the rest of its
// line is dropped.
TEST_F(VtTextBlock, ExecTakesItsOwnLineAndTmethodKeepsTheBracket) {
  push("ignored\n");
  Vt().commandText.set(" 1 + 2 % more", 1);
  EXPECT_EQ(VtReadTextBlock(17, '%'), "1 + 2 ");
  push("foo\n  ^1\n] rest\n");
  Vt().commandText.set("", 1);
  EXPECT_EQ(VtReadTextBlock(99, ']'), "foo\n  ^1\n]");
  push(std::string(70000, 'x') + "\n%\n");
  Vt().commandText.set("", 1);
  EXPECT_EQ(VtReadTextBlock(76, '%').size(), 70001u) << "block lines have no length limit";
  // commandText is still empty from the previous block.
  push("no terminator\n");
  EXPECT_EQ(VtReadTextBlock(76, '%'), "no terminator\n") << "end of file ends the block";
}

// Every CR is dropped, whether lone, doubled or at a line start, while NUL and tab bytes are kept.
// A final line without a newline gets one.
TEST_F(VtTextBlock, KeepsEveryByteButAFilesCarriageReturns) {
  push(std::string("a\r\rb\0c\r\n\td\n%\n", 13));
  Vt().commandText.set("", 1);
  EXPECT_EQ(VtReadTextBlock(76, '%'), std::string("ab\0c\n\td\n", 8));
  push("x\n\rlast");
  Vt().commandText.set("", 1);
  EXPECT_EQ(VtReadTextBlock(76, '%'), "x\nlast\n") << "a last line without its newline";
}

// Even with the echo off, the block's lines, including the '%' line, reach the output file, with
// the tab widened to tabWidth blanks.
TEST_F(VtTextBlock, EchoesTheLinesToAnOutputFileWithTheEchoOff) {
  FILE *log = tmpfile();
  ASSERT_NE(log, nullptr);
  VtTool &t = Vt();
  const int savedTop = t.outTop;
  t.outTop = 0;
  t.out[0] = VtOutFile();
  t.out[0].file = log;
  t.out[0].alsoLower = 0;
  push("\tone\n%\n");
  t.commandText.set("", 1);
  VtReadTextBlock(76, '%');
  t.outTop = savedTop;
  t.out[0] = VtOutFile();
  std::string written(64, '\0');
  std::rewind(log);
  written.resize(std::fread(written.data(), 1, written.size(), log));
  std::fclose(log);
  EXPECT_EQ(written, std::string(static_cast<size_t>(VtCode().tabWidth), ' ') + "one\n%\n");
}

// SmallIntegers use the tag 2 and a shift of 3, so a set top bit shifts back to -2^60. true, false
// and nil are fixed values.
TEST(VtDisplaySpecial, ShowsSmallIntegersAndTheFixedObjects) {
  struct Case {
    OopType oop;
    const char *shown;
  };
  const Case cases[] = {
      {(7u << 3) | 2, "7"},
      {static_cast<OopType>((int64_t{-5} * 8) + 2), "-5"},
      {(OopType{1} << 63) | 2, "-1152921504606846976"},
      {0x10C, "true"},
      {0x0C, "false"},
      {0x14, "nil"},
  };
  for (const Case &c : cases) {
    std::string text;
    ASSERT_TRUE(VtDisplaySpecial(c.oop, &text)) << c.shown;
    EXPECT_EQ(text, c.shown);
  }
  std::string text;
  // Any other object pointer returns false, and text is then not checked.
  EXPECT_FALSE(VtDisplaySpecial(231937 * 256 + 1, &text)) << "an object of the session process";
}

}  // namespace
