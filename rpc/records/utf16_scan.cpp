// The phases of the scan: each starts at the unit that ended the one before,
// so one unit can move the class up more than one step.
#include "utf16_scan.h"

void TwkSupScanUtf16(TwkUtf16ScanResult *result, const uint16_t *units, int64_t count) {
  *result = TwkUtf16ScanResult{};
  int phase = 1;
  for (int64_t i = 0; i < count;) {
    const uint16_t u = units[i];
    switch (phase) {
      case 1:
      case 2:
        if (u == 0) result->hasZero = 1;
        if (phase == 1 && u > 127) {
          phase = 2;
          result->largestClass = 255;
          continue;
        }
        if (phase == 2 && u > 255) {
          phase = 3;
          result->largestClass = 0xD7FF;
          continue;
        }
        break;
      case 3:
        if (u > 0xD7FF) {
          phase = 4;
          result->largestClass = 0xFFFF;
          continue;
        }
        break;
      default:
        if (u >= 0xD800 && u <= 0xDFFF) {
          result->largestClass = 0x10000;
          return;
        }
    }
    i++;
  }
}
