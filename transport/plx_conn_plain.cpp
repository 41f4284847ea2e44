// Reads, writes and waits on the session's connection.  The plain socket is
// handled here; TLS goes through plx_conn_tls.cpp.
#include <climits>
#include <cstring>
#include <vector>

#include "plx_conn_io.h"
#include "plx_session.h"
#include "socket.h"
#include "socket_vector_io.h"

namespace {

// The socket layer passes lengths to the system as 32-bit counts.
constexpr size_t kMaxIo = INT_MAX;

// Pieces of a gathered TLS write are joined up to this many bytes.
constexpr size_t kTlsJoin = 32768;

size_t clampIo(size_t n) {
  return n < kMaxIo ? n : kMaxIo;
}

}  // namespace

int PlxConnWaitDeadline(PlxSession *s, HostError *err) {
  const int left = PlxNetRemainingMs(&s->netConnection);
  if (left < 0) return 1;
  const int ready = left == 0 ? 0 : SocketWaitForRead(s->netConnection.socket, left, err);
  if (ready == 0) {
    HostErrorClear(err);
    HostErrorSetErrno(err, 10060);
    HostErrorPrintf(err, "no data from the peer before the deadline");
  }
  return ready == 1 ? 1 : 0;
}

int64_t PlxConnRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsRead(s, buf, n, err);
  if (!PlxConnWaitDeadline(s, err)) return -1;
  return SocketRead(s->netConnection.socket, 0, buf, static_cast<int64_t>(clampIo(n)), err);
}

int64_t PlxConnReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsReadNow(s, buf, n, err);
  return SocketReadNow(s->netConnection.socket, buf, static_cast<int64_t>(clampIo(n)), err);
}

int64_t PlxConnWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsWrite(s, buf, n, err);
  // SocketWrite sends with MSG_NOSIGNAL: a closed peer is a 10054, not SIGPIPE.
  return SocketWrite(s->netConnection.socket, buf, static_cast<int64_t>(clampIo(n)), err);
}

int64_t PlxConnWriteV(PlxSession *s, const struct iovec *pieces, size_t count, HostError *err) {
  if (!s->netConnection.sslOn) return SocketWriteV(s->netConnection.socket, pieces, count, err);
  // The TLS library takes one buffer per call: small pieces (headers) are
  // joined with what follows them, so that each call carries a large write.
  if (count == 1 || pieces[0].iov_len >= kTlsJoin) {
    return plxTlsWrite(s, static_cast<const uint8_t *>(pieces[0].iov_base), pieces[0].iov_len, err);
  }
  std::vector<uint8_t> joined(kTlsJoin);  // not on the stack: application threads may be small
  size_t n = 0;
  for (size_t i = 0; i < count && n < kTlsJoin; i++) {
    const size_t take = pieces[i].iov_len < kTlsJoin - n ? pieces[i].iov_len : kTlsJoin - n;
    memcpy(joined.data() + n, pieces[i].iov_base, take);
    n += take;
  }
  return plxTlsWrite(s, joined.data(), n, err);
}

int64_t PlxConnReadV(PlxSession *s, const struct iovec *pieces, size_t count, HostError *err) {
  if (s->netConnection.sslOn) {
    return plxTlsRead(s, static_cast<uint8_t *>(pieces[0].iov_base), pieces[0].iov_len, err);
  }
  if (!PlxConnWaitDeadline(s, err)) return -1;
  return SocketReadV(s->netConnection.socket, pieces, count, err);
}

void (*PlxBreakMeetsBusyIoHook)(PlxSession *s) = nullptr;

int PlxConnSendBreakByte(PlxSession *s, uint8_t byte, HostError *err) {
  // The caller holds the transport lock, so no command is being composed
  // and none can start until the byte is out.  ioLock keeps the connection
  // whole meanwhile: the owner of a call may close it (a failed read), and
  // over TLS another thread may be inside the TLS library.  Neither holds
  // ioLock while it waits for the peer (a close, a look at the descriptor,
  // one TLS call that does not block), so the wait for it is short; a byte
  // left behind for someone else to send would need the transport lock
  // again, and could go out between two writes of a later command.
  if (!HostMutexTryEnter(&s->ioLock)) {
    if (PlxBreakMeetsBusyIoHook != nullptr) PlxBreakMeetsBusyIoHook(s);
    HostMutexEnter(&s->ioLock);
  }
  int r;
  if (s->netConnection.sslOn) {
    r = plxTlsSendBreakByte(s, byte, err);
  } else {
    r = s->netConnection.socket < 0 ? -1 : SocketSendByte(s->netConnection.socket, byte, err);
  }
  HostMutexLeave(&s->ioLock);
  return r;
}

int PlxConnWaitRead(PlxSession *s, int timeoutMs, HostError *err) {
  return SocketWaitForRead(s->netConnection.socket, timeoutMs, err);
}

int PlxConnWaitWrite(PlxSession *s, int timeoutMs, HostError *err) {
  return SocketWaitForWrite(s->netConnection.socket, timeoutMs, err);
}
