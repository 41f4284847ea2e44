// What the string exports share with their tests: the scan of UTF-16 text
// whose result request 196 carries.
#ifndef TW_RPC_STRINGS_H
#define TW_RPC_STRINGS_H

#include <cstdint>

struct TwkUtf16Scan {
  int32_t largestClass = 127;  // 127, 255, 0xD7FF, 0xFFFF or 0x10000
  int32_t hasZero = 0;         // a unit 0 met while the scan still looks for them
};

// Classifies count units: the smallest class that holds every character
// (0x10000 once a surrogate is met), and whether a 0 unit was seen before
// the first unit above 255.
void TwkSupScanUtf16(TwkUtf16Scan *scan, const uint16_t *units, int64_t count);

#endif
