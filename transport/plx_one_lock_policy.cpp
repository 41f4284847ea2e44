// The one-lock policy: the session's transport lock held from the start of a
// command to the end of its sending, and the trace line of a raised error.
#include <cstdio>

#include "host_fatal.h"
#include "plx_session.h"
#include "utl_string.h"

void PlxOneLockPolicy::lock(PlxSession *s) {
  HostMutexEnter(&s->lock);
}
void PlxOneLockPolicy::unlock(PlxSession *s) {
  HostMutexLeave(&s->lock);
}
bool PlxOneLockPolicy::tryLock(PlxSession *s) {
  return HostMutexTryEnter(&s->lock);
}

void PlxOneLockPolicy::raise(PlxSession *s, int number, const char *text, const char *extra) {
  PlxTraceLine(s, "plxError: %d, %s %s\n", number, text != nullptr ? text : "",
               extra != nullptr ? extra : "");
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
