// SmallDoubles, the float kinds and constants, and TwkI32ToOop: the
// conversions both client libraries export without a session.
#include <bit>
#include <cstdint>

#include "oop_special.h"
#include "twk_export.h"

namespace {

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kFractionMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kExponentMask = uint64_t{0x7FF} << 52;
// The biased exponent a SmallDouble's e8 = 0 stands for.
constexpr int kExponentBias8 = 896;
// This is the bias already in exponent position. Decoding adds it to the packed fraction and
// exponent in one step.
constexpr uint64_t kBias8Bits = uint64_t{kExponentBias8} << 52;

uint64_t bitsOf(double d) {
  return std::bit_cast<uint64_t>(d);
}

}  // namespace

// A SmallDouble is laid out as tag 6 in bits 0-2, the sign in bit 3, the 52-bit fraction in bits
// 4-55 and e8 in bits 56-63. Only biased exponents 896 to 1151 fit. For example, 1.0 has biased
// exponent 1023, so e8 is 127 and the result is 6 | 127 << 56.
OopType TwkSupDoubleToSmallDouble(double value) {
  const uint64_t d = bitsOf(value);
  const uint64_t sign = d >> 63;
  const uint64_t fraction = d & kFractionMask;
  const int e8 = static_cast<int>((d >> 52) & 0x7FF) - kExponentBias8;
  // Both signed zeros are tested first, because their exponent 0 would otherwise give e8 = -896
  // and be refused.
  if ((d & ~kSignBit) == 0) return 6 | sign << 3;
  // e8 0 with a zero fraction would read back as zero.
  if (e8 < 0 || e8 > 255 || (e8 == 0 && fraction == 0)) return OOP_ILLEGAL;
  return 6 | sign << 3 | fraction << 4 | static_cast<uint64_t>(e8) << 56;
}

// r holds the fraction and e8 together. For 1.0, r is 127 << 52, and adding 896 << 52 restores
// exponent 1023. An r of 0 decodes to a zero that keeps its sign.
double TwkSupSmallDoubleToDouble(OopType oop) {
  const uint64_t r = oop >> 4;
  const uint64_t sign = (oop & 8) << 60;
  if (r == 0) return std::bit_cast<double>(sign);
  return std::bit_cast<double>((r + kBias8Bits) | sign);
}

extern "C" {

// Every int32 lies inside the SmallInteger range, so the value is not range-checked.
TWK_EXPORT OopType TwkI32ToOop(int32_t value) {
  return TwkSupSmallIntegerOf(value);
}

// Infinity is the only kind whose sign is returned. For a NaN, fraction bit 51 set means quiet.
// Negative zero counts as TWK_FLOAT_ZERO.
TWK_EXPORT int TwkFloatKindSign(double value) {
  const uint64_t d = bitsOf(value);
  const uint64_t fraction = d & kFractionMask;
  if ((d & kExponentMask) == kExponentMask) {
    if (fraction != 0) {
      return (fraction & (uint64_t{1} << 51)) != 0 ? TWK_FLOAT_QUIET_NAN : TWK_FLOAT_SIGNALING_NAN;
    }
    return (d & kSignBit) != 0 ? -TWK_FLOAT_INFINITY : TWK_FLOAT_INFINITY;
  }
  if ((d & ~kSignBit) == 0) return TWK_FLOAT_ZERO;
  return (d & kExponentMask) != 0 ? TWK_FLOAT_NORMAL : TWK_FLOAT_SUBNORMAL;
}

TWK_EXPORT int TwkFloatKind(double value) {
  const int kind = TwkFloatKindSign(value);
  return kind < 0 ? -kind : kind;
}

// A null pointer gives 0.
TWK_EXPORT int TwkFloatIsNaN(const double *value) {
  if (value == nullptr) return 0;
  const uint64_t d = bitsOf(*value);
  return (d & kExponentMask) == kExponentMask && (d & kFractionMask) != 0;
}

TWK_EXPORT double TwkFloatPlusInfinityVal(void) {
  return std::bit_cast<double>(uint64_t{0x7FF0000000000000});
}
TWK_EXPORT double TwkFloatMinusInfinityVal(void) {
  return std::bit_cast<double>(uint64_t{0xFFF0000000000000});
}
TWK_EXPORT double TwkFloatPlusQuietNanVal(void) {
  return std::bit_cast<double>(uint64_t{0x7FFFFFFFFFFFFFFF});
}
TWK_EXPORT double TwkFloatMinusQuietNanVal(void) {
  return std::bit_cast<double>(uint64_t{0xFFFFFFFFFFFFFFFF});
}
// Only the lowest fraction bit is set here, and bit 51 stays clear, so TwkFloatKindSign classifies
// this value as signaling.
TWK_EXPORT double TwkFloatPlusSignalingNanVal(void) {
  return std::bit_cast<double>(uint64_t{0x7FF0000000000001});
}
TWK_EXPORT double TwkFloatMinusSignalingNanVal(void) {
  return std::bit_cast<double>(uint64_t{0xFFF0000000000001});
}

}  // extern "C"
