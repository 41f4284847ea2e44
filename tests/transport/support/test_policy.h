// An error policy for driving the transport without the RPC layer: errors
// are thrown as PlxException (number and message), error packets from the
// peer land in a record of the policy, and a request for a client action
// (2259) is served by a stub action that the test installs.
#ifndef TW_TESTS_TEST_POLICY_H
#define TW_TESTS_TEST_POLICY_H

#include <functional>
#include <vector>

#include "plx_session.h"

class TestPolicy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override;
  void unlock(PlxSession *s) override;
  bool tryLock(PlxSession *s) override;
  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override;
  TwkErrorSType *sessionErrorRecord(PlxSession *s) override { return &record; }
  void signalSessionError(PlxSession *s, TwkErrorSType *err) override;

  TwkErrorSType record{};
  // Runs for each 2259 record; unset, a 2259 record is raised like any other.
  std::function<void(PlxSession *, const TwkErrorSType &)> action;
  // The records the action was called with.
  std::vector<TwkErrorSType> served;
};

#endif
