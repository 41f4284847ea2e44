/* Traversal buffers and the argument records of the requests that store a
 * traversal buffer and then execute.  Layouts only: a traversal buffer is
 * always made by TwkTravBufType::malloc or TwkAllocTravBuf, never declared. */
#ifndef TWK_TRAV_BUF_H
#define TWK_TRAV_BUF_H

#include <stddef.h>
#include <stdint.h>

#include "twk_export.h"
#include "twk_obj_rep.h"
#include "twk_oop_type.h"

/* A traversal buffer: allocatedBytes bytes of object reports follow the two
 * counts, of which usedBytes are in use.  Legal when allocatedBytes is at
 * least 2,048 and a multiple of 8. */
typedef struct TwkTravBufType {
  uint32_t allocatedBytes;
  uint32_t usedBytes;
  uint8_t body[8]; /* the first of allocatedBytes bytes of reports */
#ifdef __cplusplus
  /* Never to be used: ends the process.  Buffers come from malloc(). */
  TWK_EXPORT explicit TwkTravBufType(uint32_t size);
  /* size rounded up to 8, at least 2,048, at most 4,294,967,287; null when
   * the memory cannot be had.  The other arguments are not used. */
  TWK_EXPORT static TwkTravBufType *malloc(size_t size, int unused = 0,
                                           const char *unusedText = 0);
  TWK_EXPORT void free();
  TWK_EXPORT int legalSize() const;
  TWK_EXPORT TwkObjRepSType *firstReport() const;
  TWK_EXPORT TwkObjRepHdrSType *firstReportHdr() const;
  TWK_EXPORT TwkObjRepSType *readLimit() const;
  TWK_EXPORT TwkObjRepHdrSType *readLimitHdr() const;
  TWK_EXPORT TwkObjRepSType *writeLimit() const;
  TWK_EXPORT TwkObjRepHdrSType *writeLimitHdr() const;
  /* The first report of the object among the used bytes, or null. */
  TWK_EXPORT TwkObjRepSType *findObjectReport(OopType object) const;
  TwkTravBufType &operator=(const TwkTravBufType &) = default;
#endif
} TwkTravBufType;

#ifdef __cplusplus
extern "C" {
#endif
/* TwkTravBufType::malloc and the matching free (TwkFree frees any buffer the
 * library handed out). */
TWK_EXPORT TwkTravBufType *TwkAllocTravBuf(size_t size);
TWK_EXPORT void TwkFree(void *p);
#ifdef __cplusplus
}

/* Owns one traversal buffer. */
struct TwkTravBufHolder {
  TwkTravBufType *buf;
  TWK_EXPORT explicit TwkTravBufHolder(TwkTravBufType *owned);
  TWK_EXPORT explicit TwkTravBufHolder(size_t size);
  TWK_EXPORT ~TwkTravBufHolder();
  TWK_EXPORT void free();
  TwkTravBufHolder &operator=(const TwkTravBufHolder &) = default;
};
#endif

/* Bytes in front of the body. */
#define TWK_TRAV_BUF_HDR_SIZE 8
/* The smallest legal body. */
#define TWK_TRAV_BUF_MIN_SIZE 2048

/* Arguments of a clamped traversal. */
typedef struct TwkClampedTravArgsSType {
  OopType clampSpec TWK_DEFAULT(OOP_NIL);
  OopType resultOop TWK_DEFAULT(OOP_NIL);
  TwkTravBufType *travBuff TWK_DEFAULT(0);
  int32_t level TWK_DEFAULT(0);
  int32_t retrievalFlags TWK_DEFAULT(0); /* 0x4: compress a store buffer sent with the request */
  int32_t isRestart TWK_DEFAULT(1);
} TwkClampedTravArgsSType;

/* Kinds of TwkStoreTravDoArgsSType.kind. */
enum {
  TWK_STDO_EXECUTE_STR = 0,
  TWK_STDO_PERFORM = 1,
  TWK_STDO_EXECUTE_WITH_ARGS = 2,
  TWK_STDO_ONE_OBJECT = 3,
  TWK_STDO_TWO_OBJECTS = 4
};

/* Arguments of the requests that store a traversal buffer and then execute. */
typedef struct TwkStoreTravDoArgsSType {
  int32_t kind;            /* TWK_STDO_... */
  int32_t doFlags;         /* execution flags */
  int32_t alteredCapacity; /* in: capacity of altered; out: objects returned */
  int32_t completed;       /* out: the boolean the reply answers */
  OopType receiver;        /* receiver (perform) or context (execute); first object */
  OopType classOrContext;  /* class of the source text; second object */
  OopType symbolList;      /* symbol list for an execution */
  int64_t sourceSize;      /* length of the source text */
  const char *text;        /* source text or selector */
  const OopType *args;     /* arguments */
  int32_t numArgs;
  uint32_t environment;
  TwkTravBufType *storeBuffer; /* objects to store first */
  OopType *altered;            /* out: objects altered */
  int32_t storeTravFlags;      /* 0x10: storeBuffer may be byte-reversed in place when sent */
} TwkStoreTravDoArgsSType;

#endif
