// The command table, the parser's rules and its outcome.
#ifndef TW_VT_COMMANDS_H
#define TW_VT_COMMANDS_H

#include <cstddef>
#include <string>
#include <string_view>

struct VtCommandRow {
  const char *keyword;
  unsigned code;
  unsigned needsLogin;
  unsigned abbreviatable;
  unsigned minLength;  // shortest accepted form; 0: the whole word only
  unsigned refusedBeforeLogin;
};

// The 113 rows in table order (the ambiguity report and HELP walk them).
extern const VtCommandRow VtCommandTable[];
extern const size_t VtCommandTableSize;
// The words that the parser knows without a row.
extern const VtCommandRow VtCommandExtraRows[];
extern const size_t VtCommandExtraRowsSize;

struct VtParseOutcome {
  enum Kind { CODE, REFUSED, AMBIGUOUS, UNKNOWN } kind = UNKNOWN;
  int code = 0;
  std::string name;  // REFUSED: the keyword to show; AMBIGUOUS: the prefix
};

// The parser's decision for a command word: a code, a refusal before login,
// an ambiguity (with the prefix to report) or no match.  Pure.
VtParseOutcome VtParseWord(std::string_view word, bool loggedIn);

// Where the text of a command with this code ends in line, its word ending
// at start: at the line's end for the commands that take the whole line, at
// and with the first '%' for EXEC, else at the first ';' outside quotes.
// *next is where the next command begins.  Pure.
size_t VtCommandTextEnd(int code, std::string_view line, size_t start, size_t *next);

// "error: command could be any of: " and the rows that begin with prefix.
std::string VtAmbiguityReport(std::string_view prefix);

#endif
