// Exports that run C++ outside a call frame: memory that runs out there is
// answered as the export's other errors are, never as an exception that
// would cross the application's frames.
#ifndef TW_RPC_NO_MEMORY_H
#define TW_RPC_NO_MEMORY_H

#include <cerrno>
#include <new>

#include "err_num.h"
#include "rpc_error.h"

// Runs steps, which raise no error of their own.  When memory runs out in
// them, raises 2208 (the error record, then the application's innermost
// error jump) and answers false.  The raise comes once the handler has
// ended, with no C++ object alive, since it may long-jump.
template <class Steps>
bool RpcRunRaisingNoMemory(Steps &&steps) {
  try {
    steps();
    return true;
  } catch (const std::bad_alloc &) {
  }
  TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
  return false;
}

// A host service that answered failure (ok 0) with errno ENOMEM, the host
// layer's report of memory that ran out, raises 2208 too.  The caller
// clears errno before the service.
inline void RpcRaiseIfNoMemory(int ok) {
  if (!ok && errno == ENOMEM) TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
}

#endif
