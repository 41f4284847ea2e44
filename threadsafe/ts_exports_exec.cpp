// Execution, message and compilation exports of the thread-safe library
// (the plain execution and message sends come with the non-blocking calls).
#include <cstring>

#include "plx_trace.h"
#include "ts_exports.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 3000;

// Request codes passed to PlxBeginCmdTs. Each export below sends its arguments in the order that
// request expects.
enum : int {
  kClearStack = 7,
  kPerformText = 77,
  kClassRemoveAllMethods = 125,
  kProtectMethods = 126,
  kContinueWith = 127,
  kVellTrace = 171,
  kCompileMethod = 173,
  kExecuteFetchBytes = 185,
  kPerformFetchBytes = 188,
  kPerformFetchOops = 197,
};

// The receiver of the transaction messages.
constexpr OopType kSystemOop = 76033;

// A null text counts as length 0, so it is sent as an empty byte string.
int64_t strLen(const char *text) {
  return text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
}

// A transaction message: sent unless the session checks fail; the answer
// counts as success only when it is a result (1 is the failure value) and
// not false, the answer of a transaction the session process refused.
BoolType transaction(TwkSession *session, const char *selector, bool needsTrue,
                     TwkErrorSType *err) {
  const OopType r = tsPerformText(session, kSystemOop, selector, err);
  if (r == OOP_ILLEGAL || r == OOP_FALSE) return 0;
  // Only commit demands true. Abort and begin accept any answer other than OOP_ILLEGAL and false.
  if (needsTrue && r != OOP_TRUE) return 0;
  return 1;
}

}  // namespace

// Sends the receiver, the selector text, an empty argument array and two zeros. result keeps
// OOP_ILLEGAL unless the call reaches PlxReadOop.
OopType tsPerformText(TwkSession *session, OopType receiver, const char *selector,
                      TwkErrorSType *err) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kPerformText);
    tsSendOop(t, receiver);
    tsSendBytes(t, selector, strLen(selector));
    PlxSendEmptyArray(t);
    tsSendInt(t, 0);
    tsSendUInt(t, 0);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

extern "C" {

// A negative maxBytes is refused inside the call before anything is sent, and answer stays -1. The
// same holds for the other exports that check arguments inside tsCall.
int64_t TwkTsExecuteFetchBytes(TwkSession *session, const char *source, int64_t sourceSize,
                               OopType sourceClass, OopType context, OopType symbolList,
                               uint8_t *result, int64_t maxBytes, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int64_t answer = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (maxBytes < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    // A negative sourceSize means a terminated string, so "3+4" with -1 sends length 3. A null
    // source with any other size sends length 0.
    const int64_t length = sourceSize < 0 ? strLen(source) : source != nullptr ? sourceSize : 0;
    PlxBeginCmdTs(t, kExecuteFetchBytes);
    tsSendOop(t, sourceClass);
    tsSendOop(t, context);
    tsSendOop(t, symbolList);
    tsSendI64(t, length);
    tsSendI64(t, maxBytes);
    tsSendInt(t, 1);
    tsSendBytes(t, source, length);
    PlxFinishCmdTs(t);
    tsTraceSource(t, source, length);
    // With a null result buffer maxBytes is still sent, but no bytes are taken into memory.
    answer = AssembleByteArray(t, result, result != nullptr ? maxBytes : 0);
  });
  return answer;
}

int64_t TwkTsPerformFetchBytes(TwkSession *session, OopType receiver, const char *selector,
                               const OopType *args, int32_t numArgs, uint8_t *result,
                               int64_t maxBytes, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int64_t answer = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (maxBytes < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    if (numArgs < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, kPerformFetchBytes);
    tsSendOop(t, receiver);
    tsSendBytes(t, selector, strLen(selector));
    tsSendOops(t, args, numArgs);
    tsSendI64(t, maxBytes);
    tsSendInt(t, 1);
    PlxFinishCmdTs(t);
    answer = AssembleByteArray(t, result, result != nullptr ? maxBytes : 0);
  });
  return answer;
}

