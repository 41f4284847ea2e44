// What the transport owns beside its buffers: the connection, the
// compression context and the single-sign-on context.
#include <cstdlib>

#include "host_fatal.h"
#include "plx_session.h"
#include "socket.h"

void PlxCloseConnection(PlxSession *s) {
  // The TLS state is made and released by the TLS layer, which has not handed
  // one to this transport yet; a state here would leak its OpenSSL objects.
  HOST_GUARANTEE(s->netConnection.sslState == nullptr);
  s->netConnection.sslOn = 0;
  if (s->netConnection.socket != -1) SocketCloseAndReset(&s->netConnection.socket);
}

void PlxFreeCompressionContext(PlxSession *s) {
  free(s->netConnection.compressionContext);
  s->netConnection.compressionContext = nullptr;
}

void PlxFreeSsoContext(PlxSession *s) {
  // The context is made by the single-sign-on handshake, which has not given
  // one to this transport yet; one here would hold live security handles.
  HOST_GUARANTEE(s->ssoContext == nullptr);
}
