// What the transport owns beside its buffers: the connection, the
// compression context and the single-sign-on context.
#include <cstdlib>
#include <cstring>

#include "plx_session.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "sso_context.h"

void PlxCloseConnection(PlxSession *s) {
  // The TLS state goes with its socket: no TLS object outlives the
  // connection it was made for.  A break from another thread looks at the
  // connection only while it holds ioLock, so the close holds it too.
  HostMutexGuard io(&s->ioLock);
  PlxSslCloseConnection(&s->netConnection);
  s->netConnection.sslOn = 0;
  // A held break record went with the TLS state.
  s->tlsBreakHeld = 0;
}

void PlxFreeCompressionContext(PlxSession *s) {
  free(s->netConnection.compressionContext);
  s->netConnection.compressionContext = nullptr;
}

SsoSupContext *PlxAllocSsoContext(PlxSession *s) {
  if (s->ssoContext == nullptr) {
    void *p = plxMalloc(s, sizeof(SsoSupContext), "PlxAllocSsoContext");
    memset(p, 0, sizeof(SsoSupContext));
    s->ssoContext = static_cast<SsoSupContext *>(p);
  }
  return s->ssoContext;
}

void PlxFreeSsoContext(PlxSession *s) {
  if (s->ssoContext == nullptr) return;
  // The context may hold tokens and live security handles of a handshake.
  SsoSupDestroy(s->ssoContext);
  free(s->ssoContext);
  s->ssoContext = nullptr;
}
