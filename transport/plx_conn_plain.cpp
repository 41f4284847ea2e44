// Reads, writes and waits on the session's connection.  The plain socket is
// handled here; TLS goes through plx_conn_tls.cpp.
#include <climits>

#include "plx_conn_io.h"
#include "plx_session.h"
#include "socket.h"

namespace {

// The socket layer passes lengths to the system as 32-bit counts.
constexpr size_t kMaxIo = INT_MAX;

size_t clampIo(size_t n) {
  return n < kMaxIo ? n : kMaxIo;
}

}  // namespace

int64_t PlxConnRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsRead(s, buf, n, err);
  return SocketRead(s->netConnection.socket, 0, buf, static_cast<int64_t>(clampIo(n)), err);
}

int64_t PlxConnReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsReadNow(s, buf, n, err);
  return SocketRead(s->netConnection.socket, MSG_DONTWAIT, buf, static_cast<int64_t>(clampIo(n)),
                    err);
}

int64_t PlxConnWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err) {
  if (s->netConnection.sslOn) return plxTlsWrite(s, buf, n, err);
  // SocketWrite sends with MSG_NOSIGNAL: a closed peer is a 10054, not SIGPIPE.
  return SocketWrite(s->netConnection.socket, buf, static_cast<int64_t>(clampIo(n)), err);
}

int PlxConnSendBreakByte(PlxSession *s, uint8_t byte, HostError *err) {
  // The caller holds the transport lock, under which the connection is
  // closed: what is read here stays true until the byte is written.
  if (s->netConnection.socket < 0) {
    HostErrorClear(err);
    HostErrorAppendText(err, "no connection");
    err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  if (s->netConnection.sslOn) return plxTlsSendBreakByte(s, byte, err);
  return SocketSendByte(s->netConnection.socket, byte, err);
}

int PlxConnWaitRead(PlxSession *s, int timeoutMs, HostError *err) {
  return SocketWaitForRead(s->netConnection.socket, timeoutMs, err);
}

int PlxConnWaitWrite(PlxSession *s, int timeoutMs, HostError *err) {
  return SocketWaitForWrite(s->netConnection.socket, timeoutMs, err);
}
