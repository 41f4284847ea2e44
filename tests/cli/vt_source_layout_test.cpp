// Method source laid out for printing, fed in pieces of every size, and
// the choice of how source read from a file becomes the session's string.
#include <gtest/gtest.h>

#include <cstring>

#include "vt_code.h"

namespace {

std::string layoutWhole(const std::string &src, int tab) {
  VtSourceLayout l(tab);
  std::string out = l.feed(src.data(), src.size());
  return out + l.finish();
}

std::string layoutInPieces(const std::string &src, int tab, size_t piece) {
  VtSourceLayout l(tab);
  std::string out;
  for (size_t i = 0; i < src.size(); i += piece) {
    out += l.feed(src.data() + i, std::min(piece, src.size() - i));
  }
  return out + l.finish();
}

TEST(VtSourceLayout, TabsAndLoneCarriageReturns) {
  struct Case {
    const char *src;
    int tab;
    const char *want;
  };
  const Case cases[] = {
      {"a\tb\n", 4, "a    b\n"},
      {"a\tb\n", 1, "a b\n"},
      {"\t\t", 2, "    \n"},
      {"x\ry", 8, "x\r\ny\n"},
      {"x\r\ny\r\n", 8, "x\r\ny\r\n"},
      {"x\r", 8, "x\r\n"},
      {"x\r\r\n", 8, "x\r\n\r\n"},
      {"no newline", 8, "no newline\n"},
      {"", 8, ""},
      {"\xE9\t\n", 2, "\xE9  \n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(layoutWhole(c.src, c.tab), c.want) << c.src;
  }
}

// A boundary between the CR and its LF, or after a lone CR, must give the
// same text as the whole source does.
TEST(VtSourceLayout, PieceBoundariesChangeNothing) {
  std::string src;
  for (int i = 0; i < 200; ++i) {
    src += std::string(size_t(i % 5), 'a') + "\t" +
           (i % 3 == 0   ? "\r"
            : i % 3 == 1 ? "\r\n"
                         : "\n");
  }
  for (int tab : {4, 8, 16}) {
    const std::string whole = layoutWhole(src, tab);
    EXPECT_EQ(whole.find("\r\r"), std::string::npos);
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)}) {
      EXPECT_EQ(layoutInPieces(src, tab, piece), whole) << tab << "/" << piece;
    }
  }
}

TEST(VtSourcePlan, Matrix) {
  struct Case {
    bool fileUtf8, all7Bit, unicode16, conversion;
    VtSourcePlan want;
  };
  const Case cases[] = {
      {true, true, false, false, VT_SRC_AS_IS},
      {false, true, false, false, VT_SRC_AS_IS},
      {true, true, true, false, VT_SRC_WITH_ALL_U16},
      {true, true, true, true, VT_SRC_BYTES_TO_U16},
      {true, false, false, false, VT_SRC_DECODE_UTF8},
      {true, false, true, false, VT_SRC_DECODE_UTF8},
      {false, false, false, false, VT_SRC_AS_IS},
      {false, false, true, false, VT_SRC_WITH_ALL_U16},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VtPlanMethodSource(c.fileUtf8, c.all7Bit, c.unicode16, c.conversion), c.want)
        << c.fileUtf8 << c.all7Bit << c.unicode16 << c.conversion;
  }
  const unsigned char ascii[] = "plain";
  const unsigned char latin[] = "caf\xE9";
  EXPECT_TRUE(VtAll7Bit(ascii, 5));
  EXPECT_FALSE(VtAll7Bit(latin, 4));
  // A high byte anywhere in a text longer than a word, and at its ends.
  unsigned char plain[19];
  std::memset(plain, 'a', sizeof plain);
  EXPECT_TRUE(VtAll7Bit(plain, sizeof plain));
  for (size_t at = 0; at < 19; ++at) {
    unsigned char text[19];
    std::memcpy(text, plain, sizeof text);
    text[at] = 0x80;
    EXPECT_FALSE(VtAll7Bit(text, sizeof text)) << "high byte at " << at;
    EXPECT_EQ(VtAll7Bit(text, at), true) << "bytes before " << at;
  }
}

}  // namespace
