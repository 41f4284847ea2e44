// The test helper that checks texts with varying numbers (tests/common).
#include "common/text_shape.h"

#include <gtest/gtest.h>

namespace {

TEST(TextShape, DigitRunsStandForVaryingNumbers) {
  const struct {
    const char *text;
    const char *shape;
    bool contains;
    bool whole;
  } cases[] = {
      {"[1234]: x", "[{d}]: x", true, true},
      {"[]: x", "[{d}]: x", false, false},            // one digit at least
      {"[12a4]: x", "[{d}]: x", false, false},        // digits only
      {"at 0x00FF1A end", "0x{x} end", true, false},  // upper-case hex
      {"at 0x00ff1a end", "0x{x} end", false, false},
      {"v=123", "v={d}3", true, true},    // the run gives back a digit
      {"a(b)c.d", "(b)c.", true, false},  // no other character is special
      {"abc", "abcd", false, false},
      {"abcd", "abc", true, false},
      {"", "", true, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ContainsShape(c.text, c.shape), c.contains) << c.text << " / " << c.shape;
    EXPECT_EQ(HasShape(c.text, c.shape), c.whole) << c.text << " / " << c.shape;
  }
}

}  // namespace
