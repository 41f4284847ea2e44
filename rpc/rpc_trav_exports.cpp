// The traversal exports: the buffer and argument records are prepared here,
// then one request runs through the call frame and its reply fills the
// caller's buffer.
//
// A traversal buffer missing altogether is refused with 2217 by every
// export, before anything is sent: the transport would otherwise write the
// reply through a null pointer.  Legality (size) is tested where the
// exports promise it; the perform traversals send the buffer as it is.
// A buffer sent to be stored must hold the bytes it claims to use.
#include <cstring>

#include "rpc_error.h"
#include "rpc_obj_call.h"
#include "trav_buf_bound.h"
#include "twk_traversal.h"

namespace {

enum : int {
  kStoreTrav = 79,
  kMoreTraversal = 38,
  kClampedTrav = 119,
  kPerformTrav = 120,
  kStoreTravDo = 132,
  kStoreTravDoTrav = 166,
  kStoreTravDoTravRefs = 172,
};

// Flags of request 120: a message sent as a perform.
constexpr int32_t kPerformFlags = 1;
// 0x4 of a traversal's retrieval flags: compress the store buffer sent.
constexpr int32_t kCompressStoreBuffer = 0x4;
constexpr uint32_t kCompressAbove = 200;

bool legal(const TwkTravBufType *b) {
  return b != nullptr && b->allocatedBytes >= TWK_TRAV_BUF_MIN_SIZE && b->allocatedBytes % 8 == 0;
}

// Raises 2217 unless the buffer is legal (or, with needLegal false, at
// least present); answers whether the call may go on.
bool checkBuffer(const TwkTravBufType *b, bool needLegal) {
  if (needLegal ? legal(b) : b != nullptr) return true;
  TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
  return false;
}

// The records of the store-then-traverse requests: both present, and a
// traversal buffer to receive the reply.
bool checkStoreTravArgs(const TwkStoreTravDoArgsSType *args, const TwkClampedTravArgsSType *trav) {
  return checkBuffer(args != nullptr && trav != nullptr ? trav->travBuff : nullptr, false);
}

// Raises 2217 when a buffer to be sent claims more bytes than it holds;
// answers whether the call may go on.
bool checkSendBound(const TwkTravBufType *b) {
  if (!TwkTravBufOverrun(b)) return true;
  TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, kTravBufOverrunText);
  return false;
}

int64_t textLength(const char *text) {
  return text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
}

// Request 119 with a record whose buffer was found legal.
int clampedTrav(const OopType *roots, int32_t count, TwkClampedTravArgsSType *c) {
  c->travBuff->usedBytes = 0;
  c->isRestart = 0;
  int result = 0;
  TwkSupObjCall(kClampedTrav, [&](PlxSession *s) {
    rpcSendOop(s, c->clampSpec);
    rpcSendInt(s, c->level);
    rpcSendUInt(s, c->travBuff->allocatedBytes);
    rpcSendInt(s, c->retrievalFlags);
    rpcSendOops(s, roots, count);
    PlxFinishCmd(s);
    result = static_cast<int>(PlxReadTravBuf(s, c->travBuff));
  });
  return result;
}

int traverseInto(OopType clampSpec, const OopType *roots, int32_t count, TwkTravBufType *buffer,
                 int32_t level) {
  if (!checkBuffer(buffer, true)) return 0;
  TwkClampedTravArgsSType c = {clampSpec, OOP_NIL, buffer, level, 0, 0};
  return clampedTrav(roots, count, &c);
}

// Request 120 with the record's buffer present (not tested for size).
int performTrav(OopType receiver, const char *selector, const OopType *arguments, int32_t count,
                TwkClampedTravArgsSType *c, uint16_t environment) {
  if (!checkBuffer(c != nullptr ? c->travBuff : nullptr, false)) return 0;
  c->travBuff->usedBytes = 0;
  c->isRestart = 0;
  int result = 0;
  TwkSupObjCall(kPerformTrav, [&](PlxSession *s) {
    rpcSendOop(s, receiver);
    rpcSendBytes(s, selector, textLength(selector));
    rpcSendOops(s, arguments, count);
    rpcSendUInt(s, c->travBuff->allocatedBytes);
    rpcSendInt(s, c->level);
    rpcSendOop(s, c->clampSpec);
    rpcSendInt(s, c->retrievalFlags);
    rpcSendUInt(s, environment);
    rpcSendInt(s, kPerformFlags);
    PlxFinishCmd(s);
    const OopType answer = PlxReadOop(s);
    c->resultOop = answer;
    result = static_cast<int>(PlxReadTravBuf(s, c->travBuff));
  });
  return result;
}

