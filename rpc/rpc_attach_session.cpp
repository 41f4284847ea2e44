// A session made on a connection that is already open (for tests and tools
// until the login is there).
#include "plx_session.h"
#include "rpc_session_table.h"

int TwkSupAttachConnectedSession(int socketFd, int serverIsBigEndian, int fullCompression) {
  if (!TwkSupInitialised()) TwkSupInitCallState();
  const int id = TwkSupNewRemoteSession(1);
  if (id == 0) return 0;
  TwkSessionSlot *slot = TwkSupSlot(id);
  PlxSession *t = slot->transport;
  // Takes the descriptor over: the transport closes it when the session is
  // released.
  t->netConnection.socket = socketFd;
  // What a completed login reply leaves.
  t->swapMode = serverIsBigEndian ? 1 : 0;
  t->serverIsBigEndian = serverIsBigEndian ? 1 : 0;
  t->swizzleTravBufs = serverIsBigEndian ? 1 : 0;
  t->fullCompressionEnabled = fullCompression ? 1 : 0;
  if (fullCompression) t->sendThreshold = 8192;
  t->loggedIn = 1;
  TwkSupSetCurrentSession(id);
  return id;
}
