// Conversions of the thread-safe library: specials need no session; values
// that need an object ask the session process for one (or read it) when a
// session is given.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_version.h"
#include "oop_special.h"
#include "ts_exports.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 4000;

constexpr OopType kClassFloat = 135937;
constexpr OopType kClassSmallFloat = 136705;
constexpr OopType kClassLargePositiveInteger = 136193;
// Code points above this limit are refused in both directions: TwkTsCharToOop answers OOP_ILLEGAL
// and TwkTsOopToChar answers -1.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Copies four bytes in host byte order through memcpy, so p needs no particular alignment.
uint32_t u32At(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

// Decodes the bytes of a 64-bit integer object (sign word, low word, high
// word): true with *out set, or false with *out at the nearest limit.
bool TsDecodeLargeInteger(const uint8_t *bytes, int64_t count, int64_t *out) {
  // Any nonzero sign word means negative. The caller must supply at least 8 bytes. The high word
  // is read only when count reaches 12; with 8 to 11 bytes the magnitude is the low word alone.
  const bool negative = u32At(bytes) != 0;
  uint64_t magnitude = u32At(bytes + 4);
  if (count >= 12) magnitude |= static_cast<uint64_t>(u32At(bytes + 8)) << 32;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  // The unsigned negation followed by the cast gives the one value with no positive twin.
  // Magnitude 2^63 with the sign set gives INT64_MIN and true, while the same magnitude unsigned
  // gives INT64_MAX and false.
  if (negative && magnitude <= kLimit) {
    *out = static_cast<int64_t>(0 - magnitude);
    return true;
  }
  if (!negative && magnitude < kLimit) {
    *out = static_cast<int64_t>(magnitude);
    return true;
  }
  *out = negative ? INT64_MIN : INT64_MAX;
  return false;
}

extern "C" {

// The code point goes above a low byte of 0x1C, the tag TwkTsOopToChar checks for. For example, 65
// becomes 65 * 256 + 28 = 16668.
OopType TwkTsCharToOop(uint32_t codePoint) {
  TS_FILTER_GUARD();
  if (codePoint > kMaxCodePoint) return OOP_ILLEGAL;
  return static_cast<OopType>(codePoint) * 256 + 0x1C;
}

// Any other low byte answers -1. For 16668 the low byte is 0x1C and 16668 >> 8 gives 65. Shifted
// values above kMaxCodePoint also answer -1.
int TwkTsOopToChar(OopType oop) {
  TS_FILTER_GUARD();
  if ((oop & 0xFF) != 0x1C) return -1;
  const uint64_t value = (oop >> 8) & 0x7FFFFFFF;
  return value <= kMaxCodePoint ? static_cast<int>(value) : -1;
}

BoolType TwkTsOopIsSpecial(OopType oop) {
  TS_FILTER_GUARD();
  return TwkSupFetchSpecialClass(oop) != OOP_ILLEGAL;
}

OopType TwkTsFetchSpecialClass(OopType oop) {
  TS_FILTER_GUARD();
  return TwkSupFetchSpecialClass(oop);
}

OopType TwkTsDoubleToSmallDouble(double value) {
  TS_FILTER_GUARD();
  return TwkSupDoubleToSmallDouble(value);
}

// No guard: as small as the conversion it shares.
OopType TwkTsI32ToOop(int32_t value) {
  return TwkSupSmallIntegerOf(value);
}

// Only a value with no SmallDouble form needs the session. Its 8 bytes, in host order, become a
// new kClassFloat object.
OopType TwkTsDoubleToOop(TwkSession *session, double value, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  const OopType small = TwkSupDoubleToSmallDouble(value);
  if (small != OOP_ILLEGAL) return small;
  if (session == nullptr) {
    tsArgError(err, TS_ERR_NOT_DOUBLE,
               "session==NULL and argument not representable as a SmallDouble");
    // 0, not 1: callers of this call test for 0.
    return 0;
  }
  uint8_t bytes[8];
  memcpy(bytes, &value, 8);
  return tsNewBytes(session, kClassFloat, bytes, 8, err);
}

// The bytes follow the layout TsDecodeLargeInteger reads: a sign word, then the low and high words
// of the magnitude. The magnitude is negated in unsigned arithmetic, so INT64_MIN yields 2^63
// without overflow. For example, -2^40 gives words {1, 0, 256}.
OopType TwkTsI64ToOop(TwkSession *session, int64_t value, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (TwkSupFitsSmallInteger(value)) return TwkSupSmallIntegerOf(value);
  if (session == nullptr) {
    tsArgError(err, TS_ERR_NOT_SMALLINT,
               "session==NULL and argument is not representable as a SmallInteger");
    return OOP_ILLEGAL;
  }
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const uint32_t words[3] = {value < 0 ? 1u : 0u, static_cast<uint32_t>(magnitude),
                             static_cast<uint32_t>(magnitude >> 32)};
  uint8_t bytes[12];
  memcpy(bytes, words, sizeof bytes);
  return tsNewBytes(session, kClassLargePositiveInteger, bytes, 12, err);
}

// A SmallDouble is converted locally. Anything else is fetched through tsFetchObjInfo and must be
// an 8-byte kClassFloat or a 4-byte kClassSmallFloat, which is widened.
BoolType TwkTsOopToDouble(TwkSession *session, OopType oop, double *result, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (TwkSupIsSmallDouble(oop)) {
    if (result != nullptr) *result = TwkSupSmallDoubleToDouble(oop);
    return 1;
  }
  if (session == nullptr) {
    tsArgError(err, TS_ERR_NOT_DOUBLE, "session==NULL and argument is not a SmallDouble");
    return 0;
  }
  TwkObjInfoSType info;
  uint8_t bytes[8] = {};
  const int64_t got = tsFetchObjInfo(session, oop, 0, &info, bytes, sizeof bytes, err);
  if (got < 0) return 0;
  // Nothing read together with access 0 is taken as no read authority, not as an empty object.
  if (got == 0 && info.access == 0) {
    tsArgError(err, TS_ERR_NO_READ_AUTH, "No read authorization to object");
    return 0;
  }
  double value;
  if (got == 8 && info.objClass == kClassFloat) {
    memcpy(&value, bytes, 8);
  } else if (got == 4 && info.objClass == kClassSmallFloat) {
    float single;
    memcpy(&single, bytes, 4);
    value = single;
  } else {
    char text[80];
    snprintf(text, sizeof text, "class %" PRIu64 " invalid for OopToDouble", info.objClass);
    tsArgError(err, TS_ERR_NOT_DOUBLE, text);
    return 0;
  }
  if (result != nullptr) *result = value;
  return 1;
}

// A SmallInteger is converted locally; any other value is fetched as up to 16 bytes. On failure
// *result still receives the value: 0 when the class or size does not match, or the nearest limit
// from TsDecodeLargeInteger.
BoolType TwkTsOopToI64(TwkSession *session, OopType oop, int64_t *result, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (TwkSupIsSmallInteger(oop)) {
    if (result != nullptr) *result = TwkSupSmallIntegerValue(oop);
    return 1;
  }
  if (session == nullptr) {
    tsArgError(err, TS_ERR_NOT_SMALLINT, "session==NULL and argument is not a SmallInteger");
    return 0;
  }
  TwkObjInfoSType info;
  uint8_t bytes[16] = {};
  const int64_t got = tsFetchObjInfo(session, oop, 0, &info, bytes, sizeof bytes, err);
  if (got < 0) return 0;
  if (got == 0 && info.access == 0) {
    tsArgError(err, TS_ERR_NO_READ_AUTH, "No read authorization to object");
    return 0;
  }
  int64_t value = 0;
  const bool fits = info.objClass == kClassLargePositiveInteger && got >= 8 && got <= 15 &&
                    TsDecodeLargeInteger(bytes, got, &value);
  if (!fits) {
    tsArgError(err, TS_ERR_NOT_I64, "LargeInteger not representable as int64");
    if (result != nullptr) *result = value;
    return 0;
  }
  if (result != nullptr) *result = value;
  return 1;
}

// The text is cut to size by snprintf. The answer is 3 whether or not a buffer is given.
int TwkTsVersion(char *buf, int64_t size) {
  TS_FILTER_GUARD();
  if (buf != nullptr && size > 0) {
    snprintf(buf, static_cast<size_t>(size), "%s build %s", VerVersionNumber(), VerBuildId());
  }
  return 3;
}

void TwkShutdown(void) {}
void TwkUnload(void) {}

}  // extern "C"
