// Reading an error record: after an error header, or as the optional record
// of a reply (a category of 1 meaning none).
#include <cinttypes>
#include <cstdio>

#include "host_time.h"
#include "plx_error_codec.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

constexpr int64_t kMaxText = TWK_ERR_STR_SIZE - 1;

// inReadErr is set while a record is read and cleared however the reading
// ends.
struct InReadErr {
  PlxSession *s;
  explicit InReadErr(PlxSession *session) : s(session) { s->inReadErr = 1; }
  ~InReadErr() { s->inReadErr = 0; }
};

void traceLine(PlxSession *s, const char *text) {
  FILE *f = s->netConnection.traceFile;
  if (f == nullptr) return;
  char stamp[HOST_TIME_STAMP_SIZE];
  fprintf(f, "%s plx: %s", HostTimeStamp(stamp), text);
}

[[noreturn]] void raiseUnreadable(PlxSession *s, const char *text) {
  const PlxDialect &d = s->policy->dialect();
  plxError(s, d.withinErrorNumber, d.failureTexts ? text : nullptr, nullptr);
}

void readRest(PlxSession *s, TwkErrorSType *err) {
  PlxPresetErrorRecord(err);
  err->exceptionObj = PlxReadOop(s);
  err->number = PlxReadInt(s);
  err->context = PlxReadOop(s);
  err->fatal = PlxReadBool(s) != 0 ? 1 : 0;
  err->argCount =
      static_cast<int32_t>(AssembleI64Array(s, err->args, TWK_MAX_ERROR_ARGS, PlxArg::OOP_ARRAY));
  int64_t n = AssembleByteArray(s, reinterpret_cast<uint8_t *>(err->message), kMaxText);
  err->message[n] = '\0';
  n = AssembleByteArray(s, reinterpret_cast<uint8_t *>(err->reason), kMaxText);
  err->reason[n] = '\0';

  if (err->number == TWK_ERR_DECOMPRESS) traceErrorPacket(s, err->message, nullptr);
}

void traceRecord(PlxSession *s, const TwkErrorSType *err) {
  const bool on = s->netConnection.traceLevel > 0;
  if (err->number == TWK_ERR_TRACE_FORCED) {
    // The session process asks for the client's trace: open it even with
    // tracing off.
    if (s->netConnection.traceFile == nullptr) PlxOpenTraceFile(s);
  } else if (!on) {
    return;
  }
  FILE *f = s->netConnection.traceFile;
  if (f == nullptr) return;
  char line[64];
  snprintf(line, sizeof line, "PlxReadErr got error %d \n", err->number);
  traceLine(s, line);
  if (err->number == PLX_ERR_USER_ACTION) {
    fprintf(f, "  actionNameOop %" PRIu64 " argCount %d", err->args[0], err->argCount);
    for (int i = 2; i < err->argCount; i++) fprintf(f, "  args[%d] %" PRIu64, i, err->args[i]);
    fputc('\n', f);
  }
  if (err->number == TWK_ERR_TRACE_FORCED) {
    const int saved = s->netConnection.traceLevel;
    s->netConnection.traceLevel = saved > 0 ? saved : 1;
    dumpTrace(s, PLX_TRACE_RING_SIZE);
    s->netConnection.traceLevel = saved;
  }
  fflush(f);
}

}  // namespace

void PlxReadErr(PlxSession *s, TwkErrorSType *err) {
  if (s->inReadErr) {
    s->inReadErr = 0;
    if (s->netConnection.traceLevel > 0) traceLine(s, "ERROR PlxReadErr already withinError\n");
    raiseUnreadable(s, "PlxReadErr already withinError");
  }
  InReadErr reading(s);
  err->category = PlxReadOop(s);
  if (err->category == OOP_ILLEGAL) {
    if (s->netConnection.traceLevel > 0) traceLine(s, "PlxReadErr invalid error category oop\n");
    raiseUnreadable(s, "PlxReadErr incomplete");
  }
  readRest(s, err);
  traceRecord(s, err);
}

int PlxReadErrRecord(PlxSession *s, TwkErrorSType *err) {
  InReadErr reading(s);
  err->category = PlxReadOop(s);
  if (err->category == OOP_ILLEGAL) return 0;
  readRest(s, err);
  traceRecord(s, err);
  return 1;
}
