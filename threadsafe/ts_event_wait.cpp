// TwkTsWaitForEvent and TwkTsCancelWaitForEvent: one thread per session
// waits for the one-byte signal messages of the session process while other
// threads go on using the session.
//
// Where the bytes come from.  While a call reads its reply it holds the
// receive lock and its reading loop passes every signal byte into the event
// pair.  While no call holds the lock the wait reads the session's input
// itself, through the transport (so that over TLS it reads decrypted
// bytes, never raw ones) into the transport's own input buffer, and takes
// only filler and signal bytes from its front; anything else is the start
// of a reply that a call will read (a pending non-blocking call), and stays
// where it is.
//
// Never a busy loop.  When the receive lock is taken, or the input holds a
// reply that is not the wait's, the wait stops watching the session socket
// and watches only the pair: the call that holds the lock (or that reads the
// reply) passes signal bytes on, and when it ends it writes TS_PAIR_NUDGE
// into the pair, after which the wait reads the input again.
#include <poll.h>

#include <cstdio>

#include "err_num.h"
#include "host_time.h"
#include "plx_conn_io.h"
#include "plx_wire.h"
#include "ts_event_wait.h"
#include "ts_exception_filter.h"
#include "ts_session.h"
#include "ts_socket_pair.h"

namespace {

constexpr int kTsFilterBase = 15000;

constexpr uint8_t kCancel = 18;
constexpr uint8_t kDisconnected = 19;
constexpr int kLoopMs = 10000;

// The event number and answer of a byte read.
struct Mapped {
  int32_t event;
  int answer;
};

// The waits and the break answer one text for every pointer that names no
// live session, where the other exports say which check failed.  true when
// refused, with the error posted.
bool refuseBadPointer(TwkSession *session, TwkErrorSType *err) {
  if (tsSessionLooksLive(session)) return false;
  tsPostError(err, TS_ERR_BAD_SESSION, "argument is not a valid TwkSession pointer",
              TsGuard::ifBelow4000);
  return true;
}

Mapped mapEvent(int byte) {
  switch (byte) {
    case 12:
      return {4, 1};
    case 13:
      return {0, 0};
    case 14:
      return {2, 1};
    case 15:
      return {3, 1};
    case 16:
      return {1, 1};
    case 17:
      return {5, 1};
    case 18:
      return {0, 0};
    case 19:
      return {6, 1};
    default:
      return {0, 1};
  }
}

void postHostError(TwkErrorSType *err, const char *format, HostError *h) {
  char text[512];
  snprintf(text, sizeof text, format, HostErrorText(h));
  tsPostError(err, TWK_ERR_SOCKET, text, TsGuard::ifEmpty);
}

// Makes the pair when it does not exist, both ends non-blocking.
// REQUIRES: pairLock held.  false with the error posted.
bool ensurePair(TsTransport *t, TwkErrorSType *err) {
  if (t->eventPairFd >= 0) return true;
  HostError h;
  HostErrorClear(&h);
  SocketType pair[2] = {-1, -1};
  if (!NetSocketPair(pair, &h)) {
    postHostError(err, "NetSocketPair failed, %s", &h);
    return false;
  }
  if (!SocketMakeNonBlocking(pair[0], &h) || !SocketMakeNonBlocking(pair[1], &h)) {
    postHostError(err, "%s", &h);
    SocketCloseAndReset(&pair[0]);
    SocketCloseAndReset(&pair[1]);
    return false;
  }
  t->eventPairFd = pair[0];
  t->eventPairPeer->store(pair[1], std::memory_order_release);
  return true;
}

// REQUIRES: pairLock held.
void closePair(TsTransport *t) {
  if (t->eventPairFd >= 0) SocketCloseAndReset(&t->eventPairFd);
  int32_t peer = t->eventPairPeer->exchange(-1);
  if (peer >= 0) SocketCloseAndReset(&peer);
}

// Takes filler and signal bytes from the front of the buffered input; stops
// at the first byte of anything else.  REQUIRES: recvLock held.
bool replyAhead(TsTransport *t) {
  while (t->inputPtr < t->inputLimit) {
    const uint8_t kind = *t->inputPtr;
    if (kind == PLX_MSG_PAD_1) {
      t->inputPtr++;
    } else if (kind == PLX_MSG_PAD_N) {
      // A PAD_N whose bytes are not all here yet is waited for like a
      // signal; one with a bad length is left for the reader to refuse.
      if (t->inputLimit - t->inputPtr < 2) return false;
      const uint8_t n = t->inputPtr[1];
      if (n < 2 || n > 7) return true;
      if (t->inputLimit - t->inputPtr < n) return false;
      t->inputPtr += n;
    } else if (PlxIsSignalKind(kind)) {
      t->inputPtr++;
      t->signalReceived = 1;
      t->policy->signalByte(t, kind);
    } else {
      return true;
    }
  }
  return false;
}

// Bytes still in the pair were posted while this wait was registered,
// after it had read the byte it ends with (a cancel and a signal in one
// moment, say).  A signal among them must not be lost: it is put back for
// the next wait, in order.  Nudges and cancels concerned only this wait and
// are dropped.  REQUIRES: pairLock held and waiterInside false, so that no
// one posts meanwhile.
void carryOverEvents(TsTransport *t) {
  uint8_t kept[256];
  size_t count = 0;
  for (int byte; (byte = SocketTryReadByte(t->eventPairFd, nullptr, 0)) >= 0;) {
    if (byte == TS_PAIR_NUDGE || byte == kCancel) continue;
    // More than this many at once say nothing new; the oldest are kept.
    if (count < sizeof kept) kept[count++] = static_cast<uint8_t>(byte);
  }
  const int32_t peer = t->eventPairPeer->load(std::memory_order_acquire);
  for (size_t i = 0; i < count && peer >= 0; i++) {
    HostError h;
    HostErrorClear(&h);
    if (SocketWriteNoEintr(peer, &kept[i], 1, &h) != 1) break;
  }
}

}  // namespace

