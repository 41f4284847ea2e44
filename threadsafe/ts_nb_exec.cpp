// The plain execution and message sends of the thread-safe library:
// TwkTsExecute_, TwkTsExecute and TwkTsPerform, and their non-blocking
// forms, which send the same items and leave the reply unread: it waits in
// the session's input for TwkTsNbResult (ts_nb_calls.cpp).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ts_exports.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace {

// Base number for this file's exports.
constexpr int kTsFilterBase = 14000;

// Command codes sent by PlxBeginCmdTs. The Text codes carry the source or selector as bytes;
// kExecuteString and kPerformSymbol carry only oops.
enum : int {
  kExecuteText = 13,
  kPerformText = 77,
  kExecuteString = 98,
  kPerformSymbol = 112,
};

// Trace lines of these calls go into the trace file from level 2 on.
FILE *traceAt2(TsTransport *t) {
  // Null below level 2, so each `if (FILE *f = traceAt2(t))` in this file skips its trace line.
  return t->netConnection.traceLevel >= 2 ? t->netConnection.traceFile : nullptr;
}

// Hex digits of a pointer, two per byte: 16 when pointers are 8 bytes. Traced transport addresses
// are therefore zero-padded to one width.
constexpr int kPtrDigits = static_cast<int>(2 * sizeof(void *));

uintptr_t addr(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

// After the request of a non-blocking call has gone: the session is pending
// until TwkTsNbResult; the call's end (tsSessionRelease) leaves the receive
// lock without reading.
void markPending(TwkSession *session, TsTransport *t, int32_t flags, const char *what) {
  // Bit 0 marks the session as pending, and the caller's TS_NB_NO_BREAK bit rides along. While
  // this is nonzero, tsSessionAcquire refuses calls that do not allow a pending operation, and the
  // probes report the session as busy. Release pairs with their acquire loads.
  session->nbState.store((static_cast<uint32_t>(flags) & TS_NB_NO_BREAK) | 1,
                         std::memory_order_release);
  if (FILE *f = traceAt2(t)) fprintf(f, " plx: %0*" PRIxPTR " %s\n", kPtrDigits, addr(t), what);
}

}  // namespace

// Gives the result oop of a blocking execute, or OOP_NIL once a non-blocking request is sent.
// result stays OOP_ILLEGAL unless the body reaches an assignment, which is how TwkTsNbExecute
// tells failure.
OopType tsExecute(TwkSession *session, const char *source, int64_t sourceSize, OopType sourceOop,
                  OopType context, OopType symbolList, int32_t flags, uint16_t environment,
                  TwkErrorSType *err, bool nonBlocking) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    // A negative sourceSize means the text ends with a NUL. For example, "3+4" with -1 gives 3;
    // with no text the length is 0.
    const int64_t length = source == nullptr ? 0
                           : sourceSize < 0  ? static_cast<int64_t>(strlen(source))
                                             : sourceSize;
    // With no source text, only sourceOop names the code to run, so the string form is chosen.
    PlxBeginCmdTs(t, source != nullptr ? kExecuteText : kExecuteString);
    tsSendOop(t, sourceOop);
    // Length and bytes go only with the text form, in the order the command reads them: oop,
    // length, bytes, context.
    if (source != nullptr) {
      tsSendI64(t, length);
      tsSendBytes(t, source, length);
    }
    tsSendOop(t, context);
    tsSendOop(t, symbolList);
    tsSendInt(t, flags);
    tsSendUInt(t, environment);
    PlxFinishCmdTs(t);
    // The reply is left unread in the session's input for TwkTsNbResult. Returning here skips the
    // trace and the read.
    if (nonBlocking) {
      markPending(session, t, flags, "nonBlocking execute");
      result = OOP_NIL;
      return;
    }
    // The source is traced only on the blocking path, and after the command is finished.
    tsTraceSource(t, source, length);
    const OopType r = PlxReadOop(t);
    if (FILE *f = traceAt2(t)) {
      fprintf(f, "  plx: %0*" PRIxPTR " resultOop %" PRIu64 "\n", kPtrDigits, addr(t), r);
    }
    result = r;
  });
  return result;
}

