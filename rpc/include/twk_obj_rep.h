/* The object report header of a traversal buffer.  Its layout is fixed: it
 * travels on the wire as it lies in memory (byte-reversed field by field
 * between peers of different byte order). */
#ifndef TWK_OBJ_REP_H
#define TWK_OBJ_REP_H

#include <stdint.h>

#include "twk_oop_type.h"

typedef struct TwkObjRepHdrSType {
  uint32_t valueBufSize; /* bytes of the value buffer that follows */
  int16_t namedSize;     /* named instance variables */
  uint16_t spare;
  OopType objId;
  OopType objClass;
  int64_t firstOffset;  /* index of the first element the value buffer holds */
  uint64_t idxSizeBits; /* implementation, flags, swizzle kind, dynamic ivs, indexed size */
} TwkObjRepHdrSType;

/* Bytes of a report header on the wire and in a traversal buffer. */
#define TWK_OBJ_REP_HDR_SIZE 40

#endif