TsDrained tsDrainSessionInput(TsTransport *t, HostError *h, int64_t *lastRead) {
  *lastRead = -1;
  for (;;) {
    HostErrorClear(h);
    if (t->netConnection.socket < 0) {
      HostErrorAppendText(h, "connection closed");
      return TsDrained::disconnected;
    }
    if (replyAhead(t)) return TsDrained::replyAhead;
    const size_t space = PlxInputSpace(t);
    if (space == 0) return TsDrained::replyAhead;
    const int64_t got = PlxConnReadNow(t, t->inputLimit, space, h);
    *lastRead = got;
    if (got > 0) {
      t->physicalBytesReceived += got;
      t->inputLimit += got;
      continue;
    }
    if (got < 0 && (h->errFlags & HOST_ERRFLAG_EINTR) != 0) continue;
    if (got < 0 && (h->errFlags & HOST_ERRFLAG_WOULDBLOCK) != 0) return TsDrained::empty;
    if (got == 0) HostErrorAppendText(h, "socket read EOF");
    return TsDrained::disconnected;
  }
}

namespace {

int sessionSocket(TsTransport *t) {
  HostMutexGuard io(&t->ioLock);
  return t->netConnection.socket;
}

// A logout ends the wait, but an event already in the pair came while this
// wait was registered: it is delivered first.  Nudges and cancels are
// passed over.
int pendingEventOr(TsTransport *t, int otherwise) {
  for (int byte; (byte = SocketTryReadByte(t->eventPairFd, nullptr, 0)) >= 0;) {
    if (byte != TS_PAIR_NUDGE && byte != kCancel) return byte;
  }
  return otherwise;
}

// The wait's loop: the byte it ends with.
int waitLoop(TwkSession *s, int32_t pauseMs) {
  TsTransport *t = &s->transport;
  bool watch = true;
  bool drain = true;
  for (;;) {
    if (s->magic.load(std::memory_order_seq_cst) != TS_SESSION_MAGIC)
      return pendingEventOr(t, kCancel);
    if (drain) {
      drain = false;
      if (PlxTryLockRecv(t) == 0) {
        // The connection is left as it is when it has ended: the next call
        // meets the end itself and reports it.
        HostError h;
        int64_t got;
        const TsDrained d = tsDrainSessionInput(t, &h, &got);
        PlxUnlockRecv(t);
        if (d == TsDrained::disconnected) return kDisconnected;
        watch = d == TsDrained::empty;
      } else {
        watch = false;
      }
    }
    const int fd = sessionSocket(t);
    if (fd < 0) return kDisconnected;
    struct pollfd p[2] = {};
    p[0].fd = t->eventPairFd;
    p[1].fd = fd;
    p[0].events = p[1].events = POLLIN | POLLPRI;
    const int rc = poll(p, watch ? 2 : 1, kLoopMs);
    if (rc <= 0) {
      // Time-out or interruption: look at the input again.
      drain = true;
      continue;
    }
    if ((p[0].revents | p[1].revents) & POLLPRI) return kDisconnected;
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const int byte = SocketTryReadByte(t->eventPairFd, nullptr, 0);
      if (byte == TS_PAIR_NUDGE) {
        drain = true;
        continue;
      }
      if (byte >= 0) return byte;
    }
    if (watch && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      drain = true;
      if (pauseMs > 0) HostMilliSleep(pauseMs);
    }
  }
}

}  // namespace

