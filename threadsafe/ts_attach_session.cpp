// A session made on a connection that is already open, and its end (for
// tests and tools until the login and logout are there).
#include "socket.h"
#include "ts_session.h"

TwkSession *TsAttachConnectedSession(int socketFd, int serverIsBigEndian, int fullCompression,
                                     TwkErrorSType *err) {
  TwkSession *s = tsSessionAlloc(err);
  if (s == nullptr) {
    if (socketFd >= 0) SocketCloseAndReset(&socketFd);
    return nullptr;
  }
  TsTransport *t = &s->transport;
  // Takes the descriptor over: the transport closes it at logout.  What a
  // completed login reply leaves.
  t->netConnection.socket = socketFd;
  t->swapMode = serverIsBigEndian ? 1 : 0;
  t->serverIsBigEndian = serverIsBigEndian ? 1 : 0;
  t->swizzleTravBufs = serverIsBigEndian ? 1 : 0;
  t->fullCompressionEnabled = fullCompression ? 1 : 0;
  if (fullCompression) t->sendThreshold = 8192;
  PlxLockTs(t);
  t->loggedIn = 1;
  PlxUnlockTs(t);
  return s;
}

int TsDetachSession(TwkSession *session, TwkErrorSType *err) {
  TwkSession *s = tsSessionAcquire(session, err, true);
  if (s == nullptr) return 0;
  tsSessionRetire(s);
  return 1;
}
