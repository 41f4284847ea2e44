// Reads, writes and break bytes through the connection's TLS state.
//
// The TLS library allows no call on a connection while another thread is in
// one, and a break or an event wait may come from another thread while the
// owner reads or writes.  So every call into the TLS state holds ioLock, and
// ioLock is never held while the peer is waited for: each call is made on a
// non-blocking socket, and a call that would block leaves ioLock before it
// waits for the socket and calls again.  A thread that needs ioLock (a
// break, the event wait, the socket query) therefore waits at most for one
// call that does not block, never for the peer.  Writers of commands hold
// the transport lock, which a break only tries, so a break byte never lands
// between two writes of a command.
//
// A socket that poll() calls writable may still refuse a write, or take part
// of it, when it cannot get memory (the system's TCP memory limit, a memory
// cgroup at its limit).  By then the TLS library has sealed the break byte's
// record and holds it, and the next write of any bytes would send it and
// count its byte as the first of their own: the session process would get
// the break byte in place of the command's.  So the byte, and the mark that
// its record is held, stay in the session (under ioLock), and every later
// write or break first finishes the record with a write of that same byte.
#include <climits>

#include "plx_conn_io.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "socket.h"

namespace {

void failWith(HostError *err, const char *text) {
  HostErrorClear(err);
  HostErrorAppendText(err, text);
  err->errFlags |= HOST_ERRFLAG_IO;
}

// The calls into the connection's TLS state (made and owned by the net
// layer's TLS code).  REQUIRES: ioLock held.
//
// None waits inside the TLS library: a blocking socket is made non-blocking
// for the call (nothing else uses the connection meanwhile: ioLock is held),
// and "would block" comes back to the caller, which waits for the socket
// without ioLock.  *onWrite says which way: a read may need to write, and a
// write to read, while the peer renegotiates or updates its keys.
template <typename Call>
int64_t nonBlockingCall(PlxSession *s, HostError *err, bool *onWrite, Call call) {
  PlxSslState *state = s->netConnection.sslState;
  if (state == nullptr) {
    failWith(err, "no TLS connection state");
    return -1;
  }
  const int32_t fd = s->netConnection.socket;
  const bool toggle = state->nonBlocking == 0;
  if (toggle && !SocketSetNonBlocking(fd, 1, err)) {
    err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  const int64_t r = call(state);
  if (toggle) {
    HostError restoreErr;
    HostErrorClear(&restoreErr);
    SocketSetNonBlocking(fd, 0, &restoreErr);
  }
  *onWrite = state->blockedOnWrite != 0;
  return r;
}
int64_t stateRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err, bool *onWrite) {
  return nonBlockingCall(s, err, onWrite, [&](PlxSslState *state) {
    return state->read(buf, static_cast<int64_t>(n), err);
  });
}
int64_t stateWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err, bool *onWrite) {
  return nonBlockingCall(s, err, onWrite, [&](PlxSslState *state) {
    return state->write(buf, static_cast<int64_t>(n), err);
  });
}

// A write that did not go through for now: it would block or was
// interrupted, and is made again later.
bool notNow(const HostError *err) {
  return (err->errFlags & (HOST_ERRFLAG_WOULDBLOCK | HOST_ERRFLAG_EINTR)) != 0;
}

// Sends what is left of a held break record, from the break's own byte.
// True when no break record is held (any more).  Otherwise false with the
// write's answer in err (would block, *onWrite saying which way;
// interrupted; failed): the record stays held, and the next write or break
// finishes it, or meets the failure and reports it.  Reads need not call
// it: a read that meets the peer's request for a new handshake sends
// nothing while a record is held (the TLS library puts the handshake off
// until no record is unsent), and the handshake's hello, sent ahead of the
// record, would come under a later sequence number than the peer expects.
// REQUIRES: ioLock held.
bool heldBreakOut(PlxSession *s, HostError *err, bool *onWrite) {
  if (s->tlsBreakHeld == 0) return true;
  if (stateWrite(s, &s->tlsBreakByte, 1, err, onWrite) != 1) return false;
  s->tlsBreakHeld = 0;
  return true;
}

