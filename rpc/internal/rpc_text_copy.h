// The heap copies that the settings exports keep of their callers' texts.
#ifndef TW_RPC_TEXT_COPY_H
#define TW_RPC_TEXT_COPY_H

#include <cstdlib>
#include <cstring>

// A copy of text that free releases; null when memory ran out, and the
// caller then keeps the setting it had.  Made through malloc rather than
// strdup: AddressSanitizer serves strdup itself, beyond the reach of a
// test program's malloc, so that no allocation-failure run there could fail
// the copy.
inline char *TwkSupCopyText(const char *text) {
  const size_t size = strlen(text) + 1;
  auto *copy = static_cast<char *>(malloc(size));
  if (copy != nullptr) memcpy(copy, text, size);
  return copy;
}

#endif
