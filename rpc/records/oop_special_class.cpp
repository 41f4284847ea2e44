// SpecialClassTable and the checked special-class rule.
#include <array>

#include "oop_special.h"

namespace {

// 128 entries, one for every even low byte: 32 rows (low byte >> 3) of 4
// columns ((low byte >> 1) & 3): no class, SmallInteger, the row's special,
// SmallDouble.
using SpecialClassTable = std::array<OopType, 128>;

constexpr OopType kFirst56BitClass = 161281;

constexpr SpecialClassTable makeTable() {
  SpecialClassTable t{};
  for (int i = 0; i < 128; i++) {
    constexpr OopType columns[4] = {OOP_ILLEGAL, TWK_CLASS_SMALL_INTEGER, OOP_ILLEGAL,
                                    TWK_CLASS_SMALL_DOUBLE};
    t[i] = columns[i & 3];
  }
  auto setRow = [&t](int row, OopType cls) { t[row * 4 + 2] = cls; };
  setRow(1, TWK_CLASS_BOOLEAN);
  setRow(2, TWK_CLASS_UNDEFINED_OBJECT);
  setRow(3, TWK_CLASS_CHARACTER);
  setRow(5, 156161);
  setRow(6, 159233);
  setRow(7, TWK_CLASS_SMALL_DATE_AND_TIME);
  setRow(8, 159745);
  setRow(9, 160001);
  for (int row = 10; row <= 25; row++) setRow(row, kFirst56BitClass + 256 * (row - 10));
  return t;
}

// Written at compile time: nothing changes it afterwards.
constexpr SpecialClassTable kSpecialClassTable = makeTable();

// Whether the special's value is one its row's class holds.
bool validValue(int row, OopType oop) {
  const uint32_t low32 = static_cast<uint32_t>(oop >> 8);
  const int64_t signedValue = static_cast<int64_t>(oop) >> 8;
  switch (row) {
    case 1:  // Boolean
    case 2:  // UndefinedObject
      return low32 <= 1;
    case 3:  // Character
      return (oop >> 8) <= 0x10FFFF;
    case 8:  // microseconds of one day
      return signedValue >= 0 && signedValue <= 86399999999LL;
    case 9: {
      const uint64_t day = (oop >> 8) & 0x1FF;
      const int64_t rest = static_cast<int64_t>(oop) >> 17;
      return day <= 366 && rest >= INT32_MIN && rest <= INT32_MAX;
    }
    default:
      return true;
  }
}

}  // namespace

OopType TwkSupSpecialClassOfTag(uint8_t tag) {
  return kSpecialClassTable[(tag & 0xFE) / 2];
}

OopType TwkSupFetchSpecialClass(OopType oop) {
  if (!TwkSupIsSpecial(oop)) return OOP_ILLEGAL;
  const OopType cls = TwkSupSpecialClassOfTag(static_cast<uint8_t>(oop));
  if (cls == OOP_ILLEGAL) return OOP_ILLEGAL;
  if ((oop & 7) != 4) return cls;  // SmallInteger, SmallDouble: every value
  return validValue(static_cast<int>((oop & 0xFF) >> 3), oop) ? cls : OOP_ILLEGAL;
}

OopType TwkSupOldOopConvert(uint32_t oldOop) {
  if ((oldOop & 7) == 0) return OOP_ILLEGAL;
  if ((oldOop & 1) != 0) return static_cast<OopType>(oldOop >> 1) * 256 + 1;
  if ((oldOop & 3) == 2) return TwkSupSmallIntegerOf(static_cast<int32_t>(oldOop) >> 2);
  return (static_cast<OopType>(oldOop >> 6) << 8) | (oldOop & 0x38) | 4;
}
