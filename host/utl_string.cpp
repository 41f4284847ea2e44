// Bounded copies and comparisons of NUL-terminated texts.
#include "utl_string.h"

#include <cctype>
#include <cstring>

size_t UtlStrlcpy(char *dst, const char *src, size_t size) {
  size_t len = strlen(src);
  if (size > 0) {
    // Example: src "hello" with size 4 copies "hel" and answers 5; since 5 >= 4, the caller can
    // tell the copy was cut. Size 0 writes nothing.
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

size_t UtlStrlcat(char *dst, const char *src, size_t size) {
  size_t srcLen = strlen(src);
  // The search for the terminator is bounded by size, so an unterminated destination is never read
  // past size bytes.
  const void *nul = memchr(dst, '\0', size);
  if (nul == nullptr) {
    // No terminator within size: nothing can be appended safely.
    return size + srcLen;
  }
  size_t dstLen = static_cast<size_t>(static_cast<const char *>(nul) - dst);
  // dstLen < size here, so room cannot wrap. Example: size 8, dst "abc", src "defgh" gives room 4,
  // text "abcdefg" and answer 8.
  size_t room = size - dstLen - 1;
  size_t n = srcLen < room ? srcLen : room;
  memcpy(dst + dstLen, src, n);
  dst[dstLen + n] = '\0';
  return dstLen + srcLen;
}

int HostStrCmpi(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int ca = toupper(static_cast<unsigned char>(*a));
    int cb = toupper(static_cast<unsigned char>(*b));
    // The loop stops at the first end or mismatch; two ends together are equal.
    if (ca == 0 || cb == 0 || ca != cb) {
      if (ca == cb) return 0;
      if (ca == 0) return -1;
      if (cb == 0) return 1;
      return ca < cb ? -1 : 1;
    }
  }
}

namespace {

// This is fixed ASCII folding, unaffected by the locale, unlike the toupper used in HostStrCmpi.
unsigned char asciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

int UtlPartialStrCmp(const char *a, const char *b) {
  if (*a == '\0' || *b == '\0') return 1;
  for (;; ++a, ++b) {
    unsigned char ca = asciiUpper(static_cast<unsigned char>(*a));
    unsigned char cb = asciiUpper(static_cast<unsigned char>(*b));
    // Example: "ab" against "ABC" gives -1, and "abc" against "ab" gives 1 at the mismatch with
    // the terminator.
    if (ca == '\0') return cb == '\0' ? 0 : -1;
    if (ca != cb) return 1;
  }
}

int HostCompareBytes(const void *a, const void *b, size_t lenA, size_t lenB) {
  size_t common = lenA < lenB ? lenA : lenB;
  int r = common > 0 ? memcmp(a, b, common) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  // Example: "ab" against "abc" with lengths 2 and 3 share equal bytes, so the shorter answers -1.
  if (lenA == lenB) return 0;
  return lenA < lenB ? -1 : 1;
}

const char *HostSkipToSpace(const char *text) {
  while (*text != '\0' && *text != ' ' && *text != '\t' && *text != '\n') ++text;
  return text;
}

const char *HostSkipSpaces(const char *text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
  return text;
}
