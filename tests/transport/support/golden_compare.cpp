/*
 * Compares encoded bytes with a golden vector and formats bytes for failure messages.
 * SameWireBytes checks the lengths and then every byte outside the filler ranges. On any mismatch
 * it reports both sequences in full through HexBytes as a gtest failure.
 */
#include "support/golden_compare.h"

#include <cstdio>

std::string HexBytes(const uint8_t *p, size_t n) {
  std::string s;
  // Room for two hex digits, a space and the terminator, so {0x0A, 0xFF} becomes "0A FF " with a
  // trailing space.
  char b[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

::testing::AssertionResult SameWireBytes(const uint8_t *got, size_t gotLength, const uint8_t *want,
                                         size_t wantLength,
                                         std::initializer_list<golden::Fill> fill) {
  // Each range is half-open, so {16, 7} skips indexes 16 to 22. An empty list skips nothing.
  auto isFill = [&](size_t i) {
    for (const golden::Fill &f : fill) {
      if (i >= f.offset && i < f.offset + f.length) return true;
    }
    return false;
  };
  // A length mismatch fails before any byte is looked at, so the loop never reads past either
  // buffer.
  bool same = gotLength == wantLength;
  for (size_t i = 0; same && i < wantLength; i++) {
    if (!isFill(i) && got[i] != want[i]) same = false;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n got:  " << HexBytes(got, gotLength) << "\n want: " << HexBytes(want, wantLength);
}
