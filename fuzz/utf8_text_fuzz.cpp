// The client-side UTF-8 functions on arbitrary bytes: no read past the
// length given (or the NUL), no write outside the destination, and their
// answers agree with each other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "twk_symbols.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int64_t destSize = data[0] % 16;
  const uint8_t *text = data + 1;
  const size_t n = size - 1;

  // One character from exactly n bytes, without a NUL after them.
  std::unique_ptr<char[]> exact(new char[n + 1]);
  memcpy(exact.get(), text, n);
  uint32_t ch = 0;
  const int64_t len = TwkNextUtf8Character(exact.get(), int64_t(n), &ch);
  check(len == -1 || (len >= 1 && len <= 4 && len <= int64_t(n)));
  if (len > 0) check(ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF));

  // The bytes as a NUL-terminated text.
  const std::string s(reinterpret_cast<const char *>(text), n);
  const char *z = s.c_str();
  size_t length = 0;
  const int all7 = TwkAll7Bit(z, &length);
  check(length == strlen(z));

  // A destination of exactly destSize bytes.
  std::unique_ptr<char[]> dest(new char[size_t(destSize)]);
  const int ok = TwkUtf8To8bit(z, dest.get(), destSize);
  if (ok) {
    check(destSize > 0 && strlen(dest.get()) < size_t(destSize));
    if (all7) check(strcmp(dest.get(), z) == 0);
  }
  if (all7 && destSize > int64_t(length)) check(ok);
  return 0;
}
