// The conversions that need no session: the class of every special, the
// SmallDouble encoding over every exponent, the float kinds and constants,
// SmallIntegers and the old 32-bit format.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "oop_special.h"
#include "twk_oop.h"

namespace oop_special_test {

TEST(SpecialClassTest, EveryTagAndItsValues) {
  const struct {
    const char *name;
    OopType oop;
    OopType cls;
  } cases[] = {
      {"nil", OOP_NIL, TWK_CLASS_UNDEFINED_OBJECT},
      {"the other UndefinedObject value", 0x114, TWK_CLASS_UNDEFINED_OBJECT},
      {"an UndefinedObject of value 2", 0x214, OOP_ILLEGAL},
      {"false", OOP_FALSE, TWK_CLASS_BOOLEAN},
      {"true", OOP_TRUE, TWK_CLASS_BOOLEAN},
      {"a Boolean of value 2", 0x20C, OOP_ILLEGAL},
      // Only bits 8 to 39 are read for Booleans.
      {"true with bits above 39", OOP_TRUE | (uint64_t{1} << 40), TWK_CLASS_BOOLEAN},
      {"the Character 0", 0x1C, TWK_CLASS_CHARACTER},
      {"the last code point", (uint64_t{0x10FFFF} << 8) | 0x1C, TWK_CLASS_CHARACTER},
      {"one past the last code point", (uint64_t{0x110000} << 8) | 0x1C, OOP_ILLEGAL},
      {"row 0", 0x04, OOP_ILLEGAL},
      {"row 4", 0x24, OOP_ILLEGAL},
      {"row 5, any value", (uint64_t{0xFFFFFF} << 8) | 0x2C, 156161},
      {"row 6", 0x34, 159233},
      {"a small date-and-time", (uint64_t{12345} << 13) | 0x3C, TWK_CLASS_SMALL_DATE_AND_TIME},
      {"row 8 at 0", 0x44, 159745},
      {"row 8 at the last microsecond of a day", (uint64_t{86399999999} << 8) | 0x44, 159745},
      {"row 8 one day on", (uint64_t{86400000000} << 8) | 0x44, OOP_ILLEGAL},
      {"row 8 negative", (uint64_t(-1) << 8) | 0x44, OOP_ILLEGAL},
      {"row 9 day 366", (uint64_t{366} << 8) | 0x4C, 160001},
      {"row 9 day 367", (uint64_t{367} << 8) | 0x4C, OOP_ILLEGAL},
      {"row 9 with the largest int32 above", (uint64_t{INT32_MAX} << 17) | 0x4C, 160001},
      {"row 9 beyond int32 above", (uint64_t{INT32_MAX} + 1) << 17 | 0x4C, OOP_ILLEGAL},
      {"row 9 with the smallest int32 above", (uint64_t(int64_t{INT32_MIN}) << 17) | 0x4C, 160001},
      {"the first 56-bit special", 0x54, 161281},
      {"the last 56-bit special", 0xCC, 165121},
      {"row 26", 0xD4, OOP_ILLEGAL},
      {"row 31", 0xFC, OOP_ILLEGAL},
      {"a SmallInteger", 0x12, TWK_CLASS_SMALL_INTEGER},
      {"a SmallDouble", 0x7F00000000000006, TWK_CLASS_SMALL_DOUBLE},
      {"an object", 0x1234501, OOP_ILLEGAL},
      {"OOP_ILLEGAL", OOP_ILLEGAL, OOP_ILLEGAL},
      {"zero", 0, OOP_ILLEGAL},
  };
  // The case name is streamed on failure so that the failing tag and value can be identified.
  for (const auto &c : cases) {
    EXPECT_EQ(TwkSupFetchSpecialClass(c.oop), c.cls) << c.name;
  }
}

// The table by columns: every even low byte, and the odd ones beside them.
TEST(SpecialClassTest, TableColumnsForEveryLowByte) {
  // The class must depend only on the low byte with bit 0 cleared. Bits 1 and 2 pick the column:
  // 00 has no class, 01 is SmallInteger, 11 is SmallDouble, and 10 holds the specials, with the
  // row in bits 3 to 7.
  for (int low = 0; low < 256; low++) {
    const OopType cls = TwkSupSpecialClassOfTag(static_cast<uint8_t>(low));
    // Comparing against low & 0xFE requires each odd byte to give the same table entry as the even
    // byte beside it.
    EXPECT_EQ(cls, TwkSupSpecialClassOfTag(static_cast<uint8_t>(low & 0xFE))) << low;
    switch ((low >> 1) & 3) {
      case 0:
        EXPECT_EQ(cls, OOP_ILLEGAL) << low;
        break;
      case 1:
        EXPECT_EQ(cls, TWK_CLASS_SMALL_INTEGER) << low;
        break;
      case 3:
        EXPECT_EQ(cls, TWK_CLASS_SMALL_DOUBLE) << low;
        break;
      default: {
        const int row = low >> 3;
        // Rows 1, 2, 3 and 5 to 25 carry a class; rows 0, 4 and 26 to 31 carry none. For example,
        // low byte 0x2C is row 5 and has a class.
        const bool hasClass = row == 1 || row == 2 || row == 3 || (row >= 5 && row <= 25);
        EXPECT_EQ(cls != OOP_ILLEGAL, hasClass) << low;
      }
    }
    // Odd references are objects, never specials.
    if (low & 1) {
      // 0x1200 puts a nonzero id above the odd tag, so the oop is read as an object reference and
      // no class is reported.
      EXPECT_EQ(TwkSupFetchSpecialClass(0x1200 | uint64_t(low)), OOP_ILLEGAL) << low;
    }
  }
}

// The 56-bit specials (rows 10 to 25): every value has the row's class, and
// the value reads back signed and unsigned from bits 8 to 63.
TEST(SpecialClassTest, FiftySixBitSpecialsOverRandomValues) {
  std::mt19937_64 rng(13);
  for (int row = 10; row <= 25; row++) {
    // The tag of a row is row * 8 + 4, so row 10 gives 0x54 and row 25 gives 0xCC; the expected
    // class steps by 256 per row from row 10's.
    const uint64_t tag = uint64_t(row) * 8 + 4;
    const OopType cls = 161281 + 256 * OopType(row - 10);
    // These are edge values: zero, the all-ones 56-bit value, and bit 55 alone, which reads as
    // negative when taken signed.
    for (uint64_t v : {uint64_t{0}, (uint64_t{1} << 56) - 1, uint64_t{1} << 55}) {
      EXPECT_EQ(TwkSupFetchSpecialClass(v << 8 | tag), cls) << row;
    }
    for (int i = 0; i < 1000; i++) {
      // Shifting right by 8 keeps 56 random bits, so v << 8 loses nothing.
      const uint64_t v = rng() >> 8;
      const OopType oop = v << 8 | tag;
      ASSERT_EQ(TwkSupFetchSpecialClass(oop), cls) << row;
      EXPECT_EQ(oop >> 8, v);
      // An arithmetic shift of the oop must equal sign extension of the 56-bit value, because (v
      // << 8) >> 8 on a signed value copies bit 55 into the top byte.
      EXPECT_EQ(static_cast<int64_t>(oop) >> 8, static_cast<int64_t>(v << 8) >> 8);
    }
  }
}

TEST(SmallIntegerTest, RangeAndEncoding) {
  // A SmallInteger is its value shifted left by 3 with low tag bits 010, so 0 encodes as 2 and -1
  // as ...FFF8 | 2.
  EXPECT_EQ(TwkI32ToOop(0), 2u);
  EXPECT_EQ(TwkI32ToOop(-1), uint64_t(-8) | 2);
  EXPECT_EQ(TwkI32ToOop(INT32_MIN), (uint64_t(int64_t{INT32_MIN}) << 3) | 2);
  // The range is 61-bit signed: -2^60 and 2^60 - 1 fit, and one step past either end does not.
  EXPECT_TRUE(TwkSupFitsSmallInteger((int64_t{1} << 60) - 1));
  EXPECT_TRUE(TwkSupFitsSmallInteger(-(int64_t{1} << 60)));
  EXPECT_FALSE(TwkSupFitsSmallInteger(int64_t{1} << 60));
  EXPECT_FALSE(TwkSupFitsSmallInteger(-(int64_t{1} << 60) - 1));
  std::mt19937_64 rng(7);
  for (int i = 0; i < 10000; i++) {
    // An arithmetic shift by 3 puts a random value inside the 61-bit range. The second check
    // round-trips that value truncated to int32 through TwkI32ToOop.
    const int64_t v = static_cast<int64_t>(rng()) >> 3;
    EXPECT_EQ(TwkSupSmallIntegerValue(TwkSupSmallIntegerOf(v)), v);
    EXPECT_EQ(TwkSupSmallIntegerValue(TwkI32ToOop(int32_t(v))), int32_t(v));
  }
}

// Bit patterns are compared instead of doubles so that 0.0 and -0.0, which are equal as doubles,
// stay distinct.
uint64_t bits(double d) {
  return std::bit_cast<uint64_t>(d);
}
double fromBits(uint64_t b) {
  return std::bit_cast<double>(b);
}

TEST(SmallDoubleTest, KnownValues) {
  // Zero encodes as the bare tag 6 and negative zero as 14, so the sign sits in bit 3. Infinities,
  // NaN and the smallest denormal have no encoding.
  EXPECT_EQ(Twk_doubleToSmallDouble(0.0), 6u);
  EXPECT_EQ(Twk_doubleToSmallDouble(-0.0), 14u);
  EXPECT_EQ(Twk_doubleToSmallDouble(1.0), 0x7F00000000000006u);
  EXPECT_EQ(Twk_doubleToSmallDouble(std::numeric_limits<double>::infinity()), OOP_ILLEGAL);
  EXPECT_EQ(Twk_doubleToSmallDouble(-std::numeric_limits<double>::infinity()), OOP_ILLEGAL);
  EXPECT_EQ(Twk_doubleToSmallDouble(std::nan("")), OOP_ILLEGAL);
  EXPECT_EQ(Twk_doubleToSmallDouble(5e-324), OOP_ILLEGAL);
  EXPECT_EQ(bits(TwkSupSmallDoubleToDouble(6)), bits(0.0));
  EXPECT_EQ(bits(TwkSupSmallDoubleToDouble(14)), bits(-0.0));
}

// Every biased exponent, with both signs and fractions at the edges and at
// random: representable exactly when the exponent is 897 to 1151, or 896
// with a fraction; a representable double comes back to the bit.
TEST(SmallDoubleTest, RoundTripOverEveryExponent) {
  std::mt19937_64 rng(11);
  const uint64_t fractionMask = (uint64_t{1} << 52) - 1;
  // All 2048 biased exponents are tried with both signs. Fractions 0, 1, all ones and two random
  // values cover the edges of each exponent.
  for (uint64_t e = 0; e < 2048; e++) {
    for (uint64_t sign = 0; sign < 2; sign++) {
      uint64_t fractions[] = {0, 1, fractionMask, rng() & fractionMask, rng() & fractionMask};
      for (uint64_t f : fractions) {
        const uint64_t b = sign << 63 | e << 52 | f;
        const double d = fromBits(b);
        const OopType oop = Twk_doubleToSmallDouble(d);
        const bool zero = e == 0 && f == 0;
        // As an example, 1.0 has biased exponent 1023, which falls inside the range and is stored
        // as 1023 - 896 = 127 in the top byte (0x7F...06).
        const bool representable = zero || (e >= 897 && e <= 1151) || (e == 896 && f != 0);
        ASSERT_EQ(oop != OOP_ILLEGAL, representable) << std::hex << b;
        if (!representable) continue;
        // Low three bits 110 mark a SmallDouble, the same column the table test checks.
        EXPECT_EQ(oop & 7, 6u);
        EXPECT_EQ(TwkSupFetchSpecialClass(oop), TWK_CLASS_SMALL_DOUBLE);
        EXPECT_EQ(bits(TwkSupSmallDoubleToDouble(oop)), b) << std::hex << b;
        if (!zero) {
          // The top byte holds the exponent rebased by 896. Zero is excluded because its exponent
          // 0 lies below that base.
          EXPECT_EQ(oop >> 56, e - 896) << std::hex << b;
        }
      }
    }
  }
}

TEST(FloatKindTest, KindsAndConstants) {
  EXPECT_EQ(bits(TwkFloatPlusInfinityVal()), 0x7FF0000000000000u);
  EXPECT_EQ(bits(TwkFloatMinusInfinityVal()), 0xFFF0000000000000u);
  EXPECT_EQ(bits(TwkFloatPlusQuietNanVal()), 0x7FFFFFFFFFFFFFFFu);
  EXPECT_EQ(bits(TwkFloatMinusQuietNanVal()), 0xFFFFFFFFFFFFFFFFu);
  // The x86 calling convention returns a double in the x87 register, whose
  // load quietens a signalling NaN: the x86 build answers its quiet form.
  const uint64_t quietOnX86 = sizeof(void *) == 4 ? uint64_t{1} << 51 : 0;
  EXPECT_EQ(bits(TwkFloatPlusSignalingNanVal()), 0x7FF0000000000001u | quietOnX86);
  EXPECT_EQ(bits(TwkFloatMinusSignalingNanVal()), 0xFFF0000000000001u | quietOnX86);
  // The expected kind signs: only minus infinity takes a negative value. Both zeros, both normals,
  // both denormals and both signs of each NaN share one value per kind.
  const struct {
    double d;
    int kindSign;
  } cases[] = {
      {1.5, 1},
      {-1.5, 1},
      {5e-324, 2},
      {-5e-324, 2},
      {0.0, 4},
      {-0.0, 4},
      {TwkFloatPlusInfinityVal(), 3},
      {TwkFloatMinusInfinityVal(), -3},
      {TwkFloatPlusQuietNanVal(), 5},
      {TwkFloatMinusQuietNanVal(), 5},
      {std::bit_cast<double>(uint64_t{0x7FF0000000000001}), 6},
      {std::bit_cast<double>(uint64_t{0xFFF0000000000001}), 6},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(TwkFloatKindSign(c.d), c.kindSign) << c.d;
    // TwkFloatKind must equal the magnitude of the signed kind.
    EXPECT_EQ(TwkFloatKind(c.d), std::abs(c.kindSign)) << c.d;
    // Only the NaN inputs, whose expected kinds are 5 and above, report 1.
    EXPECT_EQ(TwkFloatIsNaN(&c.d), c.kindSign >= 5 ? 1 : 0) << c.d;
  }
}

TEST(OldOopTest, EveryKindOfTheOldFormat) {
  const struct {
    uint32_t old;
    OopType expected;
  } cases[] = {
      {0, OOP_ILLEGAL},
      {8, OOP_ILLEGAL},
      {7, 0x301},
      {0xFFFFFFFF, (uint64_t{0x7FFFFFFF} << 8) | 1},
      {0x0A, 0x12},                                         // SmallInteger 2
      {0x0E, 0x1A},                                         // 110 is a SmallInteger too: 3
      {0xFFFFFFFE, uint64_t(-1) << 3 | 2},                  // -1
      {0x0C, 0x0C},                                         // old false: value 0, tag 0x0C
      {0x4C, 0x10C},                                        // old true: value 1
      {0x14, 0x14},                                         // old nil
      {(0x41u << 6) | 0x1C, (uint64_t{0x41} << 8) | 0x1C},  // Character A
  };
  // From the cases: odd words become objects with id old >> 1, so 7 gives 0x301. Words ending in
  // binary 10 become SmallIntegers worth old >> 2 signed, so 0x0E gives 3, encoded 0x1A. Specials
  // keep their low six bits as the tag and move the value from bit 6 to bit 8.
  for (const auto &c : cases) {
    EXPECT_EQ(TwkSupOldOopConvert(c.old), c.expected) << std::hex << c.old;
  }
  // Property: every odd old reference keeps its object id.
  std::mt19937 rng(3);
  for (int i = 0; i < 10000; i++) {
    // OR-ing in 1 forces an object reference, so the 31 bits above bit 0 become the id, up to
    // 0x7FFFFFFF.
    const uint32_t old = rng() | 1;
    const OopType oop = TwkSupOldOopConvert(old);
    EXPECT_EQ(oop & 0xFF, 1u);
    EXPECT_EQ(oop >> 8, old >> 1);
  }
}

TEST(BooleanTest, OnlyTrueAndFalse) {
  EXPECT_EQ(TwkOopToBool(OOP_TRUE), 1);
  EXPECT_EQ(TwkOopToBool(OOP_FALSE), 0);
}

}  // namespace oop_special_test
