// PlxNetConnection: the network connection of one session transport (plain
// socket or TLS), with the trace stream that the TLS code writes into as
// well.  The TLS state and its operations belong to the net layer; the
// transport uses the members below.
#ifndef TW_PLX_NET_CONNECTION_H
#define TW_PLX_NET_CONNECTION_H

#include <cstdint>
#include <cstdio>

struct PlxSslState;
struct UtlCompressionContext;

struct PlxNetConnection {
  PlxSslState *sslState;                      // null while no TLS state exists
  FILE *traceFile;                            // the transport's trace stream, or null
  UtlCompressionContext *compressionContext;  // owned by the transport; null until first use
  int32_t socket;                             // -1 when closed
  uint8_t quiet;                              // passed on to the TLS state
  uint8_t sslOn;                              // all reads and writes go through sslState
  uint8_t traceOn;                            // the transport trace is on
  int32_t traceLevel;                         // 0 off; 1.. trace lines; above 2 every ring record
  // 0: waits on the connection have no limit.  Otherwise the HostNanoClock
  // time at which the TLS handshake, the TLS shut-down and the transport's
  // reads stop waiting for the peer and fail.
  int64_t deadlineNanos;
};

// What is left of the connection's deadline in whole milliseconds, rounded
// up: -1 without a deadline, 0 once it has passed.
int PlxNetRemainingMs(const PlxNetConnection *conn);

#endif
