/* Traversal buffers and the argument records of the requests that store a
 * traversal buffer and then execute.  Layouts only: a traversal buffer is
 * always made by TwkTravBufType::malloc or TwkAllocTravBuf, never declared. */
#ifndef TWK_TRAV_BUF_H
#define TWK_TRAV_BUF_H

#include <stdint.h>

#include "twk_oop_type.h"

/* A traversal buffer: allocatedBytes bytes of object reports follow the two
 * counts, of which usedBytes are in use.  Legal when allocatedBytes is at
 * least 2,048 and a multiple of 8. */
typedef struct TwkTravBufType {
  uint32_t allocatedBytes;
  uint32_t usedBytes;
  uint8_t body[8]; /* the first of allocatedBytes bytes of reports */
} TwkTravBufType;

/* Bytes in front of the body. */
#define TWK_TRAV_BUF_HDR_SIZE 8
/* The smallest legal body. */
#define TWK_TRAV_BUF_MIN_SIZE 2048

/* Arguments of a clamped traversal. */
typedef struct TwkClampedTravArgsSType {
  OopType clampSpec;        /* default nil */
  OopType resultOop;        /* default nil */
  TwkTravBufType *travBuff; /* default null */
  int32_t level;            /* default 0 */
  int32_t retrievalFlags;   /* default 0; 0x4: compress a store buffer sent with the request */
  int32_t isRestart;        /* default 1 */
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
