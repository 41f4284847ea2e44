// Steps run under an internal unwind point of their own: how a frame of the
// library ends in an unwind status rather than in a propagating exception.
#ifndef TW_RPC_UNWIND_RUN_H
#define TW_RPC_UNWIND_RUN_H

#include <new>

#include "plx_exception.h"
#include "rpc_error.h"

// Runs steps() under an unwind point: a failure it raises (a PlxException,
// or memory running out) is signalled into the current session's record
// rather than propagated, a release pending from the steps is finished, and
// the caller's unwind point is restored.  Answers the unwind status
// (TWK_UNWIND_NONE when the steps ran to their end).
template <class Steps>
int RpcRunUnwinding(Steps &&steps) {
  void *saved = UnwindGetHandler();
  int point = 0;
  UnwindInstallHandler(&point, TWK_UNWIND_NONE);
  try {
    steps();
  } catch (const PlxException &e) {
    TwkSupSignalCaught(e.number(), e.text());
  } catch (const std::bad_alloc &) {
    TwkSupSignalCaught(TWK_ERR_NO_MEMORY, nullptr);
  }
  TwkSupFinishPendingRelease();
  UnwindSetHandler(saved);
  return UnwindTakeStatus();
}

#endif
