// The client-side text functions: UTF-8 decoding of one character, 8-bit
// conversion, the 7-bit test and the UTF-16 scan.  Inputs are held in
// buffers of exactly their length, so that a read past it is caught by the
// sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "twk_symbols.h"
#include "utf16_scan.h"

namespace utf8_text_test {

// Exactly the bytes, with no NUL after them.
std::unique_ptr<char[]> exact(const std::string &bytes) {
  std::unique_ptr<char[]> p(new char[bytes.size() == 0 ? 1 : bytes.size()]);
  memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

TEST(Utf8Text, NextCharacter) {
  struct Case {
    const char *name;
    std::string bytes;
    int64_t available;
    int64_t answer;
    uint32_t character;
  };
  const std::vector<Case> cases = {
      {"ASCII", "A", 1, 1, 'A'},
      {"two bytes", "\xC3\xA9", 2, 2, 0xE9},
      {"overlong two bytes", "\xC0\x80", 2, -1, 0},
      {"two bytes cut short", "\xC3\xA9", 1, -1, 0},
      {"a continuation byte as lead", "\x80", 1, -1, 0},
      {"a bad continuation", "\xC3\x41", 2, -1, 0},
      {"three bytes", "\xE2\x82\xAC", 3, 3, 0x20AC},
      {"a surrogate", "\xED\xA0\x80", 3, -1, 0},
      {"overlong three bytes", "\xE0\x80\x80", 3, -1, 0},
      {"three bytes cut short", "\xE2\x82", 2, -1, 0},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 4, 0x1F600},
      {"above 0x10FFFF", "\xF4\x90\x80\x80", 4, -1, 0},
      {"the largest", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"a lead of 0xF8", "\xF8\x80\x80\x80", 4, -1, 0},
      {"four bytes cut short", "\xF0\x9F\x98", 3, -1, 0},
      {"nothing available", "A", 0, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = exact(c.bytes.substr(0, size_t(c.available)));
    uint32_t ch = 0xDEAD;
    EXPECT_EQ(TwkNextUtf8Character(in.get(), c.available, &ch), c.answer);
    EXPECT_EQ(ch, c.answer > 0 ? c.character : 0xDEADu);
  }
}

TEST(Utf8Text, To8Bit) {
  struct Case {
    const char *name;
    std::string text;
    int64_t size;
    int answer;
    std::string result;  // the destination up to its NUL; "untouched" for none
  };
  const std::vector<Case> cases = {
      {"é into 2 bytes", "\xC3\xA9", 2, 1, "\xE9"},
      {"é into 1 byte: an empty prefix", "\xC3\xA9", 1, 0, ""},
      {"ASCII and Latin-1", "caf\xC3\xA9!", 16, 1, "caf\xE9!"},
      {"a prefix that fits", "abcdef", 4, 0, "abc"},
      {"a character above 0xFF", "a\xC4\x80", 16, 0, "untouched"},
      {"a three-byte character", "\xE2\x82\xAC", 16, 0, "untouched"},
      {"a four-byte character", "\xF0\x9F\x98\x80", 16, 0, "untouched"},
      {"cut short at the NUL", "ab\xC3", 16, 0, "untouched"},
      {"a stray continuation", "a\x80", 16, 0, "untouched"},
      {"overlong stops the copy", "ab\xC0\x80x", 16, 0, "ab"},
      {"empty", "", 1, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> dest(size_t(c.size) + 1, 'Z');
    dest.back() = 0;
    EXPECT_EQ(TwkUtf8To8bit(c.text.c_str(), dest.data(), c.size), c.answer);
    if (c.result == "untouched") {
      EXPECT_EQ(std::string(dest.data()), std::string(size_t(c.size), 'Z'));
    } else {
      EXPECT_EQ(std::string(dest.data()), c.result);
    }
  }
}

TEST(Utf8Text, ToA8BitDestinationOfSizeZeroIsNeverWritten) {
  for (const char *text : {"", "a", "\xC3\xA9"}) {
    SCOPED_TRACE(text);
    // A destination of no bytes at all: the sanitizers catch any write.
    std::unique_ptr<char[]> none(new char[0]);
    EXPECT_EQ(TwkUtf8To8bit(text, none.get(), 0), 0);
    EXPECT_EQ(TwkUtf8To8bit(text, nullptr, 0), 0);
    EXPECT_EQ(TwkUtf8To8bit(text, nullptr, -5), 0);
  }
}

TEST(Utf8Text, All7Bit) {
  size_t length = 99;
  EXPECT_EQ(TwkAll7Bit("", &length), 1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(TwkAll7Bit("plain text", &length), 1);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(TwkAll7Bit("caf\xC3\xA9 au lait", &length), 0);
  EXPECT_EQ(length, 13u);  // the whole length, past the first 8-bit byte
}

TEST(Utf8Text, Utf16Scan) {
  struct Case {
    const char *name;
    std::vector<uint16_t> units;
    int32_t largest;
    int32_t zero;
  };
  const std::vector<Case> cases = {
      {"ASCII with a zero", {0x41, 0}, 127, 1},
      {"empty", {}, 127, 0},
      {"Latin-1 then a zero", {0xE9, 0}, 255, 1},
      {"above 255: zeros no longer looked for", {0x100, 0}, 0xD7FF, 0},
      {"above 0xD7FF", {0x41, 0xE000}, 0xFFFF, 0},
      {"a surrogate pair", {0xD83D, 0xDE00}, 0x10000, 0},
      {"a surrogate after BMP text", {0x41, 0x3000, 0xFF00, 0xDC00, 0}, 0x10000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkUtf16ScanResult scan;
    TwkSupScanUtf16(&scan, c.units.data(), int64_t(c.units.size()));
    EXPECT_EQ(scan.largestClass, c.largest);
    EXPECT_EQ(scan.hasZero, c.zero);
  }
}

}  // namespace utf8_text_test
