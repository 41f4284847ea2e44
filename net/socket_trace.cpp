// Trace output of the socket layer: formatted here, stamped and written by
// the host layer's log-line printers.
#include "socket_trace.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "host_debug_env.h"
#include "host_time.h"
#include "socket.h"

namespace {

using Printer = void (*)(FILE *, const char *);

// Formats into a 2048-byte buffer, so longer messages are cut to 2047 characters. The text is then
// handed to the host printer together with stdout.
void vlog(Printer printer, const char *fmt, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  printer(stdout, text);
}

}  // namespace

int SocketTraceLevel() {
  return HostDebugSocketsLevel();
}

NetPtrText NetFormatPtr(const void *p) {
  NetPtrText t;
  // Zero-padded to two hex digits per pointer byte, for example 16 digits with 8-byte pointers, so
  // pointers line up in traces.
  snprintf(t.text, sizeof t.text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)),
           reinterpret_cast<uintptr_t>(p));
  return t;
}

uint64_t NetThreadId() {
  return static_cast<uint64_t>(gettid());
}

void NetIsoTimeStamp(char *buf, size_t size) {
  HostIsoTimeStamp(buf, size);
}

// Each generated function formats its arguments through vlog and passes the text to the named host
// printer.
#define NET_LOG_PRINTER(name, printer) \
  void name(const char *fmt, ...) {    \
    va_list ap;                        \
    va_start(ap, fmt);                 \
    vlog(printer, fmt, ap);            \
    va_end(ap);                        \
  }

NET_LOG_PRINTER(NetLogPrefix, HostLogPrefix)
NET_LOG_PRINTER(NetLogPrefixFlush, HostLogPrefixFlush)
NET_LOG_PRINTER(NetLogPrefixNl, HostLogPrefixNl)
NET_LOG_PRINTER(NetLogPrefixTid, HostLogPrefixTid)

#undef NET_LOG_PRINTER

void NetLogTimeLine() {
  HostLogTimeLine(stdout);
}

void NetTracePrintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Unlike the NetLog printers, this writes straight to stdout, with no prefix and no length
  // limit.
  vprintf(fmt, ap);
  va_end(ap);
}

void NetTraceFlush() {
  fflush(stdout);
}
