// The exports that look at a session without owning it for a call; they may
// run while another thread is in a call on the same session.  They read the
// call counter and never change it, so they can make neither that call nor a
// logout fail.
#include "ts_exception_filter.h"
#include "ts_session.h"

namespace {
constexpr int kTsFilterBase = 0;
}  // namespace

int TwkTsCallInProgress(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TsSessionUse use(session, err);
  if (!use.ok()) return -1;
  if (session->inCallCount.load(std::memory_order_acquire) != 0) return 1;
  if (session->nbState.load(std::memory_order_acquire) != 0) return 2;
  return 0;
}

int TwkTsSessionIsRemote(TwkSession *session) {
  TS_FILTER_GUARD();
  if (!tsSessionLooksLive(session)) return -1;
  TsSessionUse use(session, nullptr);
  if (!use.ok()) return -1;
  if (session->inCallCount.load(std::memory_order_acquire) != 0 ||
      session->nbState.load(std::memory_order_acquire) != 0) {
    return -1;
  }
  // Every session of this library talks to a session process.
  return 1;
}

int TwkTsSocket(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TsSessionUse use(session, err);
  if (!use.ok()) return -1;
  // The owner of a call may close the connection meanwhile; it does so
  // holding ioLock.
  TsTransport *t = &session->transport;
  HostMutexGuard io(&t->ioLock);
  return t->netConnection.socket;
}

// Unguarded, as is TwkTsI32ToOop: it only reads counters.
int TwkTsKeepAliveCount(TwkSession *session, TwkErrorSType *err) {
  TsSessionUse use(session, err);
  if (!use.ok()) return -1;
  // A busy session answers as a refused call would, without taking the
  // session (which could make the owner's own call fail).
  if (session->inCallCount.load(std::memory_order_acquire) != 0) {
    tsPostError(err, TS_ERR_BUSY, "session has call in progress by another C thread",
                TsGuard::ifEmpty);
    return -1;
  }
  if (session->nbState.load(std::memory_order_acquire) != 0) {
    tsPostError(err, TS_ERR_BUSY, "session has a TwkTsNb operation in progress", TsGuard::ifEmpty);
    return -1;
  }
  return static_cast<int>(session->transport.keepAliveCount.load(std::memory_order_relaxed));
}
