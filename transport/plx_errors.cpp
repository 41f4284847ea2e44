// How the transport raises: the error path, the kind and size errors of the
// readers and writers, and what an error leaves behind (no half-built command
// in the output, no reading on out of step).
#include <cinttypes>
#include <cstdio>

#include "plx_transport.h"
#include "plx_wire.h"

void plxError(PlxSession *s, int number, const char *text, const char *extra) {
  PlxRaise(s, number, text, extra);
}

void PlxAbandonCommand(PlxSession *s) {
  s->composing = 0;
  s->directCount = 0;
  s->directBytes = 0;
  if (s->physicalBytesTransmitted > s->cmdStreamOfs) {
    // Part of the command has left: the peer would take whatever comes next
    // as the rest of it.  Only closing keeps the stream from carrying a
    // fragment; the next call then fails with 4137.
    PlxCloseConnection(s);
    s->outputStart = s->outputPtr = s->outputBuf;
    return;
  }
  // None of it has left: drop it, keeping what was pending before it, and
  // give its sequence number back so that the next command follows the last
  // one the peer saw.
  s->commandSeq = s->cmdSeqBefore;
  const int64_t before = s->cmdStreamOfs - s->physicalBytesTransmitted;
  s->outputPtr = s->outputStart + before;
  if (before == 0) s->outputStart = s->outputPtr = s->outputBuf;
}

void PlxPacketKindError(PlxSession *s, int got, int expected, const uint8_t *packet, int line) {
  char text[128];
  snprintf(text, sizeof text, "ERROR %d line %d, expected packet kind %d got %d",
           PLX_ERR_PACKET_KIND, line, expected, got);
  traceErrorPacket(s, text, packet);
  char message[64];
  snprintf(message, sizeof message, "expected packet kind %d got %d ", expected, got);
  PlxRaise(s, PLX_ERR_PACKET_KIND, s->policy->dialect().failureTexts ? message : nullptr, nullptr);
}

void PlxArgKindError(PlxSession *s, int got, int expected, const uint8_t *packet) {
  char text[128];
  snprintf(text, sizeof text, "ERROR %d , expected argument kind %d got %d \n", PLX_ERR_ARG_KIND,
           expected, got);
  traceErrorPacket(s, text, packet);
  char message[64];
  snprintf(message, sizeof message, "expected arg kind %d got %d", expected, got);
  PlxRaise(s, PLX_ERR_ARG_KIND, s->policy->dialect().failureTexts ? message : nullptr, nullptr);
}

void arraySizeError(PlxSession *s, int64_t size, int64_t limit) {
  char text[128];
  snprintf(text, sizeof text, "array packet size %" PRId64 " exceeds %" PRId64, size, limit);
  PlxTraceLine(s, "ERROR %s \n", text);
  PlxRaise(s, PLX_ERR_ARRAY_SIZE, text, nullptr);
}

void swizzleError(PlxSession *s, const char *text) {
  if (PlxTracing(s)) {
    PlxTraceLine(s, "ERROR %d, %s\n", PLX_ERR_SWIZZLE, text);
    dumpTrace(s, 30);
  }
  PlxRaise(s, PLX_ERR_SWIZZLE, text, nullptr);
}

void plxInputDesync(PlxSession *s, int number, const char *text, const uint8_t *packet) {
  traceErrorPacket(s, text != nullptr ? text : "", packet);
  // Nothing read after this point could be framed reliably: close the
  // connection, so that the next call fails with 4137 instead of reading on
  // out of step.  The input stays as it was, for the trace.
  PlxCloseConnection(s);
  PlxRaise(s, number, text, nullptr);
}
