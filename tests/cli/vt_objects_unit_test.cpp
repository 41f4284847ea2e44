// The pure parts of object specifications and of the byte and word dumps.
#include <gtest/gtest.h>

#include "vt_objects.h"

namespace {

// Unsigned input takes an optional "+", and signed input the full int64 range down to its minimum.
// An overflow in either direction reports "too big". A lone sign, a sign in the wrong place and
// non-digits each have their own message, and an empty text counts as an invalid character.
TEST(VtNumbers, UnsignedAndSignedReadersWithTheirMessages) {
  struct Case {
    const char *text;
    bool isSigned;
    bool ok;
    const char *valueOrMessage;
  } cases[] = {
      {"0", false, true, "0"},
      {"+12", false, true, "12"},
      {"18446744073709551615", false, true, "18446744073709551615"},
      {"18446744073709551616", false, false, "The number is too big.\n"},
      {"-1", false, false, "unexpected minus sign in unsigned number.\n"},
      {"+", false, false, "Numeral has a sign but no digits.\n"},
      {"12ab", false, false, "invalid character in integer\n"},
      {"", false, false, "invalid character in integer\n"},
      {"-7", true, true, "-7"},
      {"9223372036854775807", true, true, "9223372036854775807"},
      {"9223372036854775808", true, false, "The number is too big.\n"},
      {"-9223372036854775808", true, true, "-9223372036854775808"},
      {"-9223372036854775809", true, false, "The number is too big.\n"},
      {"-", true, false, "Numeral has a sign but no digits.\n"},
      {"--3", true, false, "invalid character in integer\n"},
      {"1.5", true, false, "invalid character in integer\n"},
  };
  // got holds either the value or the message, so one comparison covers both the success cases and
  // the refusals.
  for (const Case &c : cases) {
    std::string message;
    std::string got;
    bool ok;
    if (c.isSigned) {
      int64_t v = 0;
      ok = VtParseSignedInt(c.text, &v, &message);
      got = ok ? std::to_string(v) : message;
    } else {
      uint64_t v = 0;
      ok = VtParseUnsignedInt(c.text, &v, &message);
      got = ok ? std::to_string(v) : message;
    }
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(got, c.valueOrMessage) << c.text;
  }
}

// The line head is a newline plus two blanks per level: level 1 gives two blanks and level 3 gives
// six.
TEST(VtDumpLines, ByteValuesTwentyToALineWithTheirSeparators) {
  uint8_t bytes[20];
  // Every byte is i*13 except byte 3, which is 'A'. Printable bytes show in quotes (52 is '4', 78
  // is 'N') and the rest as '.'.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i == 3 ? 'A' : i * 13);
  std::string head = VtDumpLineHead("", 1);
  EXPECT_EQ(head, "\n  ");
  EXPECT_EQ(VtDumpLineHead("", 3), "\n      ");
  // Judging by the expected texts, true prints the values in hex and false in decimal. The fourth
  // argument is the index that starts the line (1, then 20).
  EXPECT_EQ(
      VtByteValuesLine(bytes, 20, head, 1, true, 1),
      "\n  1 '...A4AN[hu..........'      0  d 1a 41 34  41 4e 5b 68 75   82 8f 9c a9 b6  c3 d0 dd "
      "ea f7");
  EXPECT_EQ(VtByteValuesLine(bytes, 3, head, 20, false, 2),
            "\n  20 '...'                     0  13  26");
}

// The bytes {1,0,0,0} read as 1, so the words are read in the host's byte order. Bytes left over
// after the last whole word are reported separately as a partial word.
TEST(VtDumpLines, WordsInTheMachineOrderAndAPartialWord) {
  const uint8_t bytes[] = {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 9, 8};
  std::string head = VtDumpLineHead("", 1);
  EXPECT_EQ(VtWordLine(bytes, 10, 4, head, 1, 0),
            "\n  1: 16r        1 ffffffff WARNING partial word, bytes: 16r 9 8");
  // The decimal form pads each value to ten columns, so 1 and 4294967295 run together.
  EXPECT_EQ(VtWordLine(bytes, 8, 4, head, 0, 2), "\n  0:         14294967295");
  EXPECT_EQ(VtWordLine(bytes, 4, 2, head, 3, 0), "\n  3: 16r    1    0");
  // A word size that is neither 2, 4 nor 8 is read as 2-byte words: the
  // first two bytes of each.
  EXPECT_EQ(VtWordLine(bytes, 6, 3, head, 1, 0), "\n  1: 16r    1 ff00");
}

TEST(VtDumpLines, BytesPerWordAnswersOutsideOneToTwentyCountAsOne) {
  // Builds a SmallInteger the way these tests encode one: the value shifted left 3 with tag 2.
  auto smallInt = [](int64_t v) { return (static_cast<OopType>(v) << 3) | 2; };
  EXPECT_EQ(VtBytesPerWordOf(smallInt(4)), 4);
  EXPECT_EQ(VtBytesPerWordOf(smallInt(20)), 20);
  for (int64_t bad : {int64_t(0), int64_t(-1), int64_t(21), int64_t(1) << 40}) {
    EXPECT_EQ(VtBytesPerWordOf(smallInt(bad)), 1) << bad;
  }
  // nil and an object pointer that is not a SmallInteger both fall back to 1.
  EXPECT_EQ(VtBytesPerWordOf(OOP_NIL), 1);
  EXPECT_EQ(VtBytesPerWordOf(0x100001), 1) << "an object, not a SmallInteger";
}

}  // namespace
