// The one-lock policy of the RPC library, and the transport's own use of it:
// errors thrown as PlxException for the call frame to turn into the
// session's error record.
#include <cstdio>

#include "host_fatal.h"
#include "host_time.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "utl_string.h"

void PlxOneLockPolicy::lock(PlxSession *s) { HostMutexEnter(&s->lock); }
void PlxOneLockPolicy::unlock(PlxSession *s) { HostMutexLeave(&s->lock); }
bool PlxOneLockPolicy::tryLock(PlxSession *s) { return HostMutexTryEnter(&s->lock); }

void PlxOneLockPolicy::raise(PlxSession *s, int number, const char *text, const char *extra) {
  FILE *trace = s->netConnection.traceFile;
  if (s->netConnection.traceLevel > 0 && trace != nullptr) {
    char stamp[HOST_TIME_STAMP_SIZE];
    fprintf(trace, "%s plx: plxError: %d, %s %s\n", HostTimeStamp(stamp), number,
            text != nullptr ? text : "", extra != nullptr ? extra : "");
    fflush(trace);
  }
  char message[1025];
  message[0] = '\0';
  if (text != nullptr) UtlStrlcpy(message, text, 1024);
  if (extra != nullptr) {
    UtlStrlcat(message, ", ", sizeof message);
    UtlStrlcat(message, extra, sizeof message);
  }
  // A command being composed is abandoned: a later command, and a break
  // from another thread, must be able to take the lock.
  if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
  deliver(s, number, message);
  // deliver() unwinds; coming back here is a broken policy.
  HostCallDebuggerMsg("PlxOneLockPolicy: deliver returned");
}

namespace {

class RpcPolicy final : public PlxOneLockPolicy {
 public:
  [[noreturn]] void deliver(PlxSession *, int number, const char *message) override {
    throw PlxException(number, message);
  }

  // Until the session table gives every session its slot's record, the
  // record of an error packet is kept per thread: one thread uses a session
  // of this library at a time.
  TwkErrorSType *sessionErrorRecord(PlxSession *s) override {
    static thread_local TwkErrorSType record;
    return &record;
  }

  // An error packet ends the call with the record's number and message; a
  // request for a user action (2259) does too, as no action can be served
  // before the registry exists.
  void signalSessionError(PlxSession *s, TwkErrorSType *err) override {
    raise(s, err->number, err->message, nullptr);
  }
};

}  // namespace

PlxPolicy *PlxRpcPolicy() {
  static RpcPolicy policy;
  return &policy;
}
