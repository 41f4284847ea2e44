// The session-free conversions on any reference, double, date or time an
// application may pass: no undefined behaviour, and each round trip holds.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "date_micros.h"
#include "oop_special.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

template <typename T>
T take(const uint8_t *&data, size_t &size) {
  T v{};
  const size_t n = size < sizeof v ? size : sizeof v;
  memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint64_t word = take<uint64_t>(data, size);
  const int64_t seconds = take<int64_t>(data, size);
  const int32_t year = take<int32_t>(data, size);
  const int32_t day = take<int32_t>(data, size);
  const int32_t offset = take<int32_t>(data, size);
  const int32_t ms = take<int32_t>(data, size);

  // References: the class rule, SmallDoubles both ways, the old format.
  const OopType cls = TwkSupFetchSpecialClass(word);
  check(cls == OOP_ILLEGAL || TwkSupIsSpecial(word));
  const double d = std::bit_cast<double>(word);
  const OopType sd = TwkSupDoubleToSmallDouble(d);
  if (sd != OOP_ILLEGAL) {
    check(std::bit_cast<uint64_t>(TwkSupSmallDoubleToDouble(sd)) == word);
  }
  if (TwkSupIsSmallDouble(word)) {
    const double back = TwkSupSmallDoubleToDouble(word);
    check(TwkSupDoubleToSmallDouble(back) == word || (word >> 4) == 0);
  }
  TwkSupOldOopConvert(static_cast<uint32_t>(word));

  // Dates: the special, the split and its inverse, time_t both ways.
  const int64_t micros = static_cast<int64_t>(word >> 13);
  const OopType small = TwkSupNewSmallDateAndTime(micros, offset);
  if (small != OOP_ILLEGAL) {
    check(TwkSupSmallDateAndTimeMicros(small) == micros);
    check(TwkSupSmallDateAndTimeOffset(small) == offset);
    TwkDateAndTime split = {};
    TwkSupMicrosToDateAndTime(micros, offset, &split);
    const int64_t start = TwkSupDateToMicros(split.year, split.dayOfYear, 0);
    check(start == -1 || start + split.microseconds == micros);
  }
  TwkSupDateToMicros(year, day, offset);
  TwkDateTimeSType r = {};
  if (TwkSupCTimeToDate(seconds, &r)) {
    int64_t back = 0;
    check(TwkSupDateToCTime(&r, &back) && back == seconds);
  }
  const TwkDateTimeSType given = {year, day, ms, OOP_NIL};
  int64_t out = 0;
  TwkSupDateToCTime(&given, &out);
  return 0;
}
