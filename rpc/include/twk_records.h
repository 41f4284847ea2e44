/* Exported records of the interface: object information, the arguments of
 * object fetches, dates and times, the certificate login's arguments and the
 * 56-bit special objects.  In C they are plain structs; C++ adds their
 * defaults (constructors) and member functions. */
#ifndef TWK_RECORDS_H
#define TWK_RECORDS_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

/* flagBits of TwkObjInfoSType and TwkVylInfoSType: bits 0-1 implementation,
 * 0x4 indexable, 0x8 invariant, 0x10 partial, 0x20 overlayed, 0x40 place
 * holder, bits 8-9 byte swizzle kind. */
typedef struct TwkObjInfoSType {
  OopType objId;    /* default OOP_ILLEGAL */
  OopType objClass; /* default OOP_ILLEGAL */
  int64_t objSize;
  int32_t namedSize;
  uint16_t access;
  uint16_t flagBits;
#ifdef __cplusplus
  TWK_EXPORT TwkObjInfoSType();
  TWK_EXPORT uint16_t bits() const;
  TWK_EXPORT void setBits(uint16_t bits);
  TWK_EXPORT void clearBits();
  TWK_EXPORT int objImpl() const;
  TWK_EXPORT int byteSwizKind() const;
  TWK_EXPORT int isIndexable() const;
  TWK_EXPORT int isInvariant() const;
  TWK_EXPORT int isPartial() const;
  TWK_EXPORT int isOverlayed() const;
  TWK_EXPORT void setObjImpl(uint8_t impl);
  TWK_EXPORT void setByteSwizKind(uint16_t kind);
  TWK_EXPORT void setIndexable(uint8_t on);
  TWK_EXPORT void setInvariant(uint8_t on);
  TWK_EXPORT void setPartial(uint8_t on);
  TWK_EXPORT void setOverlayed(uint8_t on);
  TWK_EXPORT void setPlaceHolder();
#endif
} TwkObjInfoSType;

/* vylBits: bit 0 7-bit characters; bit 1 UTF-16; bits 17-19 character size;
 * bit 20 Unicode; bit 21 byte array; bit 23 number; bit 31 scaled decimal;
 * bit 34 large integer. */
typedef struct TwkVylInfoSType {
  OopType objId;    /* default OOP_ILLEGAL */
  OopType objClass; /* default OOP_ILLEGAL */
  int64_t objSize;
  int32_t namedSize;
  uint16_t access;
  uint16_t flagBits;
  uint64_t vylBits;
  uint64_t vylExtra;
#ifdef __cplusplus
  TWK_EXPORT TwkVylInfoSType();
  TWK_EXPORT uint64_t is7bits() const;
  TWK_EXPORT uint64_t isUtf16() const;
  TWK_EXPORT int charSize() const;
  TWK_EXPORT uint64_t isUnicode() const;
  TWK_EXPORT uint64_t isByteArray() const;
  TWK_EXPORT uint64_t isNumber() const;
  TWK_EXPORT uint64_t isScaledDecimal() const;
  TWK_EXPORT uint64_t isLargeInteger() const;
  /* Sets UTF-16 and clears byte array. */
  TWK_EXPORT void setUtf16();
#endif
} TwkVylInfoSType;

typedef struct TwkVylInfoArgType {
  int64_t startIndex;
  int64_t bufSize;
  TwkVylInfoSType *info;
  uint8_t *buffer;
  uint32_t flags;
#ifdef __cplusplus
  TWK_EXPORT TwkVylInfoArgType();
#endif
} TwkVylInfoArgType;

typedef struct TwkFetchObjInfoArgsSType {
  int64_t startIndex;
  int64_t bufSize;
  int64_t numReturned; /* out */
  TwkObjInfoSType *info;
  uint8_t *buffer;
  int32_t retrievalFlags;
  int32_t reserved;
#ifdef __cplusplus
  TWK_EXPORT TwkFetchObjInfoArgsSType();
#endif
} TwkFetchObjInfoArgsSType;

typedef struct TwkDateAndTime {
  int64_t microseconds; /* default 0 */
  int32_t offsetSeconds; /* default 0 */
  int32_t year;          /* default 2001 */
  int32_t dayOfYear;     /* default 1 */
#ifdef __cplusplus
  TWK_EXPORT TwkDateAndTime();
  /* The constructor's defaults again. */
  TWK_EXPORT void initialize();
#endif
} TwkDateAndTime;

typedef struct TwkPosixDateAndTime {
  int64_t microseconds;
  int64_t offsetSeconds;
#ifdef __cplusplus
  TWK_EXPORT TwkPosixDateAndTime();
#endif
} TwkPosixDateAndTime;

typedef struct TwkDateTimeSType {
  int32_t year;         /* default 1901 */
  int32_t dayOfYear;    /* default 1 */
  int32_t milliseconds; /* default 0 */
  OopType timeZone;     /* default nil */
#ifdef __cplusplus
  TWK_EXPORT TwkDateTimeSType();
#endif
} TwkDateTimeSType;

/* Arguments of the certificate login. */
typedef struct TwkX509LoginArg {
  const char *nexilHostOrIp;
  const char *nexilNameOrPort;
  const char *privateKey;
  const char *certificate;
  const char *caCertificate;
  const char *extraVellArgs;
  const char *dirArg;
  const char *logArg;
  int32_t loginFlags;
  int32_t argsArePemText;
  int32_t sessionIsReadOnly; /* out */
#ifdef __cplusplus
  TWK_EXPORT TwkX509LoginArg();
  TWK_EXPORT ~TwkX509LoginArg();
  TWK_EXPORT int argsAreFileNames() const;
  TwkX509LoginArg(const TwkX509LoginArg &) = default;
  TwkX509LoginArg &operator=(const TwkX509LoginArg &) = default;
#endif
} TwkX509LoginArg;

#ifdef __cplusplus
/* 56-bit special objects: (value << 8) | tag. */
struct TwkSpecial56bit {
  /* The tag of a class whose object id follows 0x27601 (0x54, 0x5C, ...). */
  TWK_EXPORT static OopType special56bitNew(OopType cls, int64_t value);
  TWK_EXPORT static OopType special56bit0_new(int64_t value);
  TWK_EXPORT static int64_t value(OopType oop);
  TWK_EXPORT static uint64_t unsignedValue(OopType oop);
  TwkSpecial56bit &operator=(const TwkSpecial56bit &) { return *this; }
};
#endif

#endif