int stateWriteByte(PlxSession *s, uint8_t byte, HostError *err) {
  // Written only when the socket takes it at once, as on a plain socket: a
  // peer that reads nothing would otherwise hold the break, and with it
  // ioLock that the reader needs, without limit.
  HostError waitErr;
  HostErrorClear(&waitErr);
  if (SocketWaitForWrite(s->netConnection.socket, 0, &waitErr) != 1) return 0;
  bool onWrite = false;
  // A break held from before goes first.  While the socket does not take
  // it, this one is not written: the session process gets that one.
  if (!heldBreakOut(s, err, &onWrite)) {
    if (!notNow(err)) return -1;
    HostErrorClear(err);
    return 0;
  }
  bool sealed = false;
  s->tlsBreakByte = byte;
  const int64_t r = nonBlockingCall(s, err, &onWrite, [&](PlxSslState *state) {
    const int64_t wrote = state->write(&s->tlsBreakByte, 1, err);
    // A handshake under way (the peer renegotiates) takes no byte until the
    // peer has answered, and seals nothing; otherwise a write that did not
    // go through has left the byte's record sealed in the TLS library.
    sealed = wrote != 1 && state->library->SSL_in_init(state->connection) == 0;
    return wrote;
  });
  if (r == 1) return 1;
  if (sealed) s->tlsBreakHeld = 1;
  if (!notNow(err)) return -1;
  HostErrorClear(err);
  // A sealed record counts as sent: it goes out, whole, before any other
  // byte.
  return sealed ? 1 : 0;
}

// How long a wait for the other direction lasts before the call is made
// again.  In the thread-safe library the reader and the writer both call
// into the TLS library: what one of them waits for may be taken, and its
// need met, by the other's call, and no further readiness would end its wait.
constexpr int kOtherDirectionMs = 20;

int sliceOf(int leftMs) {
  return leftMs < 0 || leftMs > kOtherDirectionMs ? kOtherDirectionMs : leftMs;
}

// Waits without limit until fd takes more: 1, or -1 with err set.  A peer
// that reset or closed the connection ends the wait as writable, as it makes
// a socket readable: the write made again then meets the socket's error and
// names it.  (As an exceptional condition it would end the wait with no
// cause to tell.)
int waitWritable(int32_t fd, HostError *err) {
  return SocketSelect(fd, 2, -1, err) == SOCKET_SELECT_READY ? 1 : -1;
}

}  // namespace

int64_t plxTlsRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketRead numBytes arg > INT_MAX");
    return -1;
  }
  for (;;) {
    int64_t got;
    bool onWrite = false;
    {
      HostMutexGuard guard(&s->ioLock);
      got = stateRead(s, buf, n, err, &onWrite);
    }
    if (got >= 0 || (err->errFlags & HOST_ERRFLAG_WOULDBLOCK) == 0) return got;
    const int left = PlxNetRemainingMs(&s->netConnection);
    if (left == 0) {
      (void)PlxConnWaitDeadline(s, err);  // records the time-out
      return -1;
    }
    // Without ioLock: a break or an event wait goes on meanwhile.  A wait
    // that ends at the deadline comes back to the time-out above.
    const int waited =
        onWrite ? PlxConnWaitWrite(s, sliceOf(left), err) : PlxConnWaitRead(s, left, err);
    if (waited < 0) return -1;
    HostErrorClear(err);
  }
}

int64_t plxTlsReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketRead numBytes arg > INT_MAX");
    return -1;
  }
  HostMutexGuard guard(&s->ioLock);
  bool onWrite = false;
  return stateRead(s, buf, n, err, &onWrite);
}

int64_t plxTlsWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err) {
  if (n > INT_MAX) {
    failWith(err, "SslSocketWrite bufSize arg > INT_MAX");
    return -1;
  }
  // A write that would block is made again with the same buffer and length,
  // as the TLS library requires once it has taken part of a record.  A held
  // break record goes out before it, and before anything of it is taken.
  for (;;) {
    int64_t wrote;
    int32_t fd;
    bool onWrite = false;
    {
      HostMutexGuard guard(&s->ioLock);
      fd = s->netConnection.socket;
      wrote = heldBreakOut(s, err, &onWrite) ? stateWrite(s, buf, n, err, &onWrite) : -1;
    }
    if (wrote >= 0 || (err->errFlags & HOST_ERRFLAG_WOULDBLOCK) == 0) return wrote;
    // Writes are not bounded: this waits as a blocking write would, but
    // without ioLock, so that breaks and event waits go on meanwhile.  A
    // signal that ends the wait (a keyboard interrupt) starts it again: the
    // TLS library may hold part of this write, which only a call with the
    // same bytes can finish, and the caller's next call may not bring them.
    int waited;
    do {
      HostErrorClear(err);
      waited = onWrite ? waitWritable(fd, err) : SocketWaitForRead(fd, kOtherDirectionMs, err);
    } while (waited < 0 && (err->errFlags & HOST_ERRFLAG_EINTR) != 0);
    if (waited < 0) {
      err->errFlags |= HOST_ERRFLAG_IO;
      return -1;
    }
    HostErrorClear(err);
  }
}

int plxTlsSendBreakByte(PlxSession *s, uint8_t byte, HostError *err) {
  return stateWriteByte(s, byte, err);
}
