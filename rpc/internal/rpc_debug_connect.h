// The connection steps of the debugger connection, after its service was
// found: a new session connected to "::1" at port through anonymous TLS and
// made current.  1, or 0 with 4137 (fatal) in slot 0 and the session gone.
#ifndef TW_RPC_DEBUG_CONNECT_H
#define TW_RPC_DEBUG_CONNECT_H

int rpcDebugConnectToPort(const char *port);

#endif
