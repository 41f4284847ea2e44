// What the transport owns beside its buffers: the connection, the
// compression context and the single-sign-on context.
#include <cstdlib>

#include "host_fatal.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "socket.h"

void PlxCloseConnection(PlxSession *s) {
  // The TLS state goes with its socket: no TLS object outlives the
  // connection it was made for.
  PlxSslCloseConnection(&s->netConnection);
  s->netConnection.sslOn = 0;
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
