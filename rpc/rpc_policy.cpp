// The transport policy of the session table's sessions.
#include <cstdio>

#include "host_time.h"
#include "rpc_error.h"
#include "rpc_policy.h"
#include "rpc_session_table.h"
#include "utl_string.h"

namespace {

class TableSessionPolicy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override { HostMutexEnter(&s->lock); }
  void unlock(PlxSession *s) override { HostMutexLeave(&s->lock); }
  bool tryLock(PlxSession *s) override { return HostMutexTryEnter(&s->lock); }

  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override {
    FILE *trace = s->netConnection.traceFile;
    if (s->netConnection.traceLevel > 0 && trace != nullptr) {
      char stamp[HOST_TIME_STAMP_SIZE];
      fprintf(trace, "%s plx: plxError: %d, %s %s\n", HostTimeStamp(stamp), number,
              text != nullptr ? text : "", extra != nullptr ? extra : "");
      fflush(trace);
    }
    // The text cut to 1,023 characters, then ", " and the extra text, all
    // within 1,024.
    char message[1025];
    message[0] = '\0';
    if (text != nullptr) UtlStrlcpy(message, text, 1024);
    if (extra != nullptr) {
      UtlStrlcat(message, ", ", sizeof message);
      UtlStrlcat(message, extra, sizeof message);
    }
    // The lock must be free before the call unwinds: a later command, and a
    // break from another thread, take it.
    if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
    TwkSupSignalError(number, message[0] != '\0' ? message : nullptr);
  }

  TwkErrorSType *sessionErrorRecord(PlxSession *) override { return &TwkSupCurrentSlot()->error; }

  void signalSessionError(PlxSession *, TwkErrorSType *) override { TwkSupSignalSessionError(); }
};

}  // namespace

PlxPolicy *TwkRpcPolicy() {
  static TableSessionPolicy policy;
  return &policy;
}
