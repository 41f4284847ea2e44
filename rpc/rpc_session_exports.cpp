// Exports that read and choose the current session.
#include <cstring>

#include "err_msg.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "socket.h"
#include "twk_session.h"

namespace {

// Checks the connection of a session in use and records 4137 in its slot
// when it is lost.  A socket with nothing to read counts as healthy; a byte
// that is there stays in the socket.
void checkConnection(TwkSessionSlot *slot) {
  const int sock = slot->transport->netConnection.socket;
  if (sock == -1) {
    TwkErrorRecordFillClientSlot(slot, "twkrpc: Connection to vell process lost.");
    return;
  }
  HostError err;
  HostErrorClear(&err);
  if (SocketWaitForRead(sock, 0, &err) != 1) return;
  uint8_t byte = 0;
  HostErrorClear(&err);
  const int peeked = SocketPeekByte(sock, &byte, &err);
  if (peeked == 0 || (peeked < 0 && (err.errFlags & HOST_ERRFLAG_WOULDBLOCK) == 0)) {
    TwkErrorRecordFillClientSlot(slot, "twkrpc pollpeek: Connection to vell process lost.");
  }
}

// Makes id current after the check; answers 1 when healthy, 0 when the
// session died (its record moved to slot 0, session 0 current) or the id is
// invalid (-1).
int setSessionChecked(int id) {
  if (!TwkSupInitialised() || !TwkSupValidInUse(id)) return -1;
  TwkSessionSlot *slot = TwkSupSlot(id);
  if (slot->transport != nullptr) checkConnection(slot);
  TwkSupSetCurrentSession(id);
  if (slot->error.fatal) {
    TwkSupMoveErrorToSlot0AndRelease(id);
    TwkSupSetCurrentSession(0);
    return 0;
  }
  return 1;
}

}  // namespace

void TwkErrorRecordFillClientSlot(TwkSessionSlot *slot, const char *text) {
  TwkErrorRecordFillClient(&slot->error, TWK_ERR_CONNECTION_LOST, text);
}

extern "C" {

TWK_EXPORT int TwkGetSessionId(void) {
  dbgTraceToFile("TwkGetSessionId");
  return TwkSupCurrentId();
}

TWK_EXPORT void TwkSetSessionId(int sessionId) {
  dbgTraceToFile("TwkSetSessionId");
  const int state = setSessionChecked(sessionId);
  if (state == 1) return;
  if (state == 0) {
    TwkSupJumpToErrJump();
    return;
  }
  TwkSupSetCurrentSession(0);
  TwkSupRaiseError(TWK_ERR_BAD_SESSION, nullptr);
}

TWK_EXPORT int TwkSetSessionId_(int sessionId) {
  const int state = setSessionChecked(sessionId);
  if (state < 0) TwkSupSetCurrentSession(0);
  return state == 1 ? 1 : 0;
}

TWK_EXPORT int TwkGetMaxSessionId(void) {
  return TwkSupMaxSessionId();
}

TWK_EXPORT int TwkSessionInUse(int sessionId) {
  return TwkSupValidInUse(sessionId);
}

// A login in progress (request 0) is not a call in progress, as for the
// context's flag.
TWK_EXPORT int TwkCallInProgress(void) {
  if (!TwkSupInitialised()) return 0;
  const int code = TwkSupCurrentSlot()->opcodeInProgress;
  return (code != -1 && code != 0) ? 1 : 0;
}

}  // extern "C"
