// The call trace: one line per export call and one at the end of each
// request, into a file or to a callback (a file wins).
#include <cinttypes>
#include <cstdio>

#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_call_frame.h"

namespace {

// Process-wide: either one being set turns tracing on.
FILE *gTraceFile = nullptr;
TwkCallTraceFn gTraceCallback = nullptr;

void syncTraceFlag() {
  // Only the current context's flag is updated; checkSessionInCmd tests that flag before tracing a
  // command name.
  TwkCallContext *ctx = TwkSupContext();
  if (TwkSupCallTraceSet()) {
    ctx->flags |= TWK_CTX_CALL_TRACE;
  } else {
    ctx->flags &= ~TWK_CTX_CALL_TRACE;
  }
}

}  // namespace

void TwkSupSetCallTraceFile(FILE *file) {
  gTraceFile = file;
  syncTraceFlag();
}

void TwkSupSetCallTraceCallback(TwkCallTraceFn fn) {
  gTraceCallback = fn;
  syncTraceFlag();
}

TwkCallTraceFn TwkSupCallTraceCallback() {
  return gTraceCallback;
}

FILE *TwkSupCallTraceFile() {
  return gTraceFile;
}

void TwkSupCloseCallTraceFile() {
  if (gTraceFile != nullptr) {
    fflush(gTraceFile);
    // stdout is flushed but never closed.
    if (gTraceFile != stdout) fclose(gTraceFile);
  }
  gTraceFile = nullptr;
  // Closing also drops the callback, so all tracing stops.
  gTraceCallback = nullptr;
  syncTraceFlag();
}

bool TwkSupCallTraceSet() {
  return gTraceFile != nullptr || gTraceCallback != nullptr;
}

void dbgTraceToFile(const char *line) {
  if (gTraceFile != nullptr) {
    fprintf(gTraceFile, "%s\n", line);
    // Each line is flushed so it reaches the file at once.
    fflush(gTraceFile);
  } else if (gTraceCallback != nullptr) {
    gTraceCallback(line);
  }
}

// The counters are the session's totals since login, not the call's.
void traceCallEnd(TwkSessionSlot *slot) {
  // Without a command in progress or a transport there is nothing to report.
  if (!TwkSupCallTraceSet() || slot->opcodeInProgress == -1 || slot->transport == nullptr) return;
  const PlxSession *s = slot->transport;
  const char *name = PlxCmdName(slot->opcodeInProgress);
  char line[512];
  if (s->fullCompressionEnabled) {
    // With compression, bytes sent is the size before compression and bytes received is the size
    // after decompression; snprintf cuts the line at 511 characters.
    snprintf(line, sizeof line,
             "%s, bytes sent %" PRId64 " (compressed to %" PRId64 ").  Bytes received %" PRId64
             " (uncompressed to %" PRId64 ")",
             name, s->physicalBytesTransmitted + s->bytesSavedByCompression,
             s->physicalBytesTransmitted, s->physicalBytesReceived,
             s->physicalBytesReceived + s->bytesSavedByDecompression);
  } else {
    snprintf(line, sizeof line, "%s, bytes sent %" PRId64 " received %" PRId64 " ", name,
             s->physicalBytesTransmitted, s->physicalBytesReceived);
  }
  dbgTraceToFile(line);
}
