// What the transport owns beside its buffers: the connection, the
// compression context and the single-sign-on context.
#include <cstdlib>
#include <cstring>

#include "plx_session.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "sso_context.h"

void PlxCloseConnection(PlxSession *s) {
  // A break from another thread uses the socket and the TLS state while it
  // holds the transport lock (and ioLock for its TLS write); closing under
  // the same two locks, taken in the same order, means that a break sees
  // either the whole connection or none, never a freed TLS state or a
  // descriptor number that another open has reused.  The break only tries
  // these locks, so the wait here is bounded by one non-blocking write.
  s->policy->lock(s);
  HostMutexEnter(&s->ioLock);
  // The TLS state goes with its socket: no TLS object outlives the
  // connection it was made for.
  PlxSslCloseConnection(&s->netConnection);
  s->netConnection.sslOn = 0;
  // A break left for the reading loop has no connection to go to now.
  __atomic_store_n(&s->pendingBreak, 0, __ATOMIC_RELEASE);
  HostMutexLeave(&s->ioLock);
  s->policy->unlock(s);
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
