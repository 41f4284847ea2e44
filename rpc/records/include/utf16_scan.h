// What a string of UTF-16 units needs on the other side: the class of its
// largest character and whether a 0 unit occurs early in it.  Both client
// libraries send this with request 196.
#ifndef TW_UTF16_SCAN_H
#define TW_UTF16_SCAN_H

#include <cstdint>

struct TwkUtf16ScanResult {
  // 127 (ASCII), 255 (one byte), 0xD7FF (below the surrogates), 0xFFFF (a
  // unit beyond them) or 0x10000 (a surrogate: characters beyond 16 bits).
  int32_t largestClass = 127;
  // A 0 unit among those looked at while the class was at most 255.
  int32_t hasZero = 0;
};

// Scans count units in phases: 0 units are noted until a unit above 255 is
// met; the scan stops at the first surrogate (0xD800 to 0xDFFF) met after a
// unit above 0xD7FF, or at the last unit.
void TwkSupScanUtf16(TwkUtf16ScanResult *result, const uint16_t *units, int64_t count);

#endif
