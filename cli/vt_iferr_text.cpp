// The check that an IFERR text is safe to store and replay as one command
// line.  Pure, so that the fuzz target drives it directly.
#include <cctype>

#include "vt_text.h"

VtIfErrTextProblem VtCheckIfErrText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && VtIsBlank(text[i])) {
    ++i;
  }
  size_t letters = 0;
  static const char exec[] = "EXEC";
  while (letters < 4 && i + letters < text.size() &&
         std::toupper(static_cast<unsigned char>(text[i + letters])) == exec[letters]) {
    ++letters;
  }
  size_t end = i + letters;
  bool wordEnds = end >= text.size() || VtIsBlank(text[end]) || text[end] == ';';
  if (letters >= 3 && wordEnds) {
    // EXEC's text runs to its '%': without one the replay would read the
    // next lines of input as Smalltalk source.
    return text.find('%', end) == std::string_view::npos ? VT_IFERR_EXEC_NO_PERCENT
                                                          : VT_IFERR_TEXT_OK;
  }
  // A ';' would make the replayed line run a second command that the
  // IFERR table does not show as one.
  return VtFindUnquotedSemicolon(text, 0) == std::string_view::npos ? VT_IFERR_TEXT_OK
                                                                     : VT_IFERR_SEMICOLON;
}
