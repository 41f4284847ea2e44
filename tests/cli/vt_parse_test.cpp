// The parser's decisions: minimum lengths, refusals before login and
// ambiguity, and that no word can match two keywords.
#include <gtest/gtest.h>

#include <set>

#include "vt_commands.h"

// The outcome can depend on login: "ru" is refused before login and runs after, and "L" is
// ambiguous before login but code 48 after. Some keywords need more than a unique prefix: "hi" and
// "exi" are unknown while "his" and "exit" parse. A word past a keyword, such as "expectx", is
// unknown too.
TEST(VtParseWord, DecidesEachWordAsTheTableSays) {
  using K = VtParseOutcome::Kind;
  struct Case {
    const char *word;
    bool loggedIn;
    K kind;
    int code;
    const char *name;
  };
  const Case cases[] = {
      {"ru", true, K::CODE, 76, ""},
      {"ru", false, K::REFUSED, 76, "RUN"},
      {"r", true, K::AMBIGUOUS, 0, "R"},
      {"dis", true, K::AMBIGUOUS, 0, "DIS"},
      {"disp", false, K::CODE, 13, ""},
      {"disa", true, K::CODE, 12, ""},
      {"L", false, K::AMBIGUOUS, 0, "L"},
      {"L", true, K::CODE, 48, ""},
      {"C", false, K::REFUSED, 7, "C"},
      {"c", true, K::CODE, 7, ""},
      {"expect", false, K::AMBIGUOUS, 0, "EXPECT"},
      {"expectv", false, K::CODE, 23, ""},
      {"expectx", false, K::UNKNOWN, 0, ""},
      {"TWKTRACE", false, K::REFUSED, 30, "TWKTRACE"},
      {"twktrace", true, K::CODE, 30, ""},
      {"his", false, K::CODE, 33, ""},
      {"hi", false, K::UNKNOWN, 0, ""},
      {"ti", false, K::CODE, 98, ""},
      {"t", false, K::AMBIGUOUS, 0, "T"},
      {"SET", false, K::CODE, 82, ""},
      {"SE", false, K::AMBIGUOUS, 0, "SE"},
      {"thr", true, K::CODE, 96, ""},
      {"threads", true, K::CODE, 97, ""},
      {"allstacks", false, K::REFUSED, 111, "ALLSTACKS"},
      {"xyz", false, K::UNKNOWN, 0, ""},
      {"inter", true, K::AMBIGUOUS, 0, "INTERP"},
      {"remo", true, K::AMBIGUOUS, 0, "REMOVEALL"},
      {"rema", false, K::CODE, 72, ""},
      {"inp", false, K::CODE, 39, ""},
      {"ou", false, K::CODE, 63, ""},
      {"exit", false, K::CODE, 21, ""},
      {"exi", false, K::UNKNOWN, 0, ""},
      {"nbr", true, K::AMBIGUOUS, 0, "NBR"},
      {"va", false, K::AMBIGUOUS, 0, "VANTOR"},
      {"\x01", false, K::UNKNOWN, 0, ""},
  };
  // The code is compared only for CODE and REFUSED. The name is compared only for REFUSED and
  // AMBIGUOUS, where it is the full keyword ("RUN") or the text of the report ("DIS", "INTERP").
  for (const Case &c : cases) {
    VtParseOutcome o = VtParseWord(c.word, c.loggedIn);
    EXPECT_EQ(o.kind, c.kind) << c.word;
    if (c.kind != K::UNKNOWN && c.kind != K::AMBIGUOUS) {
      EXPECT_EQ(o.code, c.code) << c.word;
    }
    if (c.kind == K::REFUSED || c.kind == K::AMBIGUOUS) {
      EXPECT_EQ(o.name, c.name) << c.word;
    }
  }
}

TEST(VtParseWord, EveryLeadingPartOfEveryKeywordHasOneOutcome) {
  // Every keyword's own spelling parses to its own code once logged in,
  // and no prefix is taken by a keyword it does not belong to.
  std::set<std::string> words;
  // Collects every leading part of each keyword and checks that the full keyword, once logged in,
  // parses to its own row's code.
  auto addAll = [&](const VtCommandRow *rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      std::string k = rows[i].keyword;
      for (size_t len = 1; len <= k.size(); ++len) {
        words.insert(k.substr(0, len));
      }
      VtParseOutcome o = VtParseWord(k, true);
      EXPECT_EQ(o.kind, VtParseOutcome::CODE) << k;
      EXPECT_EQ(o.code, static_cast<int>(rows[i].code)) << k;
    }
  };
  addAll(VtCommandTable, VtCommandTableSize);
  addAll(VtCommandExtraRows, VtCommandExtraRowsSize);
  // Pins the main table at 113 rows, so adding or removing a command has to update this test.
  EXPECT_EQ(VtCommandTableSize, 113u);
  // For each collected prefix that parses to a code, the keyword owning that code is looked up,
  // main table first and then the extra rows. The prefix must be a leading part of that keyword.
  for (const std::string &w : words) {
    VtParseOutcome o = VtParseWord(w, true);
    if (o.kind != VtParseOutcome::CODE) {
      continue;
    }
    const char *keyword = nullptr;
    for (size_t i = 0; i < VtCommandTableSize && keyword == nullptr; ++i) {
      if (static_cast<int>(VtCommandTable[i].code) == o.code) keyword = VtCommandTable[i].keyword;
    }
    for (size_t i = 0; i < VtCommandExtraRowsSize && keyword == nullptr; ++i) {
      if (static_cast<int>(VtCommandExtraRows[i].code) == o.code)
        keyword = VtCommandExtraRows[i].keyword;
    }
    ASSERT_NE(keyword, nullptr) << w;
    // Without this skip these two would fail the prefix check, since they parse to codes of
    // keywords they do not begin.
    if (w == "C" || w == "L") {
      continue;  // the two one-letter aliases
    }
    EXPECT_EQ(std::string(keyword).compare(0, w.size(), w), 0) << w << " parsed as " << keyword;
  }
}

// Candidates appear in table order, and a keyword that needs its full spelling carries "(not
// abbreviatable)".
TEST(VtAmbiguityReport, ListsTheRowsOfThePrefixInTableOrder) {
  EXPECT_EQ(VtAmbiguityReport("dis"), "error: command could be any of:  DISASSEM DISPLAY\n");
  EXPECT_EQ(VtAmbiguityReport("EXPECT"),
            "error: command could be any of:  EXPECTBUG EXPECTERROR EXPECTVALUE\n");
  EXPECT_EQ(VtAmbiguityReport("CO"),
            "error: command could be any of:  COMMIT(not abbreviatable) CONTINUE\n");
}