// The altered objects of a store-then-execute reply: at most the capacity,
// and the count received replaces it.
void readAltered(PlxSession *s, TwkStoreTravDoArgsSType *a) {
  const int64_t capacity = a->altered != nullptr && a->alteredCapacity > 0 ? a->alteredCapacity : 0;
  const int64_t got = AssembleI64Array(s, a->altered, capacity, PlxArg::OOP_ARRAY);
  a->alteredCapacity = static_cast<int32_t>(got);
}

const uint8_t *storeBody(const TwkStoreTravDoArgsSType *a) {
  return a->storeBuffer != nullptr ? a->storeBuffer->body : nullptr;
}

uint32_t storeUsed(const TwkStoreTravDoArgsSType *a) {
  return a->storeBuffer != nullptr ? a->storeBuffer->usedBytes : 0;
}

// The items of request 166: those of 132 without the store buffer, the
// traversal's, then the store buffer.
void sendStoreTravDoTrav(PlxSession *s, TwkStoreTravDoArgsSType *a, TwkClampedTravArgsSType *c) {
  rpcSendInt(s, a->storeTravFlags);
  rpcSendInt(s, a->doFlags);
  rpcSendBool(s, a->kind != 0);
  if (a->kind != 0) {
    rpcSendOop(s, a->receiver);
    rpcSendBytes(s, a->text, textLength(a->text));
    rpcSendOops(s, a->args, a->numArgs);
  } else {
    const int64_t sourceSize = PlxStoreTravDoSourceSize(a);
    rpcSendOop(s, a->classOrContext);
    rpcSendI64(s, sourceSize);
    rpcSendBytes(s, a->text, sourceSize);
    rpcSendOop(s, a->receiver);
    rpcSendOop(s, a->symbolList);
  }
  rpcSendUInt(s, a->environment);
  rpcSendInt(s, a->alteredCapacity);
  rpcSendUInt(s, c->travBuff->allocatedBytes);
  rpcSendOop(s, c->clampSpec);
  rpcSendInt(s, c->level);
  rpcSendInt(s, c->retrievalFlags);
  const uint32_t used = storeUsed(a);
  const int compress = (c->retrievalFlags & kCompressStoreBuffer) != 0 && used > kCompressAbove;
  PlxSendTravBuf(s, used, const_cast<uint8_t *>(storeBody(a)), compress,
                 (a->storeTravFlags & 0x10) != 0, 0, 0);
}

}  // namespace

