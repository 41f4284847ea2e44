/* Object references (OopType) and the conversions between C values and
 * references.
 *
 * A reference's three low bits give its kind: odd, an object held by the
 * session process (object id x 256 + 1); 2, a SmallInteger (value x 8 + 2,
 * -2^60 to 2^60 - 1); 6, a SmallDouble (a double of 61 bits); 4, a special
 * whose low byte is its tag (Character 0x1C, Boolean 0x0C, UndefinedObject
 * 0x14, ...) and whose value is in bits 8 to 63; 0 is never valid.
 *
 * Conversions that need an object of the session process (LargeIntegers,
 * Floats that are not SmallDoubles, ByteArrays) use the current session;
 * their failures follow the error rules of twk_err_jump.h. */
#ifndef TWK_OOP_H
#define TWK_OOP_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

#define OOP_FALSE ((OopType)0x0C)
#define OOP_TRUE ((OopType)0x10C)

/* Tag byte of a Character. */
#define TWK_CHARACTER_TAG 0x1C

/* Kernel classes that the library uses by reference. */
#define TWK_CLASS_ARRAY ((OopType)66817)
#define TWK_CLASS_BOOLEAN ((OopType)68097)
#define TWK_CLASS_CHARACTER ((OopType)68353)
#define TWK_CLASS_SMALL_INTEGER ((OopType)74241)
#define TWK_CLASS_STRING ((OopType)74753)
#define TWK_CLASS_UNDEFINED_OBJECT ((OopType)76289)
#define TWK_CLASS_BYTE_ARRAY ((OopType)103425)
#define TWK_CLASS_SYMBOL ((OopType)110849)
#define TWK_CLASS_DATE_TIME ((OopType)118785)
#define TWK_CLASS_SMALL_DOUBLE ((OopType)121345)
#define TWK_CLASS_FLOAT ((OopType)135937)
#define TWK_CLASS_LARGE_INTEGER ((OopType)136193)
#define TWK_CLASS_SMALL_FLOAT ((OopType)136705)
#define TWK_CLASS_SMALL_DATE_AND_TIME ((OopType)159489)

/* Kinds answered by TwkFloatKindSign (negated for a negative infinity). */
enum {
  TWK_FLOAT_NORMAL = 1,
  TWK_FLOAT_SUBNORMAL = 2,
  TWK_FLOAT_INFINITY = 3,
  TWK_FLOAT_ZERO = 4,
  TWK_FLOAT_QUIET_NAN = 5,
  TWK_FLOAT_SIGNALING_NAN = 6
};

TWK_EXTERN_C_BEGIN

/* Integers.  TwkI64ToOop makes a LargeInteger in the session process for a
 * value outside the SmallInteger range (OOP_ILLEGAL when that fails).  The
 * readers accept SmallIntegers and LargeIntegers; anything else, or a value
 * the result type cannot hold, raises 2163 and answers 0 (the variants with
 * an error flag raise nothing of their own: they store 1 in *errorFlag,
 * which they otherwise leave alone). */
TWK_EXPORT OopType TwkI32ToOop(int32_t value);
TWK_EXPORT OopType TwkI64ToOop(int64_t value);
TWK_EXPORT int32_t TwkOopToI32(OopType oop);
TWK_EXPORT int32_t TwkOopToI32_(OopType oop, int32_t *errorFlag);
TWK_EXPORT int64_t TwkOopToI64(OopType oop);
TWK_EXPORT int64_t TwkOopToI64_(OopType oop, int32_t *errorFlag);

/* OOP_TRUE is 1 and OOP_FALSE 0; anything else raises 2211 and answers 0. */
TWK_EXPORT int TwkOopToBool(OopType oop);

/* The code point of a Character that fits the result (8, 16 or 21 bits);
 * otherwise 2164 and 0.  They need a current session (4100 without). */
TWK_EXPORT char TwkOopToChr(OopType oop);
TWK_EXPORT uint16_t TwkOopToChar16(OopType oop);
TWK_EXPORT uint32_t TwkOopToChar32(OopType oop);

/* Floats.  TwkOopToFlt reads a SmallDouble, a Float or a SmallFloat; any
 * other object raises 2120 and answers the positive quiet NaN.
 * TwkOopToFlt_ raises nothing of its own: 1 with the double stored, or 0
 * with the positive quiet NaN stored.  TwkFltToOop answers a SmallDouble
 * when the double has one, else a new Float (OOP_NIL when that fails). */
TWK_EXPORT double TwkOopToFlt(OopType oop);
TWK_EXPORT int TwkOopToFlt_(OopType oop, double *result);
TWK_EXPORT OopType TwkFltToOop(double value);
/* The SmallDouble of value, or OOP_ILLEGAL when it has none (infinities,
 * NaNs, subnormals and magnitudes outside 2^-127 to 2^128). */
TWK_EXPORT OopType Twk_doubleToSmallDouble(double value);

TWK_EXPORT int TwkFloatKindSign(double value);
TWK_EXPORT int TwkFloatKind(double value);
TWK_EXPORT int TwkFloatIsNaN(const double *value);
TWK_EXPORT double TwkFloatPlusInfinityVal(void);
TWK_EXPORT double TwkFloatMinusInfinityVal(void);
TWK_EXPORT double TwkFloatPlusQuietNanVal(void);
TWK_EXPORT double TwkFloatMinusQuietNanVal(void);
TWK_EXPORT double TwkFloatPlusSignalingNanVal(void);
TWK_EXPORT double TwkFloatMinusSignalingNanVal(void);

/* A reference of the older 32-bit format.  A special that is not valid
 * client-side is checked with the session process (OOP_ILLEGAL when it
 * does not know it). */
TWK_EXPORT OopType TwkOldOopToNewOop(uint32_t oldOop);

/* A pointer kept in a reference, and the pointer back: an 8-byte aligned
 * pointer becomes the SmallInteger pointer / 8 without a request, any other
 * a new ByteArray of its 8 bytes (OOP_NIL when that fails).
 * TwkByteArrayToPointer answers value x 8 for a SmallInteger, so that the
 * pair gives back the pointer it was given; for a ByteArray its 8 bytes.
 * Another class raises 2094, a ByteArray of another size 2239; both answer
 * NULL. */
TWK_EXPORT OopType TwkPointerToByteArray(const void *pointer);
TWK_EXPORT void *TwkByteArrayToPointer(OopType oop);

TWK_EXTERN_C_END

#endif
