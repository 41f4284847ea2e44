// The plain execution and message sends of the thread-safe library:
// TwkTsExecute_ and TwkTsPerform, whose non-blocking forms send the same
// items.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ts_exports.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 14000;

enum : int {
  kExecuteText = 13,
  kPerformText = 77,
  kExecuteString = 98,
  kPerformSymbol = 112,
};

// Trace lines of these calls go into the trace file from level 2 on.
FILE *traceAt2(TsTransport *t) {
  return t->netConnection.traceLevel >= 2 ? t->netConnection.traceFile : nullptr;
}

constexpr int kPtrDigits = static_cast<int>(2 * sizeof(void *));

uintptr_t addr(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

}  // namespace

extern "C" {

OopType TwkTsExecute_(TwkSession *session, const char *source, int64_t sourceSize,
                      OopType sourceOop, OopType context, OopType symbolList, int32_t flags,
                      uint16_t environment, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    const int64_t length =
        source == nullptr ? 0 : sourceSize < 0 ? static_cast<int64_t>(strlen(source)) : sourceSize;
    PlxBeginCmdTs(t, source != nullptr ? kExecuteText : kExecuteString);
    tsSendOop(t, sourceOop);
    if (source != nullptr) {
      tsSendI64(t, length);
      tsSendBytes(t, source, length);
    }
    tsSendOop(t, context);
    tsSendOop(t, symbolList);
    tsSendInt(t, flags);
    tsSendUInt(t, environment);
    PlxFinishCmdTs(t);
    if (FILE *f = traceAt2(t); f != nullptr && source != nullptr && length > 0) {
      // The text without its last character, then that character.
      fprintf(f, "  plx: %0*" PRIxPTR " sourceStr:  %.*s%c\n", kPtrDigits, addr(t),
              static_cast<int>(length - 1), source, source[length - 1]);
    }
    const OopType r = PlxReadOop(t);
    if (FILE *f = traceAt2(t)) {
      fprintf(f, "  plx: %0*" PRIxPTR " resultOop %" PRIu64 "\n", kPtrDigits, addr(t), r);
    }
    result = r;
  });
  return result;
}

OopType TwkTsPerform(TwkSession *session, OopType receiver, OopType selector,
                     const char *selectorText, const OopType *args, int32_t numArgs, int32_t flags,
                     uint16_t environment, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    if (selectorText != nullptr && selector != OOP_ILLEGAL) {
      return tsArgError(err, TS_ERR_ARG_MISSING, "inconsistent selectorStr and aSymbol args");
    }
    if (numArgs < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, selectorText != nullptr ? kPerformText : kPerformSymbol);
    tsSendOop(t, receiver);
    if (selectorText != nullptr) {
      tsSendBytes(t, selectorText, static_cast<int64_t>(strlen(selectorText)));
    } else {
      tsSendOop(t, selector);
    }
    tsSendOops(t, args, numArgs);
    tsSendInt(t, flags);
    tsSendUInt(t, environment);
    PlxFinishCmdTs(t);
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

}  // extern "C"