int tsWaitForEvent(TwkSession *session, int32_t pauseMs, int32_t *event, TwkErrorSType *err) {
  if (refuseBadPointer(session, err)) return -1;
  TsSessionUse use(session, err);
  if (!use.ok()) return -1;
  if (event != nullptr) *event = 0;
  TsTransport *t = &session->transport;
  if (t->waitCount.fetch_add(1, std::memory_order_seq_cst) != 0) {
    t->waitCount.fetch_sub(1, std::memory_order_seq_cst);
    tsPostError(err, TS_ERR_BUSY, "session has wait in progress by another C thread",
                TsGuard::ifEmpty);
    return -1;
  }
  {
    HostMutexGuard hold(&t->pairLock);
    if (!ensurePair(t, err)) {
      t->waitCount.fetch_sub(1, std::memory_order_seq_cst);
      return -1;
    }
    t->waiterInside.store(true, std::memory_order_release);
  }
  // A keep-alive that the wait takes from the input itself is counted by
  // the transport's signal handling, as one that a call takes.
  const int byte = waitLoop(session, pauseMs);
  {
    HostMutexGuard hold(&t->pairLock);
    t->waiterInside.store(false, std::memory_order_release);
    if (byte == kDisconnected) {
      closePair(t);
    } else {
      carryOverEvents(t);
    }
    t->waitExits.fetch_add(1, std::memory_order_seq_cst);
    t->waitCount.fetch_sub(1, std::memory_order_seq_cst);
  }
  const Mapped m = mapEvent(byte);
  if (event != nullptr) *event = m.event;
  return m.answer;
}

int tsCancelWaitForEvent(TwkSession *session, TwkErrorSType *err) {
  if (refuseBadPointer(session, err)) return 0;
  TsSessionUse use(session, err);
  if (!use.ok()) return 0;
  TsTransport *t = &session->transport;
  HostError h;
  HostErrorClear(&h);
  const uint32_t exits = t->waitExits.load(std::memory_order_seq_cst);
  const int posted = tsEventPairPost(t, kCancel, &h);
  if (posted == 0) {
    tsPostError(err, TS_ERR_BUSY, "session has no wait in progress", TsGuard::ifEmpty);
    return 0;
  }
  if (posted < 0) {
    postHostError(err, "%s", &h);
    return 0;
  }
  for (int i = 0; i < 100; i++) {
    HostMilliSleep(10);
    // The wait that was cancelled has ended, whether or not the same
    // thread has begun another since.
    if (t->waitExits.load(std::memory_order_seq_cst) != exits) return 1;
  }
  tsPostError(err, TS_ERR_BUSY, "event wait did not exit in 1 second", TsGuard::ifEmpty);
  return 0;
}

extern "C" {

int TwkTsWaitForEvent(TwkSession *session, int32_t pauseMs, int32_t *event, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsWaitForEvent(session, pauseMs, event, err);
}

BoolType TwkTsCancelWaitForEvent(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return static_cast<BoolType>(tsCancelWaitForEvent(session, err));
}

BoolType TwkTsBreak(TwkSession *session, int hard, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (refuseBadPointer(session, err)) return 0;
  TsSessionUse use(session, err);
  if (!use.ok()) return 0;
  TsTransport *t = &session->transport;
  HostError h;
  HostErrorClear(&h);
  const int status = PlxSendBreakStatus(t, hard != 0 ? PLX_MSG_HARD_BREAK : PLX_MSG_SOFT_BREAK, &h);
  if (status < 0) {
    char text[TWK_ERR_STR_SIZE];
    if (h.errFlags == 0 && h.errCode == 0 && h.message[0] == '\0') {
      // Nothing recorded: the break found no connection (a call lost it),
      // said as a call on it says it.
      snprintf(text, sizeof text, "plx sendOutput: invalid netConnection");
    } else {
      snprintf(text, sizeof text, "break failed, %s", HostErrorText(&h));
    }
    tsPostError(err, TWK_ERR_CONNECTION_LOST, text, TsGuard::ifNotFatal);
    return 0;
  }
  return 1;
}

}  // extern "C"
