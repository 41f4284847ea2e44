// Adding records to the trace ring.  A few stores into a fixed array: the
// ring runs in every session at all times.
#include "plx_session.h"
#include "plx_trace.h"
#include "plx_wire.h"

namespace {

PlxTraceRecord *addRecord(PlxSession *s, int64_t offset, int kind, int argKind, int32_t size,
                          uint8_t direction, int line) {
  s->traceIndex = (s->traceIndex + 1) % PLX_TRACE_RING_SIZE;
  PlxTraceRecord *r = &s->traceRing[s->traceIndex];
  r->streamOffset = offset;
  r->size = size;
  r->a2 = 0;
  r->a3 = 0;
  r->line = static_cast<int16_t>(line);
  r->cmdSeq = -1;
  r->kind = static_cast<int16_t>(kind);
  r->argKind = static_cast<uint8_t>(argKind);
  r->direction = direction;
  return r;
}

// Records are printed as they are added only above level 2.
void printIfVerbose(PlxSession *s, const PlxTraceRecord *r) {
  if (s->netConnection.traceLevel > 2 && s->netConnection.traceFile != nullptr) {
    printTraceRecord(r, s->netConnection.traceFile, -1);
  }
}

// Argument kind field of a packet record: the argument kind of an item, the
// request code of a command header.
int argKindOf(const uint8_t *p, int32_t size) {
  if (p[0] == PLX_MSG_CONTINUE && size >= 2) return p[1];
  if (p[0] == PLX_MSG_CMD && size >= 4) return p[3];
  return 0;
}

}  // namespace

namespace {

PlxTraceRecord *addSent(PlxSession *s, const uint8_t *p, int32_t size, int32_t notPending,
                        int line) {
  // Bodies queued to go out from the caller's memory lie in the stream
  // between pending bytes.
  const int64_t pending = s->outputPtr - s->outputStart + s->directBytes;
  PlxTraceRecord *r = addRecord(s, s->physicalBytesTransmitted + pending + notPending - size, p[0],
                                argKindOf(p, size), size, PLX_DIR_SENT, line);
  if (p[0] == PLX_MSG_CMD && size >= 4) r->cmdSeq = static_cast<int16_t>(PlxLoadLe16(p + 1));
  return r;
}

}  // namespace

PlxTraceRecord *traceSend(PlxSession *s, const uint8_t *p, int32_t size, int line) {
  PlxTraceRecord *r = addSent(s, p, size, 0, line);
  printIfVerbose(s, r);
  return r;
}

PlxTraceRecord *traceSendArray(PlxSession *s, const uint8_t *p, int32_t size, int32_t notPending,
                               int32_t a2, int32_t a3, int line) {
  PlxTraceRecord *r = addSent(s, p, size, notPending, line);
  r->a2 = a2;
  r->a3 = a3;
  printIfVerbose(s, r);
  return r;
}

PlxTraceRecord *traceRecv(PlxSession *s, const uint8_t *p, int32_t size, int line) {
  const int64_t unprocessed = s->inputLimit - s->inputPtr;
  PlxTraceRecord *r = addRecord(s, s->physicalBytesReceived - unprocessed, p[0], argKindOf(p, size),
                                size, PLX_DIR_RECEIVED, line);
  printIfVerbose(s, r);
  return r;
}

PlxTraceRecord *traceRecvArray(PlxSession *s, const uint8_t *p, int32_t size, int32_t a2,
                               int32_t a3, int line) {
  const int64_t unprocessed = s->inputLimit - s->inputPtr;
  return traceRecvArrayAt(s, p, size, a2, a3, s->physicalBytesReceived - unprocessed, line);
}

PlxTraceRecord *traceRecvArrayAt(PlxSession *s, const uint8_t *p, int32_t size, int32_t a2,
                                 int32_t a3, int64_t streamOffset, int line) {
  PlxTraceRecord *r =
      addRecord(s, streamOffset, p[0], argKindOf(p, size), size, PLX_DIR_RECEIVED, line);
  r->a2 = a2;
  r->a3 = a3;
  printIfVerbose(s, r);
  return r;
}

PlxTraceRecord *traceConnection(PlxSession *s, int kind, int32_t count, int line) {
  const int64_t offset =
      kind == PLX_TRACE_WRITE ? s->physicalBytesTransmitted : s->physicalBytesReceived;
  PlxTraceRecord *r = addRecord(s, offset, kind, 0, count, PLX_DIR_NONE, line);
  printIfVerbose(s, r);
  return r;
}
