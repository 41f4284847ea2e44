/* The object report header of a traversal buffer.  Its layout is fixed: it
 * travels on the wire as it lies in memory (byte-reversed field by field
 * between peers of different byte order). */
#ifndef TWK_OBJ_REP_H
#define TWK_OBJ_REP_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

/* Element size of a report's value buffer (idxSizeBits bits 8-9). */
typedef enum TwkByteSwizEType {
  TWK_BYTE_SWIZ_NONE = 0,  /* bytes */
  TWK_BYTE_SWIZ_2 = 1,     /* two-byte elements */
  TWK_BYTE_SWIZ_4 = 2,     /* four-byte elements */
  TWK_BYTE_SWIZ_8 = 3      /* eight-byte elements */
} TwkByteSwizEType;

/* idxSizeBits: bits 0-1 implementation (0 pointers, 1 bytes, 2
 * non-sequenceable collection, 3 special); 0x4 indexable; 0x8 invariant;
 * 0x10 partial; 0x20 overlayed; 0x40 no read authorization; 0x80 clamped;
 * bits 8-9 TwkByteSwizEType; bits 16-23 dynamic instance variables; bits
 * 24-63 indexed size.  A report occupies 40 + valueBufSize rounded up to a
 * multiple of 8 bytes; the next report follows directly. */
typedef struct TwkObjRepHdrSType {
  uint32_t valueBufSize; /* bytes of the value buffer that follows */
  int16_t namedSize;     /* named instance variables */
  uint16_t spare;
  OopType objId;
  OopType objClass;
  int64_t firstOffset;  /* index of the first element the value buffer holds */
  uint64_t idxSizeBits; /* implementation, flags, swizzle kind, dynamic ivs, indexed size */
#ifdef __cplusplus
  /* 40 + valueBufSize rounded up to 8 (32-bit arithmetic, as the wire has it). */
  TWK_EXPORT uint32_t usedBytes() const;
  TWK_EXPORT static uint32_t usedBytes(uint32_t valueBufSize);
  TWK_EXPORT struct TwkObjRepSType *nextReport() const;
  TWK_EXPORT uint8_t *valueBufferBytes() const;
  TWK_EXPORT OopType *valueBufferOops() const;
  TWK_EXPORT uint32_t valueBufNumOops() const;
  TWK_EXPORT uint64_t idxSize() const;
  TWK_EXPORT int64_t objSize() const;
  TWK_EXPORT int objImpl() const;
  TWK_EXPORT TwkByteSwizEType byteSwizKind() const;
  TWK_EXPORT int numDynamicIvs() const;
  TWK_EXPORT uint64_t isIndexable() const;
  TWK_EXPORT uint64_t isInvariant() const;
  TWK_EXPORT uint64_t isPartial() const;
  TWK_EXPORT uint64_t isOverlayed() const;
  TWK_EXPORT uint64_t noReadAuthorization() const;
  TWK_EXPORT uint64_t isClamped() const;
  TWK_EXPORT void setObjImpl(int impl);
  TWK_EXPORT void setByteSwizKind(TwkByteSwizEType kind);
  TWK_EXPORT void setIndexable(uint8_t on);
  TWK_EXPORT void setInvariant(uint8_t on);
  TWK_EXPORT void setOverlayed(uint8_t on);
  TWK_EXPORT void setNoReadAuth(uint8_t on);
  TWK_EXPORT void setPartial(uint8_t on);
  TWK_EXPORT void setPartial();
  TWK_EXPORT void clearPartial();
  TWK_EXPORT void setIsClamped(uint8_t on);
  TWK_EXPORT void setIsClamped();
  /* Clears bits 0-15, keeping the dynamic ivs and the indexed size. */
  TWK_EXPORT void clearBits();
  TWK_EXPORT void setIdxSize(uint64_t n);
  TWK_EXPORT void setIdxSizeBits(uint64_t n, uint32_t bits, uint32_t dynamicIvs);
#endif
} TwkObjRepHdrSType;

/* A report: the header and its value buffer (object references or bytes). */
typedef struct TwkObjRepSType {
  TwkObjRepHdrSType hdr;
#ifdef __cplusplus
  TWK_EXPORT uint32_t usedBytes() const;
  TWK_EXPORT TwkObjRepSType *nextReport() const;
  TWK_EXPORT uint8_t *valueBufferBytes() const;
  TWK_EXPORT OopType *valueBufferOops() const;
#endif
} TwkObjRepSType;

/* Bytes of a report header on the wire and in a traversal buffer. */
#define TWK_OBJ_REP_HDR_SIZE 40

#endif
