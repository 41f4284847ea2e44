// Client-side 7-bit test of a text; it needs no session and raises nothing.
#include <cstddef>
#include <cstdint>

#include "twk_symbols.h"

extern "C" {

TWK_EXPORT BoolType TwkAll7Bit(const char *text, size_t *length) {
  if (text == nullptr) {
    if (length != nullptr) *length = 0;
    return 0;
  }
  size_t n = 0;
  bool all7 = true;
  for (; text[n] != 0; n++) {
    if (static_cast<uint8_t>(text[n]) >= 0x80) all7 = false;
  }
  if (length != nullptr) *length = n;
  return all7 ? 1 : 0;
}

}  // extern "C"
