// The transport's trace lines: a time stamp, " plx: " and the text, written
// into the session's trace file and flushed, so that a line is on disk
// before whatever the traced failure does next.
#include <cstdarg>
#include <cstdio>

#include "host_time.h"
#include "plx_session.h"
#include "plx_trace.h"

namespace {

void writeLine(PlxSession *s, const char *fmt, va_list args) {
  FILE *f = s->netConnection.traceFile;
  char stamp[HOST_TIME_STAMP_SIZE];
  fprintf(f, "%s plx: ", HostTimeStamp(stamp));
  vfprintf(f, fmt, args);
  fflush(f);
}

}  // namespace

bool PlxTracing(const PlxSession *s) {
  return s->netConnection.traceLevel > 0 && s->netConnection.traceFile != nullptr;
}

void PlxTraceLine(PlxSession *s, const char *fmt, ...) {
  if (!PlxTracing(s)) return;
  va_list args;
  va_start(args, fmt);
  writeLine(s, fmt, args);
  va_end(args);
}

void PlxTraceLineForced(PlxSession *s, const char *fmt, ...) {
  if (s->netConnection.traceFile == nullptr) return;
  va_list args;
  va_start(args, fmt);
  writeLine(s, fmt, args);
  va_end(args);
}
