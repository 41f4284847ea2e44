// Reading a session's input outside a call, for the event wait and the
// non-blocking poll: only filler and signal bytes are taken, the start of a
// reply stays buffered for the call that reads it.
#ifndef TW_TS_EVENT_WAIT_H
#define TW_TS_EVENT_WAIT_H

#include <cstdint>

#include "host_error.h"
#include "ts_session.h"

enum class TsDrained {
  empty,         // nothing buffered and nothing to read now
  replyAhead,    // the input begins with a packet that is not filler or a signal
  disconnected,  // end of stream, a failed read or no connection
};

// Takes the filler and signal bytes at the front of the transport's input
// (signal bytes go to the transport's signal handling: counted, passed to a
// waiting thread), reading what the connection holds now (over TLS through
// the TLS reader, decrypted bytes included) until a reply begins or nothing
// more can be read.  h and lastRead describe the last read (for
// disconnected: lastRead 0 at the end of the stream, -1 otherwise, with h
// filled).  REQUIRES: recvLock held by the calling thread.
TsDrained tsDrainSessionInput(TsTransport *t, HostError *h, int64_t *lastRead);

// The bodies of TwkTsWaitForEvent and TwkTsCancelWaitForEvent.
int tsWaitForEvent(TwkSession *session, int32_t pauseMs, int32_t *event, TwkErrorSType *err);
int tsCancelWaitForEvent(TwkSession *session, TwkErrorSType *err);

#endif