int TwkTsPerformFetchOops(TwkSession *session, OopType receiver, const char *selector,
                          const OopType *args, int32_t numArgs, OopType *result, int32_t maxOops,
                          TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int answer = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (maxOops < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    if (numArgs < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, kPerformFetchOops);
    tsSendOop(t, receiver);
    tsSendBytes(t, selector, strLen(selector));
    tsSendOops(t, args, numArgs);
    tsSendInt(t, maxOops);
    tsSendInt(t, 1);
    PlxFinishCmdTs(t);
    // At most maxOops references are taken, so the count fits the int the export answers.
    answer = static_cast<int>(
        AssembleI64Array(t, result, result != nullptr ? maxOops : 0, PlxArg::OOP_ARRAY));
  });
  return answer;
}

BoolType TwkTsAbort(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return transaction(session, "abort", false, err);
}

BoolType TwkTsBegin(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return transaction(session, "beginTransaction", false, err);
}

BoolType TwkTsCommit(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  // A commit answers true, or false when the session process refused it.
  return transaction(session, "commit", true, err);
}

// Without an error record, OOP_ILLEGAL is sent in its place, so the request always has the same
// number of parts.
OopType TwkTsContinueWith(TwkSession *session, OopType process, OopType replaceTos,
                          const TwkErrorSType *continueWithError, int32_t flags,
                          TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kContinueWith);
    tsSendOop(t, process);
    tsSendOop(t, replaceTos);
    tsSendInt(t, flags);
    if (continueWithError != nullptr) {
      PlxSendErr(t, continueWithError);
    } else {
      tsSendOop(t, OOP_ILLEGAL);
    }
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

// The result becomes 1 only when tsFinishReadResult returns to this line; otherwise the 0 it was
// preset with is answered.
BoolType TwkTsClearStack(TwkSession *session, OopType process, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kClearStack);
    tsSendOop(t, process);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// The second environment id is sent after the first; TwkTsCompileMethod passes the same id for
// both.
OopType TwkTsCompileMethod_(TwkSession *session, OopType source, OopType cls, OopType category,
                            OopType symbolList, OopType overrideSelector, int32_t compileFlags,
                            uint16_t environmentId, uint16_t secondEnvironmentId,
                            TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kCompileMethod);
    tsSendOop(t, source);
    tsSendOop(t, cls);
    tsSendOop(t, category);
    tsSendOop(t, symbolList);
    tsSendOop(t, overrideSelector);
    tsSendInt(t, compileFlags);
    tsSendUInt(t, environmentId);
    tsSendUInt(t, secondEnvironmentId);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

// Forwards only: the guard is TwkTsCompileMethod_'s.
OopType TwkTsCompileMethod(TwkSession *session, OopType source, OopType cls, OopType category,
                           OopType symbolList, OopType overrideSelector, int32_t compileFlags,
                           uint16_t environmentId, TwkErrorSType *err) {
  return TwkTsCompileMethod_(session, source, cls, category, symbolList, overrideSelector,
                             compileFlags, environmentId, environmentId, err);
}

BoolType TwkTsClassRemoveAllMethods(TwkSession *session, OopType cls, uint16_t environmentId,
                                    TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kClassRemoveAllMethods);
    tsSendOop(t, cls);
    tsSendUInt(t, environmentId);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// mode goes out through tsSendBool rather than as an integer.
BoolType TwkTsProtectMethods(TwkSession *session, int32_t mode, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kProtectMethods);
    tsSendBool(t, mode);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// The local trace level is set before the request is sent and is left as set, whatever the reply.
// The answer is the integer the session process returns, or -1.
int TwkTsVellTrace(TwkSession *session, int32_t level, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    PlxSetTraceLevel(t, level);
    PlxBeginCmdTs(t, kVellTrace);
    tsSendInt(t, level);
    PlxFinishCmdTs(t);
    result = PlxReadInt(t);
  });
  return result;
}

}  // extern "C"
