/*
 * Supplies one process-wide ThrowingOneLockPolicy. Its delivery throws PlxException, its error
 * record is one per thread, and its session-error signal raises the record's number and message.
 */
#include "support/one_lock_test_policy.h"

#include "plx_exception.h"

namespace {

class ThrowingOneLockPolicy final : public PlxOneLockPolicy {
 public:
  [[noreturn]] void deliver(PlxSession *, int number, const char *message) override {
    throw PlxException(number, message);
  }

  // One thread uses a transport at a time in these tests.
  TwkErrorSType *sessionErrorRecord(PlxSession *s) override {
    // The record is thread_local and s is not consulted, so each thread reuses its own record
    // across sessions.
    static thread_local TwkErrorSType record;
    return &record;
  }

  void signalSessionError(PlxSession *s, TwkErrorSType *err) override {
    raise(s, err->number, err->message, nullptr);
  }
};

}  // namespace

PlxPolicy *OneLockTestPolicy() {
  static ThrowingOneLockPolicy policy;
  return &policy;
}
