// Trace output of the socket layer.
#include "socket_trace.h"

#include <pthread.h>
#include <sys/time.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host_debug_env.h"
#include "socket.h"

namespace {

// The trace stamp: local time with milliseconds and the zone name.
void stamp(char *buf, size_t size) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char fmt[64];
  strftime(fmt, sizeof fmt, "%m/%d/%Y %H:%M:%S.%%03d %Z", &tm);
  snprintf(buf, size, fmt, static_cast<int>(tv.tv_usec / 1000));
}

void vlog(const char *prefix, bool tid, bool newline, bool flush, const char *fmt, va_list ap) {
  char text[2048];
  vsnprintf(text, sizeof text, fmt, ap);
  char ts[128];
  stamp(ts, sizeof ts);
  if (tid) printf("[tid 0x%" PRIx64 "] ", NetThreadId());
  printf("%s %s %s%s", prefix, ts, text, newline ? "\n" : "");
  if (flush) fflush(stdout);
}

}  // namespace

int SocketTraceLevel() {
  return HostDebugSocketsLevel();
}

NetPtrText NetFormatPtr(const void *p) {
  NetPtrText t;
  snprintf(t.text, sizeof t.text, "%0*" PRIXPTR, static_cast<int>(2 * sizeof(void *)),
           reinterpret_cast<uintptr_t>(p));
  return t;
}

uint64_t NetThreadId() {
  return static_cast<uint64_t>(pthread_self());
}

void NetIsoTimeStamp(char *buf, size_t size) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm);
  char day[64], zone[16];
  strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &tm);
  strftime(zone, sizeof zone, "%Z", &tm);
  snprintf(buf, size, "%s.%03d %.8s", day, static_cast<int>(tv.tv_usec / 1000), zone);
}

void NetLogPrefix(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("---", false, false, false, fmt, ap);
  va_end(ap);
}

void NetLogPrefixFlush(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("---", false, false, true, fmt, ap);
  va_end(ap);
}

void NetLogPrefixNl(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("---", false, true, false, fmt, ap);
  va_end(ap);
}

void NetLogPrefixTid(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog("---", true, false, false, fmt, ap);
  va_end(ap);
}

void NetLogTimeLine() {
  char ts[128];
  stamp(ts, sizeof ts);
  printf("--- %s ---\n", ts);
}

void NetTracePrintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
}

void NetTraceFlush() {
  fflush(stdout);
}
