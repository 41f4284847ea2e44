// Version texts, the version parameters and the boxed banner.
#include "host_version.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text_shape.h"
#include "host_ident.h"

namespace {

// Captures what fn writes to a stream.
template <typename Fn>
std::string captured(Fn fn) {
  char *buf = nullptr;
  size_t len = 0;
  // open_memstream gives a stream that writes into a growing buffer; buf and len are final only
  // after fclose, and len keeps any NUL bytes.
  FILE *f = open_memstream(&buf, &len);
  fn(f);
  fclose(f);
  std::string text(buf, len);
  free(buf);
  return text;
}

// Every fact is fixed, so the banner text does not depend on the host, the clock or the
// environment.
VerBannerFacts fixedFacts() {
  VerBannerFacts f;
  f.versionText = "4.0.0.a8, Jan  1 2026 (main)";
  f.commitText = "Jan  1 2026 00:00:00 0123456789abcdef0123456789abcdef01234567";
  f.builtFor = "Linux x86-64";
  f.cpuCount = 8;
  f.hostId = "tarn: x86_64, Linux 6.1 build 0 -18-amd64";
  f.processor = "Example Processor 9000 (Zen 3)";
  f.memoryMb = 16000;
  f.processId = 4242;
  f.date = "03/01/2026 14:05:09 UTC";
  f.dateFormat = "%m/%d/%Y %H:%M:%S %Z";
  return f;
}

std::string banner(const VerBannerFacts &facts, const char *program = "vantor",
                   const char *description = "Linear Tarnwell Interface (Remote Session)") {
  // Legal flag 0, then VerEndEdge adds the bottom edge, so the capture ends with the closing
  // underscore line.
  return captured([&](FILE *f) {
    VerBannerWrite(f, program, description, 0, facts);
    VerEndEdge(f);
  });
}

// A boxed line of up to 78 characters (the golden text above pins this form).
std::string box(const std::string &text) {
  // Pads to 78 columns between "| " and " |", 82 in all; text longer than 78 would make the
  // subtraction wrap.
  return "| " + text + std::string(78 - text.size(), ' ') + " |";
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits on '\n' and drops it; a final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(VerBanner, GoldenTextWithFixedValues) {
  // Fourteen lines: the top edge, three title lines, a rule, eight fact lines and the bottom edge.
  // The RUNNING ON line puts the CPU count before the host text as "8-CPU ".
  const std::string expected =
      " ________________________________________________________________________________\n"
      "|                 Tarnwell/Q64 Object Database Client Libraries                  |\n"
      "|                  Copyright (C) 2026 the Tarnwell/Q64 authors.                  |\n"
      "|                              All rights reserved.                              |\n"
      "+--------------------------------------------------------------------------------+\n"
      "|    PROGRAM: vantor, Linear Tarnwell Interface (Remote Session)                 |\n"
      "|    VERSION: 4.0.0.a8, Jan  1 2026 (main)                                       |\n"
      "|     COMMIT: Jan  1 2026 00:00:00 0123456789abcdef0123456789abcdef01234567      |\n"
      "|  BUILT FOR: Linux x86-64                                                       |\n"
      "| RUNNING ON: 8-CPU tarn: x86_64, Linux 6.1 build 0 -18-amd64                    |\n"
      "|  PROCESSOR: Example Processor 9000 (Zen 3)                                     |\n"
      "|     MEMORY: 16000 MB                                                           |\n"
      "| PROCESS ID: 4242      DATE: 03/01/2026 14:05:09 UTC                            |\n"
      "|________________________________________________________________________________|\n";
  EXPECT_EQ(banner(fixedFacts()), expected);
}

TEST(VerBanner, NullProgramPrintsNothing) {
  EXPECT_EQ(captured([](FILE *f) { VerBannerWrite(f, nullptr, "x", 1, fixedFacts()); }), "");
  EXPECT_EQ(captured([](FILE *f) { VerBanner(f, nullptr, "x", 0); }), "");
}

TEST(VerBanner, LongLinesAreCutAtABlankAfterColumn76) {
  struct Case {
    std::string description;
    std::vector<std::string> programLines;  // the boxed lines that the PROGRAM line becomes
  } cases[] = {
      // 79 characters in all: the piece touches the right edge.
      {std::string(59, 'd'), {"|    PROGRAM: vantor, " + std::string(59, 'd') + "|"}},
      // 80 characters without a blank: one piece, no right edge.
      {std::string(60, 'd'), {"|    PROGRAM: vantor, " + std::string(60, 'd')}},
      // 120 characters with a blank after character 80: two lines.
      {std::string(80, 'a') + " " + std::string(39, 'b'),
       {"|    PROGRAM: vantor, " + std::string(80, 'a'), box(std::string(39, 'b'))}},
      // Blanks before column 77 do not cut; the first one after it does.
      {"one two " + std::string(60, 'x') + " tail end",
       {"|    PROGRAM: vantor, one two " + std::string(60, 'x'), box("tail end")}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = linesOf(banner(fixedFacts(), "vantor", c.description.c_str()));
    // The PROGRAM line is index 5, after the top edge, the three title lines and the rule.
    ASSERT_GT(lines.size(), 5 + c.programLines.size());
    for (size_t i = 0; i < c.programLines.size(); ++i) {
      EXPECT_EQ(lines[5 + i], c.programLines[i]) << c.description;
    }
    // The line after the expected pieces must be VERSION, so the description produced no further
    // pieces.
    EXPECT_EQ(lines[5 + c.programLines.size()].rfind("|    VERSION: ", 0), 0u);
  }
}

TEST(VerBanner, DateFormatAndVariablesAfterOneRule) {
  // The rule is 82 characters wide, the same width as a boxed line.
  const std::string rule = "+" + std::string(80, '-') + "+";
  struct Case {
    const char *dateFormat;
    std::vector<std::pair<std::string, std::string>> variables;
    std::vector<std::string> tail;  // lines after the PROCESS ID line, before the bottom edge
  } cases[] = {
      {"%m/%d/%y %H:%M:%S %Z", {}, {}},
      {"%d.%m.%Y %H:%M:%S", {}, {rule, box("DATEFORMAT: %d.%m.%Y %H:%M:%S ")}},
      {"%m/%d/%Y %H:%M:%S %Z",
       {{"TARNWELL_NRS_ALL", "#netldi:50377"}, {"TARNWELL_CHILD_LOG_PATTERN", "x%p"}},
       {rule, box("  TARNWELL_NRS_ALL = #netldi:50377"),
        box("  TARNWELL_CHILD_LOG_PATTERN = x%p")}},
      {"%H:%M:%S %d/%m/%Y",
       {{"TARNWELL_ALRM_TIME", "5"}},
       {rule, box("DATEFORMAT: %H:%M:%S %d/%m/%Y "), box("  TARNWELL_ALRM_TIME = 5")}},
  };
  for (const Case &c : cases) {
    VerBannerFacts facts = fixedFacts();
    facts.dateFormat = c.dateFormat;
    facts.variables = c.variables;
    std::vector<std::string> lines = linesOf(banner(facts));
    ASSERT_EQ(lines.size(), 14 + c.tail.size()) << c.dateFormat;
    // Extra lines start at index 13, where the bottom edge would otherwise be.
    for (size_t i = 0; i < c.tail.size(); ++i) EXPECT_EQ(lines[13 + i], c.tail[i]);
    for (const std::string &line : lines) EXPECT_LE(line.size(), 82u) << line;
  }
}

TEST(VerBanner, LegalNoticeFollowsTheRightsLines) {
  VerBannerFacts facts = fixedFacts();
  std::vector<std::string> plain = linesOf(banner(facts));
  std::vector<std::string> legal =
      linesOf(captured([&](FILE *f) { VerBannerWrite(f, "vantor", "d", 1, facts); }));
  // The plain capture includes VerEndEdge's bottom line and the legal one does not, hence the
  // minus one.
  ASSERT_GT(legal.size(), plain.size() - 1);
  // Index 3 is the last title line; the legal block takes the place of the rule at index 4.
  EXPECT_EQ(legal[3], plain[3]);
  EXPECT_NE(legal[4], plain[4]);  // the legal block stands before the rule
  for (const std::string &line : legal) EXPECT_LE(line.size(), 82u) << line;
}

// Runs VerBanner in a freshly started copy of this program (the time formats
// are fixed once per process, and another test may have fixed them already),
// with TW_CFTIME as given (null: unset) and TARNWELL_NRS_ALL as given (null:
// unset).  check answers what is wrong with the lines, or "".
void expectLiveBanner(const char *cftime, const char *nrsAll,
                      std::string (*check)(const std::vector<std::string> &)) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child writes the name of the failed check and the banner to standard error, so a failure
  // shows both; only its exit status is judged.
  EXPECT_EXIT(
      {
        cftime != nullptr ? setenv("TW_CFTIME", cftime, 1) : unsetenv("TW_CFTIME");
        nrsAll != nullptr ? setenv("TARNWELL_NRS_ALL", nrsAll, 1) : unsetenv("TARNWELL_NRS_ALL");
        for (const char *name :
             {"TARNWELL_ALRM_TIME", "TARNWELL_GLOBAL_DIR", "TARNWELL_VXMRL_STARTUP_TIMELIMIT",
              "TARNWELL_CHILD_LOG_PATTERN"}) {
          // Cleared so the child's banner shows only the variable this call sets; the checks count
          // exactly 16 lines.
          unsetenv(name);
        }
        std::string text = captured([](FILE *f) {
          VerBanner(f, "vantor", "test", 0);
          VerEndEdge(f);
        });
        std::string wrong = check(linesOf(text));
        fprintf(stderr, "%s\n%s", wrong.c_str(), text.c_str());
        exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VerBanner, LiveBannerShowsThisHostAndTheShownVariables) {
  expectLiveBanner(nullptr, "#netldi:4242", [](const std::vector<std::string> &lines) {
    // Sixteen lines: the 14 of the plain banner plus the rule and one variable line.
    if (lines.size() != 16) return std::string("line count");
    if (lines[5].rfind("|    PROGRAM: vantor, test ", 0) != 0) return std::string("PROGRAM");
    // Each prefix ends in a blank, so a value that merely starts with the expected one fails.
    if (lines[6].rfind(std::string("|    VERSION: ") + VerVersionString() + " ", 0) != 0) {
      return std::string("VERSION");
    }
    if (lines[8].rfind("|  BUILT FOR: " + std::string(VerBuiltFor()) + " ", 0) != 0) {
      return std::string("BUILT FOR");
    }
    if (lines[9].rfind("| RUNNING ON: " + std::to_string(HostNumCpus()) + "-CPU ", 0) != 0) {
      return std::string("RUNNING ON");
    }
    // getpid runs in the child, which is the process whose banner is checked.
    if (lines[12].rfind("| PROCESS ID: " + std::to_string(getpid()) + " ", 0) != 0) {
      return std::string("PROCESS ID");
    }
    if (lines[13] != "+" + std::string(80, '-') + "+") return std::string("rule");
    if (lines[14] != box("  TARNWELL_NRS_ALL = #netldi:4242")) return std::string("variable");
    return std::string();
  });
}

TEST(VerBanner, LiveBannerShowsAUserDateFormat) {
  expectLiveBanner("%d.%m.%Y %H:%M:%S %Z", nullptr, [](const std::vector<std::string> &lines) {
    if (lines.size() != 16) return std::string("line count");
    if (lines[13] != "+" + std::string(80, '-') + "+") return std::string("rule");
    if (lines[14] != box("DATEFORMAT: %d.%m.%Y %H:%M:%S %Z ")) return std::string("DATEFORMAT");
    // The date on the PROCESS ID line is in that format.
    const size_t at = lines[12].find("  DATE: ");
    // at + 8 skips "  DATE: ". Eleven characters is "dd.mm.yyyy " (2+1+2+1+4+1), and the dots at 2
    // and 5 pin two-digit day and month fields.
    const std::string date = at == std::string::npos ? "" : lines[12].substr(at + 8, 11);
    if (!HasShape(date, "{d}.{d}.{d} ") || date[2] != '.' || date[5] != '.') {
      return std::string("DATE");
    }
    return std::string();
  });
}

TEST(VerTexts, FixedNumbersAndTexts) {
  EXPECT_STREQ(VerVersionNumber(), "4.0.0.a8");
  EXPECT_EQ(VerProtocolNumber(), 37000);
  // The version string is the version number, a comma and a blank, then the build id.
  EXPECT_EQ(std::string(VerVersionString()), std::string("4.0.0.a8, ") + VerBuildId());
  EXPECT_STREQ(VerBuiltFor(), sizeof(void *) == 8 ? "Linux x86-64" : "Linux x86");
  std::string dashV = captured([](FILE *f) { VerDashVPrint(f, "vantor"); });
  EXPECT_EQ(dashV, std::string("vantor 4.0.0.a8 COMMIT: ") + VerCommitString() + "\n");
}

TEST(VerGetVersionParam, EachParameter) {
  HostInfo info;
  ASSERT_EQ(HostGetHostInfo(&info), 1);
  char host[300];
  ASSERT_EQ(HostGetHostName(host, sizeof host), 1);
  char rev[9];
  // Parameter 15's expected text is the revision word as 8 lowercase hex digits.
  snprintf(rev, sizeof rev, "%08x", VerRevisionWord());
  struct Case {
    int number;
    std::string text;
  } texts[] = {
      {0, info.cpuKind},
      {1, sizeof(void *) == 8 ? "x86-64" : "x86"},
      {2, sizeof(void *) == 8 ? "Linux x86-64" : "Linux x86"},
      {3, VerBuildId()},
      {5, "4.0.0.a8"},
      {6, "4.0.0.a8"},
      {7, host},
      {8, "Linux"},
      {9, info.osVersion},
      {10, info.osBuild},
      {13, VerCommitString()},
      {14, "release"},
      {15, rev},
  };
  // Text parameters must have isText 1 and intValue 0; numbers 11 and 12 below are the reverse.
  for (const Case &c : texts) {
    VerParam p;
    ASSERT_EQ(VerGetVersionParam(c.number, &p), 1) << c.number;
    EXPECT_EQ(p.isText, 1u) << c.number;
    EXPECT_EQ(p.intValue, 0) << c.number;
    EXPECT_EQ(std::string(p.text), c.text) << c.number;
  }
  struct NumberCase {
    int number;
    int value;
  } numbers[] = {{11, static_cast<int>(getpid())}, {12, HostNumCpus()}};
  for (const NumberCase &c : numbers) {
    VerParam p;
    ASSERT_EQ(VerGetVersionParam(c.number, &p), 1);
    EXPECT_EQ(p.isText, 0u);
    EXPECT_EQ(p.intValue, c.value);
  }
  // Parameter 15 is the head of the revision that ends the COMMIT text.
  std::string commit = VerCommitString();
  // The revision is the last blank-separated word of the commit text; it is compared only when it
  // is not "unknown".
  std::string revision = commit.substr(commit.rfind(' ') + 1);
  if (revision != "unknown") {
    EXPECT_EQ(revision.substr(0, 8), rev);
  }
}

TEST(VerGetVersionParam, UndefinedAndOutOfRangeNumbersAreRefused) {
  // Number 4 has no parameter, and nothing outside 0 to 15 is accepted, down to INT_MIN.
  for (int number : {4, 16, 17, 1000, INT_MAX, -1, -16, INT_MIN}) {
    VerParam p;
    p.isText = 7;
    p.intValue = 7;
    snprintf(p.text, sizeof p.text, "stale");
    EXPECT_EQ(VerGetVersionParam(number, &p), 0) << number;
    // A refused number also resets p to an empty text with isText 1 and intValue 0, replacing the
    // stale 7s and "stale".
    EXPECT_EQ(p.isText, 1u) << number;
    EXPECT_EQ(p.intValue, 0) << number;
    EXPECT_STREQ(p.text, "") << number;
  }
}

}  // namespace
