// Allocation and text services of the classic library.
#include "twk_host_services.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

constexpr int kTableSize = 256;

// a-z, and the accented small letters 0xE0-0xFE except the division sign
// 0xF7, map to their capitals 0x20 below; every other byte to itself.
int upperOf(int c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

// Bytes from 0x80 on are compared as they are.
int comparable(unsigned char c) {
  return c < 0x80 ? upperOf(c) : c;
}

}  // namespace

extern "C" {

void *TwkUtlMalloc(size_t size, const char * /*tag*/) {
  return UtlMalloc(size, "TwkUtlMalloc");
}

void *TwkUtlMalloc_(size_t size, const char *tag, int line) {
  return UtlMallocFileLine(size, line, tag);
}

void *TwkRealloc(void *block, size_t size, int line, const char *tag) {
  return UtlReallocFileLine(block, size, line, tag);
}

// A missing text matches nothing, as in TwkUtlPartialStrCmp_.
int TwkUtlPartialStrCmp(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return 1;
  return UtlPartialStrCmp(a, b);
}

// A missing text compares as an empty one.
int TwkHostStrCmpi(const char *a, const char *b) {
  return HostStrCmpi(a != nullptr ? a : "", b != nullptr ? b : "");
}

// A negative value (a signed char of a byte from 0x80) is outside the table
// as well and answered unchanged, never used as an index.
int TwkUtlToUpper(int c) {
  if (c < 0 || c >= kTableSize) return c;
  return upperOf(c);
}

int TwkUtlPartialStrCmp_(const char *a, const char *b, size_t *matched) {
  if (matched != nullptr) *matched = 0;
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return 1;
  size_t i = 0;
  for (;; ++i) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca == '\0' && cb == '\0') {
      if (matched != nullptr) *matched = i + 1;
      return 0;
    }
    if (comparable(ca) != comparable(cb)) {
      if (ca != '\0') return 1;
      if (matched != nullptr) *matched = i;
      return -1;
    }
  }
}

}  // extern "C"
