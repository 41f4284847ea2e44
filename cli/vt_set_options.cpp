// SET's option table, in the order the words are tried.
#include "vt_set_options.h"

#include <cstring>

namespace {

// Short aliases for the value and match kinds, so that each row of kRows fits on a line.
constexpr VtSetValues NONE = VT_SET_NO_VALUE;
constexpr VtSetValues ONE = VT_SET_ONE_VALUE;
constexpr VtSetValues TWO = VT_SET_TWO_VALUES;
constexpr VtSetValues SECRET = VT_SET_SECRET_VALUE;
constexpr VtSetMatch PREFIX = VT_SET_PREFIX;
constexpr VtSetMatch EXACT = VT_SET_EXACT;
constexpr VtSetMatch STARTS = VT_SET_STARTS;

// Ambiguity rows hold their words separated by '|'; every word is a whole
// word, except "VELL" and "HOST" (and "JWT"), whose leading parts count.
// They end the command, so they take no value.
const VtSetOption kRows[] = {
    {"C|CA", EXACT, nullptr, "*C", NONE},
    {"CATEGORY:", PREFIX, nullptr, nullptr, VT_SET_CATEGORY_VALUE},
    {"CLASS:", PREFIX, nullptr, nullptr, ONE},
    {"COMPILE_ENV:", PREFIX, nullptr, nullptr, ONE},
    {"CACHENAME:", PREFIX, nullptr, nullptr, ONE},
    {"CACERT:", PREFIX, nullptr, nullptr, ONE},
    {"CERT:", PREFIX, nullptr, nullptr, ONE},
    {"DIRECTORY:", PREFIX, nullptr, nullptr, ONE},
    {"E", EXACT, nullptr,
     "argument could be any of  EDITORNAME: ENABLEREMOVEALL ENVVAR EXTRAVELLARGS: ENVPASSWORD\n",
     NONE},
    {"EN|ENV", EXACT, nullptr, "argument could be any of ENVVAR ENVPASSWORD\n", NONE},
    {"EDITORNAME:", PREFIX, nullptr, nullptr, ONE},
    {"ENVVAR", EXACT, nullptr, nullptr, TWO},
    {"ENVPASSWORD", PREFIX, nullptr, nullptr, ONE},
    {"EXTRAVELLARGS:", PREFIX, nullptr, nullptr, ONE},
    {"FILEPASSWORD", PREFIX, nullptr, nullptr, ONE},
    {"VELL", PREFIX, nullptr, "argument could be any of  VELLNETID:  TARNWELL: \n", NONE},
    {"VELLNETID:", PREFIX, nullptr, nullptr, ONE},
    {"INPUTPAUSEONERROR", EXACT, nullptr, nullptr, ONE},
    {"TARNWELL:", PREFIX, nullptr, nullptr, ONE},
    {"HOST", PREFIX, nullptr, "argument could be any of  HOSTPASSWORD:  HOSTUSERNAME:\n", NONE},
    {"HOSTPASSWORD:", PREFIX, nullptr, nullptr, SECRET},
    {"HOSTUSERNAME:", PREFIX, nullptr, nullptr, ONE},
    {"JWT", PREFIX, nullptr, "argument could be any of  JWTPASSWORD: JWTJSONFILENAME:\n", NONE},
    {"JWTPASSWORD:", PREFIX, nullptr, nullptr, ONE},
    {"JWTJSONFILENAME:", PREFIX, nullptr, nullptr, TWO},
    {"N", EXACT, nullptr, "argument could be any of  NEXIL: NRSDEFAULTS:\n", NONE},
    {"NRSDEFAULTS:", PREFIX, nullptr, nullptr, ONE},
    {"NEXIL:", PREFIX, nullptr, nullptr, ONE},
    {"PASSWORD:", PREFIX, nullptr, nullptr, SECRET},
    {"SOLOLOGIN", STARTS, "SOLO", nullptr, ONE},
    {"ONETIMEPASSWORD", STARTS, "ONETIME", nullptr, ONE},
    {"KEY:", PREFIX, nullptr, nullptr, ONE},
    {"L", EXACT, nullptr, "argument could be any of  LEVEL: LIMIT: LOGFILE:\n", NONE},
    {"LI", EXACT, nullptr, "argument could be any of  LIMIT:  LISTWINDOW \n", NONE},
    {"LEVEL:", PREFIX, nullptr, nullptr, ONE},
    {"LIMIT:", PREFIX, nullptr, nullptr, ONE},
    {"LISTWINDOW", PREFIX, nullptr, nullptr, ONE},
    {"LOGFILE:", PREFIX, nullptr, nullptr, ONE},
    {"S", EXACT, nullptr, "argument could be any of  SESSION: SOURCESTRINGCLASS STACKPAD HOLT\n",
     NONE},
    {"ST", EXACT, nullptr, "argument could be any of  STACKPAD HOLT\n", NONE},
    {"SESSION:", PREFIX, nullptr, nullptr, ONE},
    {"SESSIONINIT", EXACT, nullptr, nullptr, ONE},
    {"HOLT", EXACT, nullptr, nullptr, ONE},
    {"ENABLEREMOVEALL", EXACT, nullptr, nullptr, ONE},
    {"SINGLECOLUMN", EXACT, nullptr, nullptr, ONE},
    {"SOURCESTRINGCLASS", PREFIX, nullptr, nullptr, ONE},
    {"STACKPAD", EXACT, nullptr, nullptr, ONE},
    {"TAB", PREFIX, nullptr, nullptr, ONE},
    {"TR|TRA", EXACT, nullptr, "argument could be any of TRAIT: TRANSACTIONMODE \n", NONE},
    {"TRAIT:", PREFIX, nullptr, nullptr, ONE},
    {"TRANSACTIONMODE", PREFIX, nullptr, nullptr, ONE},
    {"USERNAME:", PREFIX, nullptr, nullptr, ONE},
    {"INCONVERSION", EXACT, nullptr, nullptr, NONE},
    {"AUTOSTACKSAVE", STARTS, "AUTOS", nullptr, ONE},
};

// True only when word is a non-empty leading part of keyword, the whole keyword included: "USER"
// fits "USERNAME:", but "USERNAME:X" is longer and fails, and an empty word never fits anything.
bool isLeadingPart(const std::string &word, const std::string &keyword) {
  return !word.empty() && word.size() <= keyword.size() &&
         keyword.compare(0, word.size(), word) == 0;
}

// Tries each '|'-separated alternative of the row's keyword in turn and stops at the first hit.
// For example, the EXACT row "C|CA" given "CA" fails "C", then matches "CA".
bool rowMatches(const VtSetOption &row, const std::string &word) {
  std::string keys = row.keyword;
  size_t from = 0;
  while (true) {
    size_t bar = keys.find('|', from);
    std::string key = keys.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    // STARTS rows ignore the alternative and test whether the word begins with row.start.
    // "SOLOLOGINX" and "SOLO" both select SOLOLOGIN. "SOL" is shorter than "SOLO", so the compare
    // is unequal and it fails. PREFIX rows accept any leading part of the alternative.
    bool hit = row.match == EXACT    ? word == key
               : row.match == STARTS ? word.compare(0, std::strlen(row.start), row.start) == 0
                                     : isLeadingPart(word, key);
    if (hit) {
      return true;
    }
    // The last alternative has no '|' after it, so a miss there ends the search for this row.
    if (bar == std::string::npos) {
      return false;
    }
    // Skips past the bar to the next alternative.
    from = bar + 1;
  }
}

}  // namespace

// Walks kRows in order and returns the first row that matches, so an earlier row shadows later
// ones for the same word. "C" stops at the exact "C|CA" row, while "CAT" passes it and reaches
// CATEGORY:. "V" hits the "VELL" ambiguity row, but "VELLN" is longer than "VELL" and reaches
// VELLNETID:. "T" selects TARNWELL:, which comes before TAB and TRAIT:.
const VtSetOption *VtFindSetOption(const std::string &upperWord) {
  for (const VtSetOption &row : kRows) {
    if (rowMatches(row, upperWord)) {
      return &row;
    }
  }
  // No row matched; the caller reports the option as invalid and moves on to the next word.
  return nullptr;
}
