// The interpreter's command parser and the quote-aware line routines: any
// word parses to one outcome, a refusal or ambiguity names a keyword or
// prefix, and the echo's password masking keeps the line's length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt_commands.h"
#include "vt_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  bool loggedIn = data[0] & 1;
  std::string line(reinterpret_cast<const char *>(data + 1), size - 1);
  VtParseOutcome o = VtParseWord(line, loggedIn);
  if ((o.kind == VtParseOutcome::REFUSED || o.kind == VtParseOutcome::AMBIGUOUS) &&
      o.name.empty()) {
    std::abort();
  }
  if (o.kind == VtParseOutcome::REFUSED && loggedIn) {
    std::abort();
  }
  if (o.kind == VtParseOutcome::AMBIGUOUS) {
    (void)VtAmbiguityReport(o.name);
  }
  std::string masked = VtMaskSecrets(line);
  if (masked.size() != line.size()) {
    std::abort();
  }
  size_t at = 0;
  while ((at = VtFindUnquotedSemicolon(line, at)) != std::string::npos) {
    if (line[at] != ';') {
      std::abort();
    }
    ++at;
  }
  return 0;
}
