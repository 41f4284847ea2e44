// The thread-safe transport: its policy (send lock, recorded and thrown
// errors, signal bytes), its creation and release, command framing with the
// two locks, and the throwing functions.
#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "host_time.h"
#include "plx_exception.h"
#include "plx_wire.h"
#include "socket.h"
#include "ts_transport.h"
#include "utl_string.h"

namespace {

constexpr uint8_t kKeepAlive = 13;

// The first error of a call wins: a later one does not overwrite it.
void recordError(TsTransport *t, int number, const char *message) {
  TwkErrorSType &r = t->errorRecord;
  if (r.number != 0) return;
  r.category = TWK_ERR_CATEGORY_CLIENT;
  r.context = OOP_NIL;
  r.exceptionObj = OOP_NIL;
  for (OopType &a : r.args) a = OOP_ILLEGAL;
  r.argCount = 0;
  r.number = number;
  r.fatal = number >= 4000 && number <= 4999 ? 1 : 0;
  UtlStrlcpy(r.message, message, TWK_ERR_STR_SIZE);
  UtlStrlcpy(r.reason, "PlxException", TWK_ERR_STR_SIZE);
}

class ThreadSafePolicy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override { HostMutexEnter(&s->lock); }
  void unlock(PlxSession *s) override { HostMutexLeave(&s->lock); }
  bool tryLock(PlxSession *s) override { return HostMutexTryEnter(&s->lock); }

  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override {
    char message[TWK_ERR_STR_SIZE];
    message[0] = '\0';
    if (text != nullptr) UtlStrlcpy(message, text, sizeof message);
    if (extra != nullptr) {
      UtlStrlcat(message, ", ", sizeof message);
      UtlStrlcat(message, extra, sizeof message);
    }
    recordError(TsOf(s), number, message);
    // A command being composed or sent is abandoned: the send lock must be
    // free for the next call and for breaks.
    if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
    throw PlxException(number, message);
  }

  TwkErrorSType *sessionErrorRecord(PlxSession *s) override { return &TsOf(s)->errorRecord; }

  // This library serves no client actions: an error packet ends the call.
  void signalSessionError(PlxSession *s, TwkErrorSType *) override { plxThrowRecorded(TsOf(s)); }

  const PlxDialect &dialect() override {
    static const PlxDialect ts{TWK_ERR_PACKET_KIND, true, "twkts handleSocketReadErr, "};
    return ts;
  }

  // Runs on the thread that reads the session's input (a call or an event
  // wait); the byte goes on to a thread that waits for events.
  void signalByte(PlxSession *s, uint8_t kind) override {
    TsTransport *t = TsOf(s);
    if (kind == kKeepAlive) t->keepAliveCount.fetch_add(1, std::memory_order_relaxed);
    HostError err;
    HostErrorClear(&err);
    if (tsEventPairPost(t, kind, &err) >= 0) return;
    FILE *f = s->netConnection.traceFile;
    if (f != nullptr && s->netConnection.traceLevel > 0) {
      char stamp[HOST_TIME_STAMP_SIZE];
      fprintf(f, "%s plx: writeEvCtlByte failed %s\n", HostTimeStamp(stamp), HostErrorText(&err));
    }
  }
};

}  // namespace

PlxPolicy *TsPolicy() {
  static ThreadSafePolicy policy;
  return &policy;
}

int PlxInitSessionTs(TsTransport *t, int quiet, FILE *sharedTrace,
                     std::atomic<int32_t> *eventPairPeer) {
  memset(&t->errorRecord, 0, sizeof t->errorRecord);
  t->errorRecord.category = OOP_NIL;
  if (!PlxInitSession(t, quiet, TsPolicy(), sharedTrace, true)) {
    recordError(t, TWK_ERR_NO_MEMORY, "unable to malloc Twk transport buffers");
    return 0;
  }
  HostMutexInit(&t->recvLock);
  t->recvHeld = 0;
  t->waitCount.store(0);
  t->eventPairFd = -1;
  t->keepAliveCount.store(0);
  // A trace file that was handed in belongs to the process.
  t->ownsTraceFile = sharedTrace == nullptr ? 1 : 0;
  t->quietLogin = quiet != 0 ? 1 : 0;
  t->eventPairPeer = eventPairPeer;
  HostMutexInit(&t->pairLock);
  t->waiterInside.store(false);
  t->waitExits.store(0);
  return 1;
}

int tsEventPairPost(TsTransport *t, uint8_t byte, HostError *err) {
  if (!t->waiterInside.load(std::memory_order_acquire) || t->eventPairPeer == nullptr) return 0;
  HostMutexGuard hold(&t->pairLock);
  const int32_t peer = t->eventPairPeer->load(std::memory_order_acquire);
  if (!t->waiterInside.load(std::memory_order_acquire) || peer < 0) return 0;
  HostError local;
  HostErrorClear(&local);
  HostError *rec = err != nullptr ? err : &local;
  if (SocketWriteNoEintr(peer, &byte, 1, rec) == 1) return 1;
  // The writing end never blocks: a full pair holds unread bytes enough to
  // wake the waiting thread, and one more is of no use.
  if ((rec->errFlags & HOST_ERRFLAG_WOULDBLOCK) != 0) return 1;
  return -1;
}

void PlxDestroyTs(TsTransport *t) {
  if (!t->ownsTraceFile) t->netConnection.traceFile = nullptr;
  PlxDestroy(t);
  if (t->eventPairFd >= 0) SocketCloseAndReset(&t->eventPairFd);
  HostMutexDestroy(&t->lock);
  HostMutexDestroy(&t->ioLock);
  HostMutexDestroy(&t->recvLock);
  HostMutexDestroy(&t->pairLock);
}

void PlxSetTraceTs(TsTransport *t, int level) {
  if (level <= 0 && !t->ownsTraceFile) {
    // Tracing stops for this transport; the shared file stays open.
    t->netConnection.traceFile = nullptr;
    t->netConnection.traceLevel = 0;
    t->netConnection.traceOn = 0;
    return;
  }
  if (level > 0 && t->netConnection.traceFile == nullptr) t->ownsTraceFile = 1;
  PlxSetTrace(t, level);
}

void PlxLockTs(TsTransport *t) {
  HostMutexEnter(&t->lock);
}

void PlxUnlockTs(TsTransport *t) {
  HostMutexLeave(&t->lock);
}

int PlxTryLockRecv(TsTransport *t) {
  return HostMutexTryEnter(&t->recvLock) ? 0 : 1;
}

void PlxUnlockRecv(TsTransport *t) {
  HostMutexLeave(&t->recvLock);
}

void PlxReleaseRecv(TsTransport *t) {
  if (t->recvHeld == 1) {
    t->recvHeld = 0;
    HostMutexLeave(&t->recvLock);
  }
}

void PlxBeginCmdTs(TsTransport *t, int requestCode) {
  t->errorRecord.number = 0;
  PlxBeginCmd(t, requestCode);
}

void PlxFinishCmdTs(TsTransport *t) {
  // Sends and leaves the send lock (which a failure leaves too).
  PlxFinishCmd(t);
  HostMutexEnter(&t->recvLock);
  t->recvHeld = 1;
}

void plxErrorTs(TsTransport *t, int number, const char *text, const char *extra) {
  PlxRaise(t, number, text, extra);
}

void plxThrowError(TsTransport *t, int number, const char *text) {
  PlxRaise(t, number, text, nullptr);
}

void plxThrowRecorded(TsTransport *t) {
  throw PlxException(t->errorRecord.number);
}
