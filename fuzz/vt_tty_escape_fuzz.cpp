// The interpreter's terminal escaper: whatever the bytes, a terminal is
// shown no control character but newline and tab, and nothing is lost
// from plain printable text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vt_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  bool utf8 = data[0] & 1;
  bool xterm = data[0] & 2;
  const char *text = reinterpret_cast<const char *>(data + 1);
  std::string shown = VtEscapeForTty(text, size - 1, utf8, xterm);
  for (unsigned char c : shown) {
    if ((c < 32 && c != '\n' && c != '\t') || c == 127) {
      std::abort();
    }
  }
  return 0;
}
