// Polling for signals from the session process.
//
// A signal shows in one of four ways: a signal byte the transport skipped
// while reading a reply (signalReceived), a login signal count not yet seen,
// the first use of the session's signal socket, or the socket itself being
// readable (a byte waiting, the end of the stream, or a failure).  A poll
// that is not forced asks the session process (request 110) only when one of
// them showed.
//
// A poll made while a call (a non-blocking one) is outstanding answers 0 and
// sends nothing: any request, request 131 that first hands out the signal
// socket included, would be refused with 2203 and disturb the call.
#include "host_error.h"
#include "plx_session.h"
#include "rpc_obj_call.h"
#include "rpc_session_table.h"
#include "socket.h"
#include "twk_messages.h"

namespace {

enum : int {
  kPollForSignal = 110,
  kSendOobEvents = 131,
};

// The session's signal socket: its connection's descriptor, recorded the
// first time after request 131 asked the session process to send its
// signals out of band.  -1 when there is none to be had.
int signalSocket(TwkSessionSlot *slot) {
  if (slot->transport == nullptr) return -1;
  if (slot->signalSocket != -1) return slot->signalSocket;
  bool sent = false;
  TwkSupObjCall(kSendOobEvents, [&](PlxSession *s) {
    rpcReadResultOnly(s);
    sent = true;
  });
  if (!sent || slot->transport == nullptr) return -1;
  slot->signalSocket = slot->transport->netConnection.socket;
  return slot->signalSocket;
}

// Step 1 of a poll of a remote session: whether anything shows a signal.
bool remoteSignalShown(TwkSessionSlot *slot) {
  PlxSession *t = slot->transport;
  bool shown = false;
  if (t->signalReceived != 0) {
    t->signalReceived = 0;
    shown = true;
  }
  if (t->loginSignalCount > 0 && t->loginSignalSeen <= 0) {
    t->loginSignalSeen = t->loginSignalCount;
    shown = true;
  }
  if (slot->signalSocket == -1) shown = true;
  const int sock = signalSocket(slot);
  if (sock == -1) return true;  // none to be had: ask the session process
  uint8_t byte = 0;
  HostError err = {};
  const int peeked = SocketPeekByte(sock, &byte, &err);
  if (peeked >= 0) return true;  // a byte waiting, or the end of the stream
  if ((err.errFlags & HOST_ERRFLAG_IO) != 0) return true;
  return shown;
}

}  // namespace

extern "C" {

TWK_EXPORT BoolType TwkPollForSignal_(int32_t force) {
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->opcodeInProgress != -1) return 0;
  if ((TwkSupContext()->flags & TWK_CTX_REMOTE) != 0) {
    if (slot->transport != nullptr && !remoteSignalShown(slot) && force == 0) return 0;
  }
  // A session linked into this process does not exist here: there is no
  // socket to wait on before asking.
  if (slot->opcodeInProgress != -1) return 0;
  // Preset true: a request that fails reports "a signal or an error
  // arrived", which the error record then tells apart.
  BoolType result = 1;
  TwkSupObjCall(kPollForSignal, [&](PlxSession *s) {
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT BoolType TwkPollForSignal(void) {
  return TwkPollForSignal_(1);
}

}  // extern "C"
