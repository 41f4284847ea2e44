// Object specifications read from any command text in a logged-in session,
// and the number readers on any word: a specification is read or refused
// as a command error, the read position never moves back, and a number
// that reads is the number its digits say.
#include <algorithm>
#include <cstdint>
#include <string>

#include "vt_fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  uint64_t u = 0;
  int64_t v = 0;
  std::string message;
  if (VtParseUnsignedInt(text, &u, &message)) {
    std::string digits = !text.empty() && text[0] == '+' ? text.substr(1) : text;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (std::to_string(u) != digits) std::abort();
  } else if (message.empty()) {
    std::abort();
  }
  message.clear();
  if (VtParseSignedInt(text, &v, &message)) {
    std::string digits = text;
    const bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits.erase(0, 1);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (std::to_string(v) != (negative && digits != "0" ? "-" : "") + digits) std::abort();
  } else if (message.empty()) {
    std::abort();
  }

  VtTool &t = Vt();
  t.commandText.set(text, 1);
  for (int i = 0; i < 8; i++) {
    const size_t before = t.commandText.pos;
    bool more = true;
    vt_fuzz::step([&] {
      VtObjectSpec spec;
      more = VtParseObjectSpec(false, &spec);
    });
    if (t.commandText.pos < before || t.commandText.pos > t.commandText.text.size()) std::abort();
    if (!more || t.commandText.pos == before) break;
  }
  return 0;
}
