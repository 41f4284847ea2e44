// Reads, writes and break bytes through the connection's TLS state.
//
// The TLS library allows no call on a connection while another thread is in
// one, and a break may come from another thread while the owner reads.  So
// every call into the TLS state holds ioLock; a break that finds it held
// leaves its byte in pendingBreak, and the reading loop writes it between
// two reads (it waits for readability in short slices so that a pending
// break never waits long).  Writers of commands hold the transport lock,
// which a break only tries, so they never meet a break.
#include <climits>

#include "plx_conn_io.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "socket.h"

namespace {

constexpr int kBreakSliceMs = 20;

void failWith(HostError *err, const char *text) {
  HostErrorClear(err);
  HostErrorAppendText(err, text);
  err->errFlags |= HOST_ERRFLAG_IO;
}

// The calls into the connection's TLS state (made and owned by the net
// layer's TLS code).
int64_t stateRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  PlxSslState *state = s->netConnection.sslState;
  if (state == nullptr) {
    failWith(err, "no TLS connection state");
    return -1;
  }
  // The read never blocks inside the TLS library: a break from another
  // thread waits for ioLock, so ioLock must never be held while the peer
  // waits for that very break.  A blocking socket is made non-blocking for
  // the call (nothing else uses the connection meanwhile: ioLock is held).
  const int32_t fd = s->netConnection.socket;
  const bool toggle = state->nonBlocking == 0;
  if (toggle && !SocketSetNonBlocking(fd, 1, err)) {
    err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  const int64_t got = state->read(buf, static_cast<int64_t>(n), err);
  if (toggle) {
    HostError restoreErr;
    HostErrorClear(&restoreErr);
    SocketSetNonBlocking(fd, 0, &restoreErr);
  }
  return got;
}
int64_t stateWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err) {
  PlxSslState *state = s->netConnection.sslState;
  if (state == nullptr) {
    failWith(err, "no TLS connection state");
    return -1;
  }
  return state->write(buf, static_cast<int64_t>(n), err);
}
int stateWriteByte(PlxSession *s, uint8_t byte, HostError *err) {
  PlxSslState *state = s->netConnection.sslState;
  if (state == nullptr) {
    failWith(err, "no TLS connection state");
    return -1;
  }
  // Written only when the socket takes it at once, as on a plain socket: a
  // peer that reads nothing would otherwise hold the break, and with it
  // ioLock that the reader needs, without limit.
  HostError waitErr;
  HostErrorClear(&waitErr);
  if (SocketWaitForWrite(s->netConnection.socket, 0, &waitErr) != 1) return 0;
  return state->writeByte(byte, err);
}

// REQUIRES: ioLock held.
void sendPendingBreak(PlxSession *s) {
  const uint8_t byte = __atomic_exchange_n(&s->pendingBreak, 0, __ATOMIC_ACQ_REL);
  if (byte == 0) return;
  HostError err;
  HostErrorClear(&err);
  stateWriteByte(s, byte, &err);
}

}  // namespace

int64_t plxTlsRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketRead numBytes arg > INT_MAX");
    return -1;
  }
  for (;;) {
    HostMutexEnter(&s->ioLock);
    sendPendingBreak(s);
    const int64_t got = stateRead(s, buf, n, err);
    HostMutexLeave(&s->ioLock);
    if (got >= 0 || (err->errFlags & HOST_ERRFLAG_WOULDBLOCK) == 0) return got;
    int ready;
    do {
      const int left = PlxNetRemainingMs(&s->netConnection);
      if (left == 0) {
        (void)PlxConnWaitDeadline(s, err);  // records the time-out
        return -1;
      }
      ready = PlxConnWaitRead(s, left > 0 && left < kBreakSliceMs ? left : kBreakSliceMs, err);
      if (__atomic_load_n(&s->pendingBreak, __ATOMIC_ACQUIRE) != 0) {
        HostMutexEnter(&s->ioLock);
        sendPendingBreak(s);
        HostMutexLeave(&s->ioLock);
      }
    } while (ready == 0);
    if (ready < 0) return -1;
    HostErrorClear(err);
  }
}

int64_t plxTlsReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketRead numBytes arg > INT_MAX");
    return -1;
  }
  HostMutexGuard guard(&s->ioLock);
  sendPendingBreak(s);
  return stateRead(s, buf, n, err);
}

int64_t plxTlsWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketWrite bufSize arg > INT_MAX");
    return -1;
  }
  // A pending break is not sent here: this write may be one piece of a
  // command, and a break byte must never land inside one.
  HostMutexGuard guard(&s->ioLock);
  return stateWrite(s, buf, n, err);
}

int plxTlsSendBreakByte(PlxSession *s, uint8_t byte, HostError *err) {
  return stateWriteByte(s, byte, err);
}
