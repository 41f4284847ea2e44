// Reading an error record: after an error header, or as the optional record
// of a reply (a category of 1 meaning none).
#include <cinttypes>
#include <cstdio>

#include "plx_exception.h"
#include "plx_error_codec.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// inReadErr is set while a record is read and cleared however the reading
// ends.
struct InReadErr {
  PlxSession *s;
  explicit InReadErr(PlxSession *session) : s(session) { s->inReadErr = 1; }
  ~InReadErr() { s->inReadErr = 0; }
};

// One trace-ring record per item of a decoded record at inputPtr, as for
// the items of any reply: each at the item itself (after the alignment
// packets and signal bytes before it), with its stream offset.
void traceItems(PlxSession *s, const PlxErrorDecode &out) {
  uint8_t *const base = s->inputPtr;
  size_t from = 0;
  for (const size_t end : out.itemEnds) {
    size_t at = from;
    while (at < end) {
      const uint8_t kind = base[at];
      if (kind == PLX_MSG_PAD_1 || PlxIsSignalKind(kind)) {
        at++;
      } else if (kind == PLX_MSG_PAD_N && at + 1 < end && base[at + 1] >= 2) {
        at += base[at + 1];
      } else {
        break;
      }
    }
    if (at < end) {
      s->inputPtr = base + at;  // the record's stream offset is taken from inputPtr
      traceRecv(s, s->inputPtr, static_cast<int32_t>(end - at), __LINE__);
    }
    from = end;
  }
  s->inputPtr = base;
}

// Decodes the record's items at inputPtr with the one error-record codec,
// reading more until all of it is buffered, and consumes them.  A record
// that cannot be decoded leaves the input out of step: the connection is
// closed.
void readRecord(PlxSession *s, TwkErrorSType *err, bool withCategory) {
  for (;;) {
    PlxErrorDecode out{};
    int r;
    try {
      r = PlxDecodeErrorItems(s->inputPtr, static_cast<size_t>(s->inputLimit - s->inputPtr),
                              s->swapMode != 0, withCategory, err, &out);
    } catch (const PlxException &e) {
      if (e.number() != PLX_ERR_WITHIN_ERROR) plxInputDesync(s, e.number(), e.text(), s->inputPtr);
      const bool noCategory = withCategory && err->category == OOP_ILLEGAL;
      PlxTraceLine(s, "%s\n",
                   noCategory ? "PlxReadErr invalid error category oop"
                              : "ERROR PlxReadErr already withinError");
      const PlxDialect &d = s->policy->dialect();
      plxInputDesync(s, d.withinErrorNumber,
                     d.failureTexts
                         ? (noCategory ? "PlxReadErr incomplete" : "PlxReadErr already withinError")
                         : nullptr,
                     s->inputPtr);
    }
    if (r == PLX_DECODE_DONE) {
      traceItems(s, out);
      s->inputPtr += out.consumed;
      for (uint8_t kind : out.signals) {
        s->signalReceived = 1;
        s->policy->signalByte(s, kind);
      }
      break;
    }
    PlxGrowInputWhenFull(s, 0);
    fillInput(s, PLX_READ_CHUNK);
  }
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
  PlxTraceLineForced(s, "PlxReadErr got error %d \n", err->number);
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
    PlxTraceLine(s, "ERROR PlxReadErr already withinError\n");
    const PlxDialect &d = s->policy->dialect();
    plxError(s, d.withinErrorNumber, d.failureTexts ? "PlxReadErr already withinError" : nullptr,
             nullptr);
  }
  InReadErr reading(s);
  readRecord(s, err, true);
  traceRecord(s, err);
}

int PlxReadErrRecord(PlxSession *s, TwkErrorSType *err) {
  InReadErr reading(s);
  err->category = PlxReadOop(s);
  if (err->category == OOP_ILLEGAL) return 0;
  readRecord(s, err, false);
  traceRecord(s, err);
  return 1;
}
