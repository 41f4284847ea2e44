// File-name expansion of outside names: never writes beyond the size it is
// given, always terminates, answers only whole absolute names, and answers
// the same twice.
//
// Input: two bytes of buffer size (little-endian, below 4,200), then the name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host_filename.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Values with separators of both kinds, references inside values, and one
  // too long for any buffer.
  setenv("FZ", "/fz\\dir", 1);
  setenv("FZREL", "rel\\\\x", 1);
  setenv("FZPCT", "%FZ%", 1);
  setenv("FZDOLLAR", "$FZ", 1);
  setenv("FZLONG", std::string(3000, 'L').c_str(), 1);
  setenv("FZEMPTY", "", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  const size_t outSize = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % 4200;
  // The name ends at its first NUL, as a C caller's would.
  const std::string name(reinterpret_cast<const char *>(data + 2), size - 2);

  // Exactly outSize bytes, so that the sanitizer sees any write beyond them.
  std::unique_ptr<char[]> first(new char[outSize + 1]);
  std::unique_ptr<char[]> second(new char[outSize + 1]);
  memset(first.get(), 'X', outSize + 1);
  memset(second.get(), 'Y', outSize + 1);
  const int a = HostExpandFileName(name.c_str(), first.get(), outSize);
  const int b = HostExpandFileName(name.c_str(), second.get(), outSize);
  check(first[outSize] == 'X' && second[outSize] == 'Y');

  if (outSize == 0) {
    check(a == 0 && b == 0);
    return 0;
  }
  const char *out = first.get();
  check(memchr(out, '\0', outSize) != nullptr);
  check(a == b && strcmp(out, second.get()) == 0);
  if (a == 0) {
    check(out[0] == '\0');
    return 0;
  }
  check(a == 1 && out[0] == '/' && strchr(out, '\\') == nullptr);
  // Only the leading separators may run together.
  const char *p = out;
  while (*p == '/') ++p;
  check(strstr(p, "//") == nullptr);
  return 0;
}
