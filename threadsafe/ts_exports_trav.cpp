// Traversal exports of the thread-safe library: fetching reports into the
// caller's traversal buffer and storing a buffer of reports.
#include "trav_buf_bound.h"
#include "ts_exports.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 5000;

// Request codes passed to PlxBeginCmdTs.
enum : int {
  kMoreTraversal = 38,
  kStoreTrav = 79,
  kFetchTraversal = 119,
  kStoreTravDoTravRefs = 172,
};

// A buffer is usable when present, at least TWK_TRAV_BUF_MIN_SIZE bytes and a multiple of 8; 4100
// bytes fails because 4100 % 8 is 4. The exports check it before tsCall, so a bad buffer never
// reaches the session.
bool legalBuffer(const TwkTravBufType *b) {
  return b != nullptr && b->allocatedBytes >= TWK_TRAV_BUF_MIN_SIZE && b->allocatedBytes % 8 == 0;
}

}  // namespace

extern "C" {

// Sends the clamp spec, level, the buffer's allocated size, retrieval flags and the roots, then
// fills the caller's buffer. Answers 1 when PlxReadTravBuf gives 0, 0 for any other value, and -1
// on an argument error or a failed call.
int TwkTsFetchTraversal(TwkSession *session, const OopType *roots, int32_t count,
                        TwkClampedTravArgsSType *ctArgs, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (ctArgs == nullptr || !legalBuffer(ctArgs->travBuff)) {
    tsArgError(err, TS_ERR_TRAV_BUF,
               "ctArgs->travBuff->allocatedBytes < 2048 or not a multiple of 8");
    return -1;
  }
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    PlxBeginCmdTs(t, kFetchTraversal);
    tsSendOop(t, ctArgs->clampSpec);
    tsSendInt(t, ctArgs->level);
    tsSendUInt(t, ctArgs->travBuff->allocatedBytes);
    tsSendInt(t, ctArgs->retrievalFlags);
    tsSendOops(t, roots, count);
    PlxFinishCmdTs(t);
    result = PlxReadTravBuf(t, ctArgs->travBuff) == 0 ? 1 : 0;
  });
  return result;
}

// Unlike the fetch, this passes PlxReadTravBuf's value on as the result; -1 on a bad buffer or
// failure.
int TwkTsMoreTraversal(TwkSession *session, TwkTravBufType *travBuff, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (!legalBuffer(travBuff)) {
    tsArgError(err, TS_ERR_TRAV_BUF, "travBuff->allocatedBytes < 2048 or not a multiple of 8");
    return -1;
  }
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kMoreTraversal);
    tsSendUInt(t, travBuff->allocatedBytes);
    PlxFinishCmdTs(t);
    result = static_cast<int>(PlxReadTravBuf(t, travBuff));
  });
  return result;
}

// Flag bit 0x10 is handed to PlxSendTravBuf as a boolean; a null buffer sends only the flags. 1
// once the reply is read.
BoolType TwkTsStoreTrav(TwkSession *session, TwkTravBufType *travBuff, int32_t flags,
                        TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    // A used count beyond the buffer would send memory that is not the
    // caller's reports.
    if (TwkTravBufOverrun(travBuff)) return tsArgError(err, TS_ERR_TRAV_BUF, kTravBufOverrunText);
    PlxBeginCmdTs(t, kStoreTrav);
    tsSendInt(t, flags);
    if (travBuff != nullptr) {
      PlxSendTravBuf(t, travBuff->usedBytes, travBuff->body, (flags & 0x10) != 0, 0, 0, 0);
    }
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

int TwkTsStoreTravDoTravRefs(TwkSession *session, const OopType *oops, int32_t count,
                             const OopType *oops2, int32_t count2, TwkStoreTravDoArgsSType *stdArgs,
                             TwkClampedTravArgsSType *ctArgs, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (stdArgs == nullptr || ctArgs == nullptr) {
    tsArgError(err, TS_ERR_ARG_MISSING, "stdArgs and ctArgs must be non-NULL");
    return -1;
  }
  // The outputs are reset before any check, so even an argument error leaves resultOop illegal,
  // completed 1 and alteredCapacity 0.
  ctArgs->resultOop = OOP_ILLEGAL;
  stdArgs->alteredCapacity = 0;
  stdArgs->completed = 1;
  // Clears the low two bits and sets 0x10: 0x7 becomes 0x14.
  ctArgs->retrievalFlags = (ctArgs->retrievalFlags & ~3) | 0x10;
  if (count2 < 0) {
    tsArgError(err, TS_ERR_ARG_NEGATIVE, "numGced < 0");
    return -1;
  }
  if (count < 0) {
    tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    return -1;
  }
  if (!legalBuffer(ctArgs->travBuff)) {
    tsArgError(err, TS_ERR_TRAV_BUF, "travBuff->allocatedBytes < 2048 or not a multiple of 8");
    return -1;
  }
  if (TwkTravBufOverrun(stdArgs->storeBuffer)) {
    tsArgError(err, TS_ERR_TRAV_BUF, kTravBufOverrunText);
    return -1;
  }
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    // The second oop list goes before the first, then the argument records; the result oop is read
    // before the traversal buffer.
    PlxBeginCmdTs(t, kStoreTravDoTravRefs);
    tsSendOops(t, oops2, count2);
    tsSendOops(t, oops, count);
    PlxSendStoreTravDoArgs(t, stdArgs, ctArgs);
    PlxFinishCmdTs(t);
    const OopType r = PlxReadOop(t);
    ctArgs->resultOop = r;
    result = PlxReadTravBuf(t, ctArgs->travBuff) == 0 ? 1 : 0;
  });
  return result;
}

}  // extern "C"