extern "C" {

TWK_EXPORT BoolType TwkTraverseObjs(const OopType *roots, int32_t count, TwkTravBufType *buffer,
                                    int32_t level) {
  return traverseInto(OOP_NIL, roots, count, buffer, level);
}

TWK_EXPORT BoolType TwkClampedTraverseObjs(OopType clampSpec, const OopType *roots, int32_t count,
                                           TwkTravBufType *buffer, int32_t level) {
  return traverseInto(clampSpec, roots, count, buffer, level);
}

TWK_EXPORT BoolType TwkClampedTrav(const OopType *roots, int32_t count,
                                   TwkClampedTravArgsSType *args) {
  if (!checkBuffer(args != nullptr ? args->travBuff : nullptr, true)) return 0;
  return clampedTrav(roots, count, args);
}

TWK_EXPORT BoolType TwkMoreTraversal(TwkTravBufType *buffer) {
  // True is both the failure value and "the traversal is complete": callers
  // tell them apart by the error record.
  if (!checkBuffer(buffer, true)) return 1;
  buffer->usedBytes = 0;
  int result = 1;
  TwkSupObjCall(kMoreTraversal, [&](PlxSession *s) {
    rpcSendUInt(s, buffer->allocatedBytes);
    PlxFinishCmd(s);
    result = static_cast<int>(PlxReadTravBuf(s, buffer));
  });
  return result;
}

TWK_EXPORT BoolType TwkPerformTrav(OopType receiver, const char *selector, const OopType *arguments,
                                   int32_t count, TwkClampedTravArgsSType *args) {
  return performTrav(receiver, selector, arguments, count, args, 0);
}

TWK_EXPORT BoolType TwkPerformTrav_(OopType receiver, const char *selector,
                                    const OopType *arguments, int32_t count,
                                    TwkClampedTravArgsSType *args, uint16_t environmentId) {
  return performTrav(receiver, selector, arguments, count, args, environmentId);
}

TWK_EXPORT BoolType TwkPerformTraverse_(OopType receiver, const char *selector,
                                        const OopType *arguments, int32_t count,
                                        TwkTravBufType *buffer, int32_t level,
                                        uint16_t environmentId) {
  TwkClampedTravArgsSType c = {OOP_NIL, OOP_NIL, buffer, level, 0, 0};
  return performTrav(receiver, selector, arguments, count, &c, environmentId);
}

TWK_EXPORT BoolType TwkPerformTraverse(OopType receiver, const char *selector,
                                       const OopType *arguments, int32_t count,
                                       TwkTravBufType *buffer, int32_t level) {
  return TwkPerformTraverse_(receiver, selector, arguments, count, buffer, level, 0);
}

TWK_EXPORT void TwkStoreTrav(TwkTravBufType *buffer, int32_t flags) {
  if (!checkBuffer(buffer, false) || !checkSendBound(buffer)) return;
  TwkSupObjCall(kStoreTrav, [&](PlxSession *s) {
    rpcSendInt(s, flags);
    const int mayCompress = (flags & 0x10) != 0;
    PlxSendTravBuf(s, buffer->usedBytes, buffer->body, mayCompress, mayCompress, 0, 0);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT OopType TwkStoreTravDo_(TwkStoreTravDoArgsSType *args) {
  OopType result = OOP_NIL;
  // No record: 2217, as its two siblings answer.
  if (args == nullptr) {
    TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
    return result;
  }
  if (!checkSendBound(args->storeBuffer)) return result;
  args->completed = 0;
  TwkSupObjCall(kStoreTravDo, [&](PlxSession *s) {
    PlxSendStoreTravDoArgs(s, args, nullptr);
    PlxFinishCmd(s);
    readAltered(s, args);
    const OopType answer = PlxReadOop(s);
    args->completed = PlxReadBool(s);
    result = answer;
  });
  return result;
}

TWK_EXPORT BoolType TwkStoreTravDoTrav_(TwkStoreTravDoArgsSType *args,
                                        TwkClampedTravArgsSType *trav) {
  if (!checkStoreTravArgs(args, trav) || !checkSendBound(args->storeBuffer)) return 0;
  // The same buffer may carry the objects to store and receive the
  // traversal: its used reports must then go out first.
  if (trav->travBuff != args->storeBuffer) trav->travBuff->usedBytes = 0;
  trav->isRestart = 0;
  args->completed = 0;
  int result = 0;
  TwkSupObjCall(kStoreTravDoTrav, [&](PlxSession *s) {
    sendStoreTravDoTrav(s, args, trav);
    PlxFinishCmd(s);
    readAltered(s, args);
    args->completed = PlxReadBool(s);
    trav->resultOop = PlxReadOop(s);
    result = static_cast<int>(PlxReadTravBuf(s, trav->travBuff));
  });
  return result;
}

TWK_EXPORT BoolType TwkStoreTravDoTravRefs_(const OopType *first, int32_t firstCount,
                                            const OopType *second, int32_t secondCount,
                                            TwkStoreTravDoArgsSType *args,
                                            TwkClampedTravArgsSType *trav) {
  if (!checkStoreTravArgs(args, trav) || !checkSendBound(args->storeBuffer)) return 0;
  if (trav->travBuff != args->storeBuffer) trav->travBuff->usedBytes = 0;
  trav->isRestart = 0;
  args->alteredCapacity = 0;
  args->completed = 0;
  trav->retrievalFlags = (trav->retrievalFlags & ~0x3) | 0x10;
  int result = 0;
  TwkSupObjCall(kStoreTravDoTravRefs, [&](PlxSession *s) {
    rpcSendOops(s, first, firstCount);
    rpcSendOops(s, second, secondCount);
    PlxSendStoreTravDoArgs(s, args, trav);
    PlxFinishCmd(s);
    // The reply carries no altered objects and no completion flag.
    args->alteredCapacity = 0;
    args->completed = 1;
    trav->resultOop = PlxReadOop(s);
    result = PlxReadTravBuf(s, trav->travBuff) == 0 ? 1 : 0;
  });
  return result;
}

}  // extern "C"
