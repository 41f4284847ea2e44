// Byte reversal of traversal buffers (see plx_swizzle.h).
#include "plx_swizzle.h"

#include <cstring>

#include "plx_transport.h"
#include "plx_wire.h"

namespace {

constexpr size_t kReportHeader = 40;

void reverse16(const uint8_t *src, uint8_t *dst) {
  uint16_t v;
  memcpy(&v, src, 2);
  v = __builtin_bswap16(v);
  memcpy(dst, &v, 2);
}
void reverse32(const uint8_t *src, uint8_t *dst) {
  uint32_t v;
  memcpy(&v, src, 4);
  v = __builtin_bswap32(v);
  memcpy(dst, &v, 4);
}
void reverse64(const uint8_t *src, uint8_t *dst) {
  uint64_t v;
  memcpy(&v, src, 8);
  v = __builtin_bswap64(v);
  memcpy(dst, &v, 8);
}

void walk(PlxSession *s, uint8_t *first, const uint8_t *end, uint8_t *dest, size_t destSize,
          bool incoming) {
  const size_t total = static_cast<size_t>(end - first);
  if (dest == nullptr) {
    dest = first;
    destSize = total;
  }
  if (destSize < total) swizzleError(s, "swizzleTravBuf size");
  size_t ofs = 0;
  while (ofs < total) {
    // A header that the body does not hold whole is never read.
    if (total - ofs < kReportHeader) swizzleError(s, "swizzleTravBuf body size");
    const uint8_t *src = first + ofs;
    uint8_t *d = dest + ofs;
    const uint32_t rawSize = PlxLoadLe32(src);
    const uint64_t rawBits = PlxLoadLe64(src + 32);
    reverse32(src, d);
    reverse16(src + 4, d + 4);
    reverse16(src + 6, d + 6);
    for (size_t f = 8; f < kReportHeader; f += 8) reverse64(src + f, d + f);
    const uint64_t valueSize = incoming ? __builtin_bswap32(rawSize) : rawSize;
    const uint64_t bits = incoming ? __builtin_bswap64(rawBits) : rawBits;

    const uint64_t next = kReportHeader + PlxRound8(valueSize);
    if (ofs + next <= ofs) swizzleError(s, "swizzleTravBuf infinite loop");
    // The value buffer must lie in the body (it is read) and in the
    // destination (it is written).
    if (valueSize > total - ofs - kReportHeader) swizzleError(s, "swizzleTravBuf body size");
    if (valueSize > 0) {
      const uint8_t *value = src + kReportHeader;
      uint8_t *out = d + kReportHeader;
      const size_t v = static_cast<size_t>(valueSize);
      switch (bits & 3) {
        case 1:
          PlxSwizzleByteBody(s, static_cast<int>((bits >> 8) & 3), value, v, out);
          break;
        case 3:
          if (out != value) memcpy(out, value, v);
          break;
        default:
          for (size_t w = 0; w + 8 <= v; w += 8) reverse64(value + w, out + w);
          if (out != value) memcpy(out + v / 8 * 8, value + v / 8 * 8, v % 8);
          break;
      }
    }
    const size_t reportEnd = static_cast<size_t>(next < total - ofs ? next : total - ofs);
    // The filler that raises the value buffer to 8 bytes is copied with it:
    // a reversed copy is the whole report, never what the destination held
    // before (for an outgoing buffer that would be stale output on the wire).
    const size_t filled = kReportHeader + static_cast<size_t>(valueSize);
    if (d != src && reportEnd > filled) memcpy(d + filled, src + filled, reportEnd - filled);
    ofs += reportEnd;
  }
}

}  // namespace

void swizzleTravBuf(PlxSession *s, uint8_t *first, const uint8_t *end, uint8_t *dest,
                    size_t destSize) {
  walk(s, first, end, dest, destSize, true);
}

void swizzleTravBufOut(PlxSession *s, uint8_t *first, const uint8_t *end, uint8_t *dest,
                       size_t destSize) {
  walk(s, first, end, dest, destSize, false);
}

void PlxSwizzleByteBody(PlxSession *s, int kind, const uint8_t *src, size_t length, uint8_t *dst) {
  if (kind == 0) {
    if (src != dst) memmove(dst, src, length);
    return;
  }
  const size_t width = size_t{1} << kind;
  if (reinterpret_cast<uintptr_t>(src) % width != 0) swizzleError(s, "PlxSwizzleByteBody src");
  if (reinterpret_cast<uintptr_t>(dst) % width != 0) swizzleError(s, "PlxSwizzleByteBody dest");
  const size_t whole = length / width * width;
  for (size_t i = 0; i < whole; i += width) {
    if (width == 2)
      reverse16(src + i, dst + i);
    else if (width == 4)
      reverse32(src + i, dst + i);
    else
      reverse64(src + i, dst + i);
  }
  if (src != dst) memcpy(dst + whole, src + whole, length - whole);
}
