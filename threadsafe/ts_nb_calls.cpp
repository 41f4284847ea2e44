// TwkTsNbPoll and TwkTsNbResult: the two ends of a pending non-blocking call
// (its start is TwkTsNbExecute / TwkTsNbPerform in ts_nb_exec.cpp).
//
// The poll reads under the receive lock, through the transport: what the
// transport has buffered, and over TLS what the TLS library holds decrypted,
// count as well as what the socket shows.  It takes only filler and signal
// bytes; the reply's first byte makes it answer ready and stays for
// TwkTsNbResult, which reads the whole reply as any call does.
#include <cinttypes>
#include <cstdio>

#include "host_time.h"
#include "plx_conn_io.h"
#include "plx_exception.h"
#include "plx_transport.h"
#include "ts_event_wait.h"
#include "ts_exception_filter.h"
#include "ts_exports.h"
#include "twk_oop.h"

namespace {

constexpr int kTsFilterBase = 16000;

void takeRecv(TsTransport *t) {
  HostMutexEnter(&t->recvLock);
  t->recvHeld = 1;
}

// 1 ready, 0 not within timeoutMs; raises on a failed connection (which the
// transport's socket-error handling closes, TLS state and all).
int pollReply(TsTransport *t, int32_t timeoutMs) {
  const int64_t deadline = HostNanoClock() / 1000000 + timeoutMs;
  for (;;) {
    HostError h;
    int64_t got;
    const TsDrained d = tsDrainSessionInput(t, &h, &got);
    if (d == TsDrained::replyAhead) return 1;
    if (d == TsDrained::disconnected) {
      t->socketError = h;
      handleSocketErrors(t, got < 0 ? -1 : 0);
      // Not reached: a failure that is neither an interruption nor a
      // would-block raises.
      return 0;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = deadline - HostNanoClock() / 1000000;
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    HostErrorClear(&h);
    const int ready = PlxConnWaitRead(t, wait, &h);
    if (ready == 0) return 0;
    if (ready < 0) {
      if ((h.errFlags & HOST_ERRFLAG_EINTR) != 0) return 0;
      t->socketError = h;
      handleSocketErrors(t, -1);
      return 0;
    }
  }
}

}  // namespace

extern "C" {

int TwkTsNbPoll(TwkSession *session, int32_t timeoutMs, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TwkSession *s = tsSessionAcquire(session, err, true);
  if (s == nullptr) return -1;
  int answer = -1;
  if (s->nbState.load(std::memory_order_acquire) == 0) {
    tsPostError(err, TS_ERR_BUSY, "No Nb call in progress", TsGuard::ifEmpty);
  } else {
    TsTransport *t = &s->transport;
    takeRecv(t);
    try {
      answer = pollReply(t, timeoutMs);
    } catch (const PlxException &e) {
      tsSessionSetError(s, err, e);
      answer = -1;
    } catch (const std::bad_alloc &) {
      tsSessionSetNoMemory(s, err);
      answer = -1;
    }
  }
  tsSessionRelease(s);
  return answer;
}

OopType TwkTsNbResult(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TwkSession *s = tsSessionAcquire(session, err, true);
  if (s == nullptr) return OOP_ILLEGAL;
  TsTransport *t = &s->transport;
  OopType result = OOP_ILLEGAL;
  int haveErr = 0;
  if (s->nbState.load(std::memory_order_acquire) == 0) {
    tsPostError(err, TS_ERR_BUSY, "no Nb call in progress", TsGuard::ifEmpty);
    haveErr = 1;
  } else {
    // Cleared before the read: a failed read ends the pending state too.
    s->nbState.store(0, std::memory_order_release);
    takeRecv(t);
    try {
      result = PlxReadOop(t);
    } catch (const PlxException &e) {
      tsSessionSetError(s, err, e);
      result = OOP_ILLEGAL;
    } catch (const std::bad_alloc &) {
      tsSessionSetNoMemory(s, err);
      result = OOP_ILLEGAL;
    }
  }
  if (t->netConnection.traceLevel > 1 && t->netConnection.traceFile != nullptr) {
    fprintf(t->netConnection.traceFile,
            "  plx: %0*" PRIxPTR " nbResult oop %" PRIu64 " haveErr %d\n",
            static_cast<int>(2 * sizeof(void *)), reinterpret_cast<uintptr_t>(t), result, haveErr);
  }
  tsSessionRelease(s);
  return result;
}

}  // extern "C"
