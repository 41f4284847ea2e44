// Creation and release of the transport object, its lock and its raise path.
#include "err_num.h"
#include "plx_session.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "host_fatal.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

constexpr size_t kBufferEnvMax = 2048;
constexpr size_t kDebugEnvMax = 63;

uint8_t *allocBuffer(size_t size) {
  return static_cast<uint8_t *>(malloc(size));
}

}  // namespace

size_t PlxBufferSizeFromText(const char *value) {
  if (value == nullptr) return PLX_MIN_BUFFER_SIZE;
  // The usual rule for integer literals: decimal, 0 octal, 0x hexadecimal.
  errno = 0;
  long long n = strtoll(value, nullptr, 0);
  if (errno != 0 || n < static_cast<long long>(PLX_MIN_BUFFER_SIZE)) return PLX_MIN_BUFFER_SIZE;
  // On x86 a size that size_t cannot hold would wrap round to a small
  // buffer; the largest size instead fails its allocation, as every size too
  // large for the machine does.
  const unsigned long long wanted = static_cast<unsigned long long>(n);
  const size_t size = static_cast<size_t>(wanted);
  return size == wanted ? size : SIZE_MAX;
}

const PlxDialect &PlxPolicy::dialect() {
  static const PlxDialect rpc{TWK_ERR_WITHIN_ERROR, false, "plxwire socketReadError, "};
  return rpc;
}

int PlxInitSession(PlxSession *s, int quiet, PlxPolicy *policy, FILE *traceFile, bool quietMalloc) {
  memset(static_cast<void *>(s), 0, sizeof *s);
  s->policy = policy;

  char text[kBufferEnvMax + 1];
  const size_t size =
      PlxBufferSizeFromText(HostGetEnv("TARNWELL_PLX_BUFFER", text, sizeof text) ? text : nullptr);
  s->outputBuf = allocBuffer(size);
  s->inputBuf = allocBuffer(size);
  if (s->outputBuf == nullptr || s->inputBuf == nullptr) {
    free(s->outputBuf);
    free(s->inputBuf);
    s->outputBuf = s->inputBuf = nullptr;
    if (!quietMalloc) fputs("malloc failure in PlxInitSession\n", stderr);
    return 0;
  }
  s->outBufSize = s->inBufSize = static_cast<int64_t>(size);
  s->outputStart = s->outputPtr = s->outputBuf;
  s->inputPtr = s->inputLimit = s->inputBuf;

  s->sendThreshold = PLX_DEFAULT_SEND_THRESHOLD;
  s->commandSeq = 0;
  // The client speaks reversed until the first login reply tells it the
  // peer's byte order.
  s->swapMode = 1;
  s->swizzleTravBufs = 0;
  s->fullCompressionEnabled = 0;
  s->netConnection.socket = -1;
  s->netConnection.quiet = static_cast<uint8_t>(quiet != 0);
  s->vellProcessId = -1;
  s->traceIndex = -1;
  for (PlxTraceRecord &r : s->traceRing) r.kind = -1;

  HostMutexInit(&s->lock);
  HostMutexInit(&s->ioLock);

  s->netConnection.traceFile = traceFile;
  char debug[kDebugEnvMax + 1];
  if (HostGetEnv("TW_PLX_DEBUG", debug, sizeof debug)) {
    PlxSetTrace(s, atoi(debug));
    if (s->netConnection.traceLevel > 0) dumpTrace(s, -1);
  }
  return 1;
}

void PlxDestroy(PlxSession *s) {
  PlxCloseConnection(s);
  free(s->inputBuf);
  s->inputBuf = s->inputPtr = s->inputLimit = nullptr;
  s->inBufSize = 0;
  free(s->outputBuf);
  s->outputBuf = s->outputStart = s->outputPtr = nullptr;
  s->outBufSize = 0;
  free(s->scratchBuf);
  s->scratchBuf = nullptr;
  s->scratchSize = 0;
  PlxFreeCompressionContext(s);
  PlxFreeSsoContext(s);
  PlxCloseTrace(s);
}

void PlxFreeSession(PlxSession **slotTransport) {
  PlxSession *s = *slotTransport;
  if (s == nullptr) return;
  PlxDestroy(s);
  HostMutexDestroy(&s->lock);
  HostMutexDestroy(&s->ioLock);
  free(s);
  *slotTransport = nullptr;
}

void PlxLock(PlxSession *s) {
  s->policy->lock(s);
}
void PlxUnlock(PlxSession *s) {
  s->policy->unlock(s);
}

void PlxRaise(PlxSession *s, int number, const char *text, const char *extra) {
  if (s->composing) PlxAbandonCommand(s);
  s->policy->raise(s, number, text, extra);
  HostCallDebuggerMsg("PlxRaise: the error policy returned");
}

void *plxMalloc(PlxSession *s, size_t size, const char *what) {
  void *p = malloc(size);
  if (p == nullptr) {
    char text[256];
    snprintf(text, sizeof text, "malloc failed for %s", what);
    PlxCloseConnection(s);
    PlxRaise(s, TWK_ERR_NO_MEMORY, text, nullptr);
  }
  return p;
}
