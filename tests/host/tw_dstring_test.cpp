/*
 * Checks a growable string that starts in an inline buffer of capacity 200 and moves to the heap
 * when it grows. When the needed length reaches the capacity, the capacity becomes twice the
 * needed length. The text always ends in a nul, and a negative count appends up to the first nul.
 * The wrapper inits the string in its constructor and frees it in its destructor, so heap blocks
 * are released even after an ASSERT returns early.
 */
#include "tw_dstring.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Frees the string whatever the test's outcome.
struct DString {
  DString() { TwDStringInit(&ds); }
  ~DString() { TwDStringFree(&ds); }
  // Built from length rather than strlen, so embedded nuls and bytes after them are compared too.
  std::string contents() const { return std::string(ds.text, static_cast<size_t>(ds.length)); }
  TwDString ds;
};

TEST(TwDString, StartsEmptyInTheInlineBuffer) {
  DString s;
  EXPECT_EQ(s.ds.text, s.ds.inlineText);
  EXPECT_EQ(s.ds.length, 0);
  EXPECT_EQ(s.ds.capacity, 200);
  EXPECT_STREQ(s.ds.text, "");
}

// Traced against the rule needed >= capacity gives capacity = 2 * needed: 199 < 200 stays inline
// because the nul needs the last byte. 199 + 1 = 200 gives 400, 399 fits, 400 gives 800, and 400 +
// 1000 = 1400 >= 800 gives 2800.
TEST(TwDString, GrowthPoints) {
  struct Step {
    const char *what;
    int64_t append;  // bytes appended by this step
    int64_t length;
    int64_t capacity;
    bool inlineBuffer;
  };
  const Step steps[] = {
      {"199 bytes stay inline", 199, 199, 200, true},
      {"n = 0 changes nothing", 0, 199, 200, true},
      {"reaching the capacity moves to 2 * 200", 1, 200, 400, false},
      {"up to 399 fits the heap block", 199, 399, 400, false},
      {"the 400th byte doubles the needed size", 1, 400, 800, false},
      {"a large append takes twice its need", 1000, 1400, 2800, false},
  };
  DString s;
  std::string model;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    const std::string bytes(static_cast<size_t>(step.append), 'x');
    char *answer = TwDStringAppend(&s.ds, bytes.data(), step.append);
    model += bytes;
    EXPECT_EQ(answer, s.ds.text);
    EXPECT_EQ(s.ds.length, step.length);
    EXPECT_EQ(s.ds.capacity, step.capacity);
    EXPECT_EQ(s.ds.text == s.ds.inlineText, step.inlineBuffer);
    EXPECT_EQ(s.contents(), model);
    EXPECT_EQ(s.ds.text[s.ds.length], '\0');
  }
}

TEST(TwDString, NegativeCountAppendsTheWholeText) {
  DString s;
  TwDStringAppend(&s.ds, "abc", -1);
  TwDStringAppend(&s.ds, "", -1);
  TwDStringAppend(&s.ds, "de", -5);
  EXPECT_STREQ(s.ds.text, "abcde");
  EXPECT_EQ(s.ds.length, 5);
}

TEST(TwDString, ExplicitCountKeepsEmbeddedNuls) {
  DString s;
  TwDStringAppend(&s.ds, "a\0b", 3);
  EXPECT_EQ(s.contents(), std::string("a\0b", 3));
  EXPECT_EQ(s.ds.text[3], '\0');
}

// Appends of a string's own text must survive the move to a new buffer.
TEST(TwDString, AppendingItsOwnTextAcrossGrowth) {
  DString s;
  const std::string half(150, 'q');
  TwDStringAppend(&s.ds, half.c_str(), -1);
  // The source points into the very buffer being replaced. 150 + 150 = 300 >= 200 gives 600, then
  // 300 + 300 = 600 >= 600 gives 1200.
  TwDStringAppend(&s.ds, s.ds.text, s.ds.length);  // inline -> heap
  EXPECT_EQ(s.contents(), half + half);
  TwDStringAppend(&s.ds, s.ds.text, s.ds.length);  // heap -> heap
  EXPECT_EQ(s.contents(), half + half + half + half);
  EXPECT_EQ(s.ds.capacity, 1200);
}

TEST(TwDString, FreeReturnsToTheInitialStateAndAllowsReuse) {
  DString s;
  const std::string big(500, 'b');
  TwDStringAppend(&s.ds, big.c_str(), -1);
  ASSERT_NE(s.ds.text, s.ds.inlineText);
  TwDStringFree(&s.ds);
  EXPECT_EQ(s.ds.text, s.ds.inlineText);
  EXPECT_EQ(s.ds.length, 0);
  EXPECT_EQ(s.ds.capacity, 200);
  EXPECT_STREQ(s.ds.text, "");
  TwDStringAppend(&s.ds, "again", -1);
  EXPECT_STREQ(s.ds.text, "again");
}

// Random appends against std::string, with the capacity rule as the model.
TEST(TwDString, RandomAppendsMatchStdString) {
  // A fixed seed makes a failing round repeat. About one append in four is up to 399 bytes, enough
  // to cross several growth points, and the rest are under 40.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 20; ++round) {
    DString s;
    std::string model;
    int64_t capacity = 200;
    for (int i = 0; i < 60; ++i) {
      const size_t n = rng() % 4 == 0 ? rng() % 400 : rng() % 40;
      std::string bytes(n, '\0');
      for (char &c : bytes) c = static_cast<char>(rng() % 256);
      const bool asText = rng() % 3 == 0;
      if (asText) {
        // Nuls become '*' so that the count taken from the text is the full n and the model stays
        // in step.
        for (char &c : bytes) c = c == '\0' ? '*' : c;
        TwDStringAppend(&s.ds, bytes.c_str(), -1);
      } else {
        TwDStringAppend(&s.ds, bytes.data(), static_cast<int64_t>(n));
      }
      const int64_t needed = static_cast<int64_t>(model.size() + n);
      if (needed >= capacity) capacity = 2 * needed;
      model += bytes;
      ASSERT_EQ(s.contents(), model);
      ASSERT_EQ(s.ds.capacity, capacity);
      ASSERT_EQ(s.ds.text[s.ds.length], '\0');
    }
  }
}

}  // namespace
