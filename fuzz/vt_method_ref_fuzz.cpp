// Method references and the word tables of LIST, TRLIST and FILEOUT over
// any text: a reference that is read names a class and a selector and
// ends inside the text; a refusal is one of the reader's two answers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt_code.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t start : {size_t(0), size / 2}) {
    VtMethodRefParts parts;
    std::string error;
    if (VtSplitMethodRef(text, start, "class", &parts, &error)) {
      if (parts.name.empty() || parts.selector.empty() || parts.end > text.size() ||
          parts.end <= start) {
        std::abort();
      }
    } else if (!error.empty() && error != "expected '>>' or 'class >>' after class name \n") {
      std::abort();
    }
  }
  const std::string word = text.substr(0, text.find_first_of(" \t\r\n"));
  for (VtWordChoice c : {VtListWordChoice(word), VtTraitListWordChoice(word),
                         VtFileOutWordChoice(word, false), VtFileOutWordChoice(word, true)}) {
    if (c.refusal != nullptr && std::string(c.refusal).rfind("argument could be any of", 0) != 0) {
      std::abort();
    }
  }
  return 0;
}
