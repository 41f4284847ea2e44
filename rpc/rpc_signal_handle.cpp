// The signal handle: the session's socket, on which the session process
// sends out-of-band events once asked to (request 131, the first time a
// slot's handle is asked for), and the wait on a handle.
#include <cstdio>

#include "err_num.h"
#include "host_error.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "socket.h"
#include "twk_nb.h"

extern "C" {

TWK_EXPORT int TwkGetSignalHandle(void) {
  if (!(TwkSupContext()->flags & TWK_CTX_REMOTE)) {
    TwkSupRaiseError(TWK_ERR_NOT_SUPPORTED,
                     "TwkGetSignalHandle not supported in linked twk session");
    return -1;
  }
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->transport == nullptr) return -1;
  if (slot->signalSocket == -1) {
    // Recorded only once the session process has been told: a refused or
    // failed request is asked again the next time.
    if (callFrame0(RPC_SEND_OOB_EVENTS, nullptr) != 0) return -1;
    slot = TwkSupCurrentSlot();
    if (slot->transport == nullptr) return -1;
    slot->signalSocket = slot->transport->netConnection.socket;
  }
  return slot->transport->netConnection.socket;
}

TWK_EXPORT int TwkWaitOnHandle(int handle, int timeoutMs) {
  if (handle == -1) return 0;
  HostError err;
  HostErrorClear(&err);
  return SocketWaitForRead(handle, timeoutMs, &err) == 1 ? 1 : 0;
}

}  // extern "C"
