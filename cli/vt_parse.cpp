// The parser: a command word to a code, a refusal before login, an
// ambiguity report or no match.
#include <cctype>

#include "vt_commands.h"
#include "vt_text.h"

namespace {

// Commands listed here take the rest of the line as their text, so a semicolon inside it does not
// end them.
bool takesWholeLine(int code) {
  switch (code) {
    case VT_CMD_CLASSMETHOD:
    case VT_CMD_DOIT:
    case VT_CMD_IFERROR:
    case VT_CMD_IFERR:
    case VT_CMD_INTERP:
    case VT_CMD_INTERPENV:
    case VT_CMD_METHOD:
    case VT_CMD_NBRUN:
    case VT_CMD_PRINTIT:
    case VT_CMD_REMARK:
    case VT_CMD_RUN:
    case VT_CMD_RUNENV:
    case VT_CMD_SHELL:
    case VT_CMD_SPAWN:
    case VT_CMD_TRCLASSMETHOD:
    case VT_CMD_TRMETHOD:
      return true;
    default:
      return false;
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// An exact match always counts. An abbreviation must be at least minLength long and shorter than
// the keyword, and a row with minLength 0 accepts only its full keyword.
bool rowMatches(const VtCommandRow &row, const std::string &word) {
  std::string_view keyword = row.keyword;
  if (word == keyword) {
    return true;
  }
  return row.minLength > 0 && word.size() >= row.minLength && word.size() < keyword.size() &&
         startsWith(keyword, word);
}

// A word that matches no keyword but is (a leading part of) one of these,
// at least minLength long, is reported as ambiguous with the prefix shown.
struct AmbiguityRow {
  const char *word;
  unsigned minLength;
  const char *report;
};
// Rows are scanned in order and the first hit wins: "IFE" is too long for "I" and "IN" but is a
// leading part of "IFER", so it is reported as "IFERR".
const AmbiguityRow kAmbiguity[] = {
    {"B", 1, "B"},       {"CO", 2, "CO"},         {"D", 1, "D"},
    {"DO", 2, "DO"},     {"DIS", 2, "DIS"},       {"E", 1, "E"},
    {"EX", 2, "EX"},     {"EXPECT", 3, "EXPECT"}, {"F", 1, "F"},
    {"FILE", 2, "FILE"}, {"H", 1, "H"},           {"I", 1, "I"},
    {"IN", 2, "IN"},     {"IFER", 2, "IFERR"},    {"INTER", 3, "INTERP"},
    {"L", 1, "L"},       {"LI", 2, "LI"},         {"LO", 2, "LO"},
    {"NB", 1, "NB"},     {"NBR", 3, "NBR"},       {"O", 1, "O"},
    {"P", 1, "P"},       {"PR", 2, "PR"},         {"R", 1, "R"},
    {"RE", 2, "RE"},     {"REM", 3, "REM"},       {"REMOVEALL", 4, "REMOVEALL"},
    {"S", 1, "S"},       {"SE", 2, "SE"},         {"ST", 2, "ST"},
    {"STA", 3, "STA"},   {"STAC", 4, "STAC"},     {"T", 1, "T"},
    {"U", 1, "U"},       {"VANTOR", 2, "VANTOR"},
};

VtParseOutcome matched(const VtCommandRow &row, bool loggedIn, const char *shownAs) {
  VtParseOutcome out;
  out.code = static_cast<int>(row.code);
  // The code is filled in either way; a command refused before login also carries the name it is
  // shown under.
  if (row.refusedBeforeLogin && !loggedIn) {
    out.kind = VtParseOutcome::REFUSED;
    out.name = shownAs;
  } else {
    out.kind = VtParseOutcome::CODE;
  }
  return out;
}

}  // namespace

VtParseOutcome VtParseWord(std::string_view rawWord, bool loggedIn) {
  std::string word = VtUpperWord(rawWord);
  VtParseOutcome none;
  if (word.empty()) {
    return none;
  }
  // "C" alone is taken as the CONTINUE row before any table search.
  if (word == "C") {
    for (size_t i = 0; i < VtCommandTableSize; ++i) {
      if (VtCommandTable[i].code == VT_CMD_CONTINUE) {
        return matched(VtCommandTable[i], loggedIn, "C");
      }
    }
  }
  // "L" gets code 48 only after login; before login it goes through the tables like any other
  // word.
  if (word == "L" && loggedIn) {
    VtParseOutcome out;
    out.kind = VtParseOutcome::CODE;
    out.code = 48;
    return out;
  }
  // A word longer than six letters that begins with EXPECT may match only EXPECT keywords, and it
  // is never reported as ambiguous.
  bool expectFamily = word.size() > 6 && startsWith(word, "EXPECT");
  auto scan = [&](const VtCommandRow *rows, size_t n, VtParseOutcome *out) {
    for (size_t i = 0; i < n; ++i) {
      const VtCommandRow &row = rows[i];
      // Rows with a different first letter are skipped. The main table is searched before the
      // extra rows, and the first matching row wins.
      if (row.keyword[0] != word[0]) {
        continue;
      }
      if (expectFamily && !startsWith(row.keyword, "EXPECT")) {
        continue;
      }
      if (rowMatches(row, word)) {
        *out = matched(row, loggedIn, row.keyword);
        return true;
      }
    }
    return false;
  };
  VtParseOutcome out;
  if (scan(VtCommandTable, VtCommandTableSize, &out) ||
      scan(VtCommandExtraRows, VtCommandExtraRowsSize, &out)) {
    return out;
  }
  if (!expectFamily) {
    for (const AmbiguityRow &row : kAmbiguity) {
      std::string_view full = row.word;
      if (word.size() >= row.minLength && word.size() <= full.size() && startsWith(full, word)) {
        out.kind = VtParseOutcome::AMBIGUOUS;
        out.name = row.report;
        return out;
      }
    }
  }
  return none;
}

std::string VtAmbiguityReport(std::string_view prefix) {
  std::string p = VtUpperWord(prefix);
  std::string text = "error: command could be any of: ";
  // Every main-table keyword that begins with the prefix is listed after a space, so the list
  // starts with two spaces after the colon; extra rows are not listed.
  for (size_t i = 0; i < VtCommandTableSize; ++i) {
    const VtCommandRow &row = VtCommandTable[i];
    if (startsWith(row.keyword, p)) {
      text += " ";
      text += row.keyword;
      if (row.abbreviatable == 0) {
        text += "(not abbreviatable)";
      }
    }
  }
  return text + "\n";
}

size_t VtCommandTextEnd(int code, std::string_view line, size_t start, size_t *next) {
  // The return value is where the command's text ends, and next is where the next command begins.
  if (takesWholeLine(code)) {
    *next = line.size();
    return line.size();
  }
  if (code == VT_CMD_EXEC) {
    // EXEC's text runs through the first '%' at or after start, and includes it: for "EXEC 3+4 %
    // X" with start 5, the percent sign is at 9, so the end and next are both 10.
    size_t pct = line.find('%', start);
    *next = pct == std::string_view::npos ? line.size() : pct + 1;
    return *next;
  }
  // Other commands end at the first unquoted semicolon, which next skips: in "A;B" with start 0
  // the end is 1 and next is 2. With no semicolon, both are the end of the line.
  size_t semi = VtFindUnquotedSemicolon(line, start);
  size_t end = semi == std::string_view::npos ? line.size() : semi;
  *next = semi == std::string_view::npos ? end : semi + 1;
  return end;
}