OopType tsPerform(TwkSession *session, OopType receiver, OopType selector, const char *selectorText,
                  const OopType *args, int32_t numArgs, int32_t flags, uint16_t environment,
                  TwkErrorSType *err, bool nonBlocking) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    // Both forms of selector at once are refused before anything is sent, so result stays
    // OOP_ILLEGAL.
    if (selectorText != nullptr && selector != OOP_ILLEGAL) {
      return tsArgError(err, TS_ERR_ARG_MISSING, "inconsistent selectorStr and aSymbol args");
    }
    // A negative count is refused before the command begins, so nothing partial goes out.
    if (numArgs < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, selectorText != nullptr ? kPerformText : kPerformSymbol);
    tsSendOop(t, receiver);
    if (selectorText != nullptr) {
      // The selector goes without its terminating NUL; strlen gives the byte count.
      tsSendBytes(t, selectorText, static_cast<int64_t>(strlen(selectorText)));
    } else {
      tsSendOop(t, selector);
    }
    // Sends numArgs oops from args; with a count of 0 the args pointer is passed as given.
    tsSendOops(t, args, numArgs);
    tsSendInt(t, flags);
    tsSendUInt(t, environment);
    PlxFinishCmdTs(t);
    if (nonBlocking) {
      markPending(session, t, flags, " nonBlocking perform");
      result = OOP_NIL;
      return;
    }
    if (FILE *f = traceAt2(t)) {
      if (selectorText != nullptr) {
        fprintf(f, " plx: %0*" PRIxPTR "  selector %s\n", kPtrDigits, addr(t), selectorText);
      } else {
        fprintf(f, " plx: %0*" PRIxPTR "  selector oop %" PRIu64 "\n", kPtrDigits, addr(t),
                selector);
      }
    }
    const OopType r = PlxReadOop(t);
    if (FILE *f = traceAt2(t)) {
      fprintf(f, " plx: %0*" PRIxPTR "  result oop %" PRIu64 "\n", kPtrDigits, addr(t), r);
    }
    result = r;
  });
  return result;
}

void tsTraceSource(TsTransport *t, const char *source, int64_t length) {
  FILE *f = traceAt2(t);
  // length <= 0 returns early, which keeps source[length - 1] inside the text. For length 3 and
  // "abc", "%.*s" prints "ab" and then 'c'.
  if (f == nullptr || source == nullptr || length <= 0) return;
  // The text without its last character, then that character.
  fprintf(f, "  plx: %0*" PRIxPTR " sourceStr:  %.*s%c\n", kPtrDigits, addr(t),
          static_cast<int>(length - 1), source, source[length - 1]);
}

extern "C" {

OopType TwkTsExecute_(TwkSession *session, const char *source, int64_t sourceSize,
                      OopType sourceOop, OopType context, OopType symbolList, int32_t flags,
                      uint16_t environment, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsExecute(session, source, sourceSize, sourceOop, context, symbolList, flags, environment,
                   err, false);
}

// Unguarded: it only forwards to TwkTsExecute_, whose guard reports.
OopType TwkTsExecute(TwkSession *session, const char *source, OopType sourceOop, OopType context,
                     OopType symbolList, int32_t flags, uint16_t environment, TwkErrorSType *err) {
  // The length is measured here, so TwkTsExecute_ always gets a size of 0 or more and never
  // measures it again.
  return TwkTsExecute_(session, source,
                       source != nullptr ? static_cast<int64_t>(strlen(source)) : 0, sourceOop,
                       context, symbolList, flags, environment, err);
}

OopType TwkTsPerform(TwkSession *session, OopType receiver, OopType selector,
                     const char *selectorText, const OopType *args, int32_t numArgs, int32_t flags,
                     uint16_t environment, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsPerform(session, receiver, selector, selectorText, args, numArgs, flags, environment,
                   err, false);
}

BoolType TwkTsNbExecute(TwkSession *session, const char *source, OopType sourceOop, OopType context,
                        OopType symbolList, int32_t flags, uint16_t environment,
                        TwkErrorSType *err) {
  TS_FILTER_GUARD();
  const int64_t length = source != nullptr ? static_cast<int64_t>(strlen(source)) : 0;
  // True only when tsExecute reached its non-blocking return with OOP_NIL. Any refusal leaves
  // OOP_ILLEGAL and gives false.
  return tsExecute(session, source, length, sourceOop, context, symbolList, flags, environment, err,
                   true) != OOP_ILLEGAL;
}

BoolType TwkTsNbPerform(TwkSession *session, OopType receiver, OopType selector,
                        const char *selectorText, const OopType *args, int32_t numArgs,
                        int32_t flags, uint16_t environment, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  // As in TwkTsNbExecute, an argument error or refused session leaves OOP_ILLEGAL, so the answer
  // is false.
  return tsPerform(session, receiver, selector, selectorText, args, numArgs, flags, environment,
                   err, true) != OOP_ILLEGAL;
}

}  // extern "C"
