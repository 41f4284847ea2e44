/*
 * Implements TestPolicy's locking on the session's own host mutex, and its error paths. raise
 * releases the session lock if this thread holds it, then throws. signalSessionError records each
 * 2259 record and passes it to the installed action, and raises every other record.
 */
#include "support/test_policy.h"

#include "plx_exception.h"
#include "utl_string.h"

void TestPolicy::lock(PlxSession *s) {
  HostMutexEnter(&s->lock);
}

void TestPolicy::unlock(PlxSession *s) {
  HostMutexLeave(&s->lock);
}

bool TestPolicy::tryLock(PlxSession *s) {
  return HostMutexTryEnter(&s->lock);
}

void TestPolicy::raise(PlxSession *s, int number, const char *text, const char *extra) {
  char message[1025] = "";
  if (text != nullptr) UtlStrlcpy(message, text, 1024);
  // Without this, the throw would leave the lock held and the next lock on this session would
  // block.
  if (s != nullptr && HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
  throw PlxException(number, message, extra);
}

void TestPolicy::signalSessionError(PlxSession *s, TwkErrorSType *err) {
  if (err->number == 2259 && action) {
    // The copy is kept before the action runs, so it is recorded even if the action throws.
    served.push_back(*err);
    action(s, *err);
    return;
  }
  raise(s, err->number, err->message, nullptr);
}
