// The transport policy of the session table's sessions.
#include "rpc_error.h"
#include "rpc_policy.h"
#include "rpc_session_table.h"

namespace {

// The error record used is the current slot's, whatever session is passed. An empty message is
// passed on as null.
class TableSessionPolicy final : public PlxOneLockPolicy {
 public:
  [[noreturn]] void deliver(PlxSession *, int number, const char *message) override {
    TwkSupSignalError(number, message[0] != '\0' ? message : nullptr);
  }

  TwkErrorSType *sessionErrorRecord(PlxSession *) override { return &TwkSupCurrentSlot()->error; }

  void signalSessionError(PlxSession *, TwkErrorSType *) override { TwkSupSignalSessionError(); }
};

}  // namespace

// A single policy object, built on the first call and shared by every caller.
PlxPolicy *TwkRpcPolicy() {
  static TableSessionPolicy policy;
  return &policy;
}
