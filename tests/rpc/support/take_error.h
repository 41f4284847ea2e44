// The session's current error, taken: TwkErr copies the record and clears
// it, so that a later check sees only what came after.
#ifndef TW_TESTS_RPC_TAKE_ERROR_H
#define TW_TESTS_RPC_TAKE_ERROR_H

#include <cstring>

#include "twk_err_jump.h"

namespace rpc_test {

// The record, all zero (number 0) when there was none.
inline TwkErrorSType TakeError() {
  TwkErrorSType err;
  std::memset(&err, 0, sizeof err);
  if (!TwkErr(&err)) std::memset(&err, 0, sizeof err);
  return err;
}

// Its number alone: 0 when there was no error.
inline int TakeErrorNumber() {
  return TakeError().number;
}

}  // namespace rpc_test

#endif
