// The IFERR text check over any text: a text that passes holds either an
// EXEC with its '%' or no ';' outside quotes, so its replay is one command.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vt_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  VtIfErrTextProblem p = VtCheckIfErrText(text);
  bool hasSemicolon = VtFindUnquotedSemicolon(text, 0) != std::string_view::npos;
  bool hasPercent = text.find('%') != std::string_view::npos;
  if (p == VT_IFERR_TEXT_OK && hasSemicolon && !hasPercent) {
    std::abort();
  }
  if (p == VT_IFERR_EXEC_NO_PERCENT && hasPercent) {
    std::abort();
  }
  if (p == VT_IFERR_SEMICOLON && !hasSemicolon) {
    std::abort();
  }
  // Masking never changes a text's length, so a masked replay echo lines
  // up with the stored text.
  if (VtMaskSecrets(text).size() != size) {
    std::abort();
  }
  return 0;
}
