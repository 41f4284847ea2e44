// UTF-8 text functions that need no session, exported by both libraries.
// They raise nothing.
//
// They take text from applications and from the session process: they never
// read a byte at or past the length they are given (or past the NUL of a
// NUL-terminated text), and never write outside the destination's size.
#include <cstddef>
#include <cstdint>

#include "twk_utf8_text.h"

namespace {

bool isContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The text's characters when each is ASCII or a two-byte sequence of a value
// below 256; -1 when any character is wider, invalid or cut short.
int64_t count8BitCharacters(const uint8_t *s) {
  int64_t chars = 0;
  for (size_t i = 0; s[i] != 0; chars++) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      i++;
      continue;
    }
    // Only leads 0xC0 to 0xC3 give values below 256; 0xC4 to 0xDF give wider
    // ones, and three- and four-byte sequences and stray continuation bytes
    // never fit.
    if (b < 0xC0 || b > 0xC3 || !isContinuation(s[i + 1])) return -1;
    i += 2;
  }
  return chars;
}

}  // namespace

extern "C" {

TWK_EXPORT int64_t TwkNextUtf8Character(const char *utf8, int64_t available, uint32_t *character) {
  // A length of 0 leaves no byte to read, not even an ASCII one; without
  // the text or the place for its character there is nothing to decode.
  if (available < 1 || utf8 == nullptr || character == nullptr) return -1;
  const auto *s = reinterpret_cast<const uint8_t *>(utf8);
  const uint8_t b0 = s[0];
  if (b0 < 0x80) {
    *character = b0;
    return 1;
  }
  if (b0 < 0xC0) return -1;
  if (b0 < 0xE0) {
    if (available < 2 || !isContinuation(s[1])) return -1;
    const uint32_t v = (uint32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
    if (v < 0x80) return -1;
    *character = v;
    return 2;
  }
  if (b0 < 0xF0) {
    if (available < 3 || !isContinuation(s[1]) || !isContinuation(s[2])) return -1;
    const uint32_t v = (uint32_t(b0 & 0x0F) << 12) | (uint32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    *character = v;
    return 3;
  }
  if (available < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3])) {
    return -1;
  }
  // The lead's low 4 bits with the first continuation's 6 bits hold the
  // value above 16 bits: beyond 0x10F the value is beyond 0x10FFFF.
  if (((uint32_t(b0 & 0x0F) << 6) | (s[1] & 0x3F)) > 0x10F) return -1;
  const uint32_t v = (uint32_t(b0 & 0x0F) << 18) | (uint32_t(s[1] & 0x3F) << 12) |
                     (uint32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
  if (v < 0x10000) return -1;
  *character = v;
  return 4;
}

TWK_EXPORT BoolType TwkUtf8To8bit(const char *utf8, char *destination, int64_t destinationSize) {
  if (destination == nullptr) return 0;
  if (utf8 == nullptr) {
    if (destinationSize >= 1) destination[0] = '\0';
    return 0;
  }
  const auto *s = reinterpret_cast<const uint8_t *>(utf8);
  const int64_t chars = count8BitCharacters(s);
  // A destination of size 0 has no room even for the NUL: nothing is
  // written, and the text does not fit.
  if (chars < 0 || destinationSize < 1) return 0;
  int64_t copied = 0;
  size_t i = 0;
  bool normal = true;
  while (copied < destinationSize - 1 && s[i] != 0) {
    if (s[i] < 0x80) {
      destination[copied++] = static_cast<char>(s[i++]);
      continue;
    }
    const uint32_t v = (uint32_t(s[i] & 0x1F) << 6) | (s[i + 1] & 0x3F);
    if (v < 0x80) {  // overlong
      normal = false;
      break;
    }
    destination[copied++] = static_cast<char>(v);
    i += 2;
  }
  destination[copied] = 0;
  return normal && copied == chars ? 1 : 0;
}

}  // extern "C"
