/* Objects of the current session one at a time or a few at a time: fetch,
 * store, create, collections, classes, paths and the export set.
 *
 * Every call works on the current session.  Indexes are 1-based.  Each call
 * presets its result to the failure value given below; when the request
 * fails, the error is in the session's record and the error jump is taken
 * when one is pushed (twk_err_jump.h), otherwise the failure value is
 * answered.  Calls without a result answer nothing useful.
 *
 * A special (a reference whose low 3 bits are not 000 and whose bit 0 is
 * clear: SmallIntegers, SmallDoubles, Characters, nil, true, false, ...) is
 * answered without a request by TwkFetchObjImpl (3), TwkFetchTagSize (0), the
 * object information calls, and, when its value is one its class holds, by
 * TwkFetchClass, TwkObjExists, TwkIsKindOf and TwkIsKindOfClass. */
#ifndef TWK_OBJECT_H
#define TWK_OBJECT_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_obj_rep.h"
#include "twk_oop_type.h"

typedef int BoolType;

/* Implementation kinds (bits 0-1 of flagBits). */
enum { TWK_IMPL_POINTERS = 0, TWK_IMPL_BYTES = 1, TWK_IMPL_NSC = 2, TWK_IMPL_SPECIAL = 3 };

/* Object information (defaults: objId and objClass OOP_ILLEGAL, rest 0). */
typedef struct TwkObjInfoSType {
  OopType objId TWK_DEFAULT(OOP_ILLEGAL);
  OopType objClass TWK_DEFAULT(OOP_ILLEGAL);
  int64_t objSize TWK_DEFAULT(0);
  int32_t namedSize TWK_DEFAULT(0);
  uint16_t access TWK_DEFAULT(0);
  /* bits 0-1 implementation, 0x4 indexable, 0x8 invariant, 0x10 partial,
   * 0x20 overlayed, 0x40 place holder, bits 8-9 byte swizzle kind */
  uint16_t flagBits TWK_DEFAULT(0);
#ifdef __cplusplus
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

/* Arguments of TwkFetchObjectInfo (all zero by default). */
typedef struct TwkFetchObjInfoArgsSType {
  int64_t startIndex TWK_DEFAULT(0); /* 1-based; see TwkFetchObjectInfo */
  int64_t bufSize TWK_DEFAULT(0);    /* bytes of buffer */
  int64_t numReturned TWK_DEFAULT(0);
  TwkObjInfoSType *info TWK_DEFAULT(0);
  uint8_t *buffer TWK_DEFAULT(0);
  int32_t retrievalFlags TWK_DEFAULT(0);
  int32_t reserved TWK_DEFAULT(0);
} TwkFetchObjInfoArgsSType;

/* Object information for a language binding. */
/* vylBits: bit 0 7-bit characters; bit 1 UTF-16; bits 17-19 character size;
 * bit 20 Unicode; bit 21 byte array; bit 23 number; bit 31 scaled decimal;
 * bit 34 large integer. */
typedef struct TwkVylInfoSType {
  OopType objId TWK_DEFAULT(OOP_ILLEGAL);
  OopType objClass TWK_DEFAULT(OOP_ILLEGAL);
  int64_t objSize TWK_DEFAULT(0);
  int32_t namedSize TWK_DEFAULT(0);
  uint16_t access TWK_DEFAULT(0);
  uint16_t flagBits TWK_DEFAULT(0);
  uint64_t vylBits TWK_DEFAULT(0);
  uint64_t vylExtra TWK_DEFAULT(0);
#ifdef __cplusplus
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
  int64_t startIndex TWK_DEFAULT(0);
  int64_t bufSize TWK_DEFAULT(0);
  TwkVylInfoSType *info TWK_DEFAULT(0);
  uint8_t *buffer TWK_DEFAULT(0);
  int32_t flags TWK_DEFAULT(0);
} TwkVylInfoArgType;

TWK_EXTERN_C_BEGIN

/* ---- Fetching.  Failure values in brackets. ---- */
TWK_EXPORT uint8_t TwkFetchByte(OopType obj, int64_t index); /* 0 */
TWK_EXPORT int64_t TwkFetchBytes_(OopType obj, int64_t startIndex, uint8_t *buffer,
                                  int64_t maxBytes); /* 0 */
TWK_EXPORT int64_t TwkFetchBytes__(OopType obj, int64_t startIndex, uint8_t *buffer,
                                   int64_t maxBytes); /* -1 */
/* At most bufSize - 1 bytes and a NUL after them; bufSize 0 or less writes
 * nothing and sends nothing. */
TWK_EXPORT int64_t TwkFetchChars_(OopType obj, int64_t startIndex, char *buffer,
                                  int64_t bufSize);         /* 0 */
TWK_EXPORT OopType TwkFetchOop(OopType obj, int64_t index); /* nil */
TWK_EXPORT int32_t TwkFetchOops(OopType obj, int64_t startIndex, OopType *buffer,
                                int32_t count);                  /* 0 */
TWK_EXPORT OopType TwkFetchNamedOop(OopType obj, int32_t index); /* nil */
TWK_EXPORT int32_t TwkFetchNamedOops(OopType obj, int64_t startIndex, OopType *buffer,
                                     int32_t count);               /* 0 */
TWK_EXPORT OopType TwkFetchVaryingOop(OopType obj, int64_t index); /* nil */
TWK_EXPORT int32_t TwkFetchVaryingOops(OopType obj, int64_t startIndex, OopType *buffer,
                                       int32_t count);                            /* 0 */
TWK_EXPORT int64_t TwkFetchSize_(OopType obj);                                    /* 0 */
TWK_EXPORT int64_t TwkFetchSize__(OopType obj);                                   /* -1 */
TWK_EXPORT int64_t TwkFetchVaryingSize_(OopType obj);                             /* 0 */
TWK_EXPORT int32_t TwkFetchNamedSize(OopType obj);                                /* 0 */
TWK_EXPORT int64_t TwkFetchTagSize(OopType obj);                                  /* 0 */
TWK_EXPORT int32_t TwkFetchObjImpl(OopType obj);                                  /* -1 */
TWK_EXPORT OopType TwkFetchClass(OopType obj);                                    /* nil */
TWK_EXPORT OopType TwkFetchNameOfClass(OopType aClass);                           /* nil */
TWK_EXPORT OopType TwkFetchDynamicIv(OopType obj, OopType symbol);                /* nil */
TWK_EXPORT int32_t TwkFetchDynamicIvs(OopType obj, OopType *buffer, int32_t max); /* 0 */

/* ---- Object information. ----
 * TwkFetchObjectInfo converts args->startIndex to 0-based IN PLACE before it
 * sends the request: after a call on an object held by the session process
 * the caller's record holds the start index one smaller than before (callers
 * that repeat a call with the same record must set it again).  A special is
 * described without a request and leaves the start index alone.  It clears
 * args->reserved, fills *args->info (when set) and at most args->bufSize
 * bytes of args->buffer, and sets args->numReturned.  Answers 1, or 0 on
 * failure or for a special whose value its class does not hold. */
TWK_EXPORT BoolType TwkFetchObjectInfo(OopType obj, TwkFetchObjInfoArgsSType *args);
TWK_EXPORT BoolType TwkFetchObjInfo(OopType obj, int64_t startIndex, int64_t bufSize,
                                    TwkObjInfoSType *info, uint8_t *buffer, int64_t *numReturned);
/* 0 at once for a null info or buffer. */
TWK_EXPORT BoolType TwkFetchVylInfo(OopType obj, int64_t startIndex, int64_t bufSize,
                                    TwkVylInfoSType *info, uint8_t *buffer, int32_t unused);

/* ---- Storing. ---- */
TWK_EXPORT void TwkStoreByte(OopType obj, int64_t index, uint8_t value);
TWK_EXPORT void TwkStoreBytesInstanceOf(OopType aClass, OopType obj, int64_t startIndex,
                                        const uint8_t *bytes, int64_t count);
TWK_EXPORT void TwkStoreChars(OopType obj, int64_t startIndex, const char *text);
TWK_EXPORT void TwkStoreOop(OopType obj, int64_t index, OopType value);
TWK_EXPORT int32_t TwkStoreOop_(OopType obj, int64_t index, OopType value); /* 0 */
TWK_EXPORT void TwkStoreOops(OopType obj, int64_t startIndex, const OopType *values, int32_t count);
TWK_EXPORT void TwkOverlayStoreOops(OopType obj, int64_t startIndex, const OopType *values,
                                    int32_t count);
TWK_EXPORT void TwkStoreNamedOop(OopType obj, int32_t index, OopType value);
TWK_EXPORT void TwkStoreNamedOops(OopType obj, int64_t startIndex, const OopType *values,
                                  int32_t count);
TWK_EXPORT void TwkOverlayStoreNamedOops(OopType obj, int64_t startIndex, const OopType *values,
                                         int32_t count);
TWK_EXPORT void TwkStoreIdxOop(OopType obj, int64_t index, OopType value);
TWK_EXPORT void TwkStoreIdxOops(OopType obj, int64_t startIndex, const OopType *values,
                                int32_t count);
TWK_EXPORT void TwkReplaceOops(OopType obj, const OopType *values, int32_t count);
TWK_EXPORT void TwkOverlayReplaceOops(OopType obj, const OopType *values, int32_t count);
TWK_EXPORT void TwkReplaceVaryingOops(OopType obj, const OopType *values, int32_t count);
TWK_EXPORT void TwkSetVaryingSize(OopType obj, int64_t size);
TWK_EXPORT void TwkStoreDynamicIv(OopType obj, OopType symbol, OopType value);

/* ---- Creating. ---- */
TWK_EXPORT OopType TwkNewByteObj(OopType aClass, const uint8_t *bytes, int64_t count); /* 1 */
TWK_EXPORT OopType TwkNewCharObj(OopType aClass, const char *text);                    /* 1 */
TWK_EXPORT OopType TwkNewString(const char *text);                                     /* 1 */
TWK_EXPORT OopType TwkNewSymbol(const char *text);                                     /* 1 */
TWK_EXPORT OopType TwkNewOop(OopType aClass);                                          /* nil */
TWK_EXPORT void TwkNewOops(int32_t count, const OopType *classes, const int64_t *sizes,
                           OopType *results);
/* objId OOP_ILLEGAL asks for a new object. */
TWK_EXPORT OopType TwkCreateByteObj(OopType aClass, OopType objId, const uint8_t *bytes,
                                    int64_t count, int32_t value, BoolType flag); /* nil */
TWK_EXPORT OopType TwkCreateOopObj(OopType aClass, OopType objId, const OopType *values,
                                   int32_t count, int32_t value, BoolType flag); /* nil */

/* A new object from a report (its 40-byte header and value buffer); the
 * reply's header replaces the report's, naming the new object.  A negative
 * value size, or one that is not whole references for a pointer object,
 * raises 2239 and sends nothing. */
TWK_EXPORT void TwkNewOopUsingObjRep(TwkObjRepHdrSType *report);

/* ---- Collections and membership. ---- */
TWK_EXPORT void TwkAddOopToNsc(OopType nsc, OopType member);
TWK_EXPORT void TwkAddOopsToNsc(OopType nsc, const OopType *members, int32_t count);
TWK_EXPORT BoolType TwkRemoveOopFromNsc(OopType nsc, OopType member);
TWK_EXPORT BoolType TwkRemoveOopsFromNsc(OopType nsc, const OopType *members, int32_t count);
TWK_EXPORT BoolType TwkNscIncludesOop(OopType nsc, OopType member);
TWK_EXPORT void TwkAppendBytes(OopType obj, int64_t count, const uint8_t *bytes);
TWK_EXPORT void TwkAppendChars(OopType obj, const char *text);
TWK_EXPORT void TwkAppendOops(OopType obj, int32_t count, const OopType *values);
TWK_EXPORT BoolType TwkHiddenSetIncludesOop(OopType member, int32_t hiddenSetNumber);
/* 1 only when the collection answers true to includes: member. */
TWK_EXPORT BoolType TwkObjInCollection(OopType member, OopType collection);

/* ---- Classes and identity. ---- */
TWK_EXPORT BoolType TwkObjExists(OopType obj);
TWK_EXPORT BoolType TwkIsKindOf(OopType obj, OopType aClass);
TWK_EXPORT BoolType TwkIsKindOfClass(OopType obj, OopType aClass);
TWK_EXPORT BoolType TwkIsSubclassOf(OopType aClass, OopType superclass);
TWK_EXPORT BoolType TwkIsSubclassOfClass(OopType aClass, OopType superclass);
TWK_EXPORT int32_t TwkIvNameToIdx(OopType aClass, const char *name); /* 0 */
TWK_EXPORT int32_t TwkClassNamedSize(OopType aClass);                /* 0 */

/* ---- Paths: pathCount paths (the elements of path i are pathSizes[i]
 * instance-variable indexes, one after another in paths) from each of
 * rootCount roots; results and newValues hold rootCount x pathCount
 * references. ---- */
TWK_EXPORT BoolType TwkFetchPaths(const OopType *roots, int32_t rootCount, const int32_t *paths,
                                  const int32_t *pathSizes, int32_t pathCount, OopType *results);
/* *failCount is 1 until the reply sets it. */
TWK_EXPORT BoolType TwkStorePaths(const OopType *roots, int32_t rootCount, const int32_t *paths,
                                  const int32_t *pathSizes, int32_t pathCount,
                                  const OopType *newValues, int32_t *failCount);

/* ---- The export set and tracking. ---- */
TWK_EXPORT void TwkSaveObjs(const OopType *objs, int32_t count);
TWK_EXPORT void TwkReleaseOops(const OopType *objs, int32_t count);
TWK_EXPORT void TwkReleaseAllOops(void);
TWK_EXPORT void TwkSaveGlobalObjs(const OopType *objs, int32_t count);
TWK_EXPORT void TwkReleaseGlobalOops(const OopType *objs, int32_t count);
TWK_EXPORT void TwkReleaseAllGlobalOops(void);
TWK_EXPORT void TwkDirtyObjsInit(void);
/* *count: in, the capacity of buffer; out, the references stored.  Answer
 * the reply's boolean (0 on failure). */
TWK_EXPORT BoolType TwkDirtySaveObjs(OopType *buffer, int32_t *count);
TWK_EXPORT BoolType TwkDirtyExportedObjs(OopType *buffer, int32_t *count);
TWK_EXPORT BoolType TwkAlteredObjs(OopType *buffer, int32_t *count);
/* One result byte per object. */
TWK_EXPORT void TwkCheckAuth(const OopType *objs, int32_t count, uint8_t *results);

TWK_EXTERN_C_END

#endif
