// The session-free part of object references: the class of every special
// (SpecialClassTable), the checked special-class rule, SmallDoubles and the
// old 32-bit format.  Both client libraries link it; each has its own table.
#ifndef TW_OOP_SPECIAL_H
#define TW_OOP_SPECIAL_H

#include <cstdint>

#include "twk_oop.h"

// A reference that carries its value in itself (SmallInteger, SmallDouble
// and the tagged specials): low 3 bits not 000 and bit 0 clear.
inline bool TwkSupIsSpecial(OopType oop) {
  return (oop & 7) != 0 && (oop & 1) == 0;
}
inline bool TwkSupIsSmallInteger(OopType oop) {
  return (oop & 7) == 2;
}
inline bool TwkSupIsSmallDouble(OopType oop) {
  return (oop & 7) == 6;
}
inline int64_t TwkSupSmallIntegerValue(OopType oop) {
  return static_cast<int64_t>(oop) >> 3;
}
// -2^60 <= value <= 2^60 - 1.
inline bool TwkSupFitsSmallInteger(int64_t value) {
  return value >= -(int64_t{1} << 60) && value < (int64_t{1} << 60);
}
inline OopType TwkSupSmallIntegerOf(int64_t value) {
  return (static_cast<uint64_t>(value) << 3) | 2;
}

// The table entry of a reference's low byte, unchecked.
OopType TwkSupSpecialClassOfTag(uint8_t tag);

// The checked rule that every export classifying a special goes by:
// OOP_ILLEGAL for a reference that is not a special, for a tag without a
// class, and for a value the tag's class does not hold (a Boolean other than
// 0 or 1, a Character beyond 0x10FFFF, ...); otherwise the class.
OopType TwkSupFetchSpecialClass(OopType oop);

// The SmallDouble of value or OOP_ILLEGAL; the double of a SmallDouble.
OopType TwkSupDoubleToSmallDouble(double value);
double TwkSupSmallDoubleToDouble(OopType oop);

// An old-format reference converted without asking anyone (OOP_ILLEGAL for
// low bits 000).  Its special results may still be invalid.
OopType TwkSupOldOopConvert(uint32_t oldOop);

#endif
