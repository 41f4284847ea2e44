// The transport policy of the sessions in the RPC library's table: the one
// transport lock, and errors that fill the current session's record and
// unwind to the call frame.
#ifndef TW_RPC_POLICY_H
#define TW_RPC_POLICY_H

#include "plx_session.h"

PlxPolicy *TwkRpcPolicy();

#endif
