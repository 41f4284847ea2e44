// Method source as it is printed: tabs widened, lone carriage returns made
// into CR LF, and the choice of how source read from a file becomes the
// session's string.  Pure.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "vt_code.h"

namespace {

// The index of the first c in bytes[from, count), or count.
size_t findFrom(const char *bytes, size_t from, size_t count, char c) {
  const void *at = std::memchr(bytes + from, c, count - from);
  return at == nullptr ? count : size_t(static_cast<const char *>(at) - bytes);
}

}  // namespace

std::string VtSourceLayout::feed(const char *bytes, size_t count) {
  std::string out;
  if (count == 0) return out;
  out.reserve(count + count / 8);
  // Where the next tab and carriage return are (count: none left); each is
  // looked for again only once passed, so the piece is scanned once.
  size_t nextTab = findFrom(bytes, 0, count, '\t');
  size_t nextCr = findFrom(bytes, 0, count, '\r');
  size_t i = 0;
  while (i < count) {
    if (pendingCr_) {
      // The carriage return held back at the end of the last piece (or
      // just now) learns what follows it only here.
      out += '\r';
      if (bytes[i] != '\n') out += '\n';
      pendingCr_ = false;
    }
    // The run up to the next tab or carriage return is copied as it is.
    if (nextTab < i) nextTab = findFrom(bytes, i, count, '\t');
    if (nextCr < i) nextCr = findFrom(bytes, i, count, '\r');
    const size_t run = std::min(nextTab, nextCr);
    out.append(bytes + i, run - i);
    if (run == count) break;
    if (run == nextCr) {
      pendingCr_ = true;
    } else {
      out.append(static_cast<size_t>(tab_), ' ');
    }
    i = run + 1;
  }
  last_ = bytes[count - 1];
  any_ = true;
  return out;
}

std::string VtSourceLayout::finish() {
  std::string out;
  if (pendingCr_) {
    out = "\r\n";
    pendingCr_ = false;
    last_ = '\n';
  }
  if (any_ && last_ != '\n') out += '\n';
  any_ = false;
  return out;
}

bool VtAll7Bit(const unsigned char *bytes, size_t count) {
  // Eight bytes a test: a block of source may be megabytes.
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < count; ++i) {
    if (bytes[i] >= 0x80) return false;
  }
  return true;
}

VtSourcePlan VtPlanMethodSource(bool fileUtf8, bool all7Bit, bool unicode16, bool conversion) {
  if (all7Bit) {
    if (!unicode16) return VT_SRC_AS_IS;
    return conversion ? VT_SRC_BYTES_TO_U16 : VT_SRC_WITH_ALL_U16;
  }
  if (fileUtf8) return VT_SRC_DECODE_UTF8;
  return unicode16 ? VT_SRC_WITH_ALL_U16 : VT_SRC_AS_IS;
}
