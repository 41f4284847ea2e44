// What the sequences of both libraries check alike.
#ifndef TW_TESTS_ALLOC_FAIL_CHECKS_H
#define TW_TESTS_ALLOC_FAIL_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "alloc_fail_peer_data.h"
#include "alloc_fail_run.h"
#include "alloc_interpose.h"
#include "twk_error.h"

// The errors a failed allocation may end in.  The library's own allocations
// end in 2208, or in 4004 where the session's transport buffers cannot be
// had.  A system library reports a failed allocation as a failed step (the
// resolver as a name that cannot be resolved, the TLS library in its queue
// of errors), which ends in the error given for that step: 4147 while the
// login prepares TLS, 4042 in the launcher's part, 4051 in the session's SRP
// handshake, 4137 for a connection, read or write that failed.
inline bool AllocFailErrorAllowed(int32_t number) {
  if (number == 2208 || number == 4004) return true;
  if (!AllocFailInSystemLibrary()) return false;
  return number == 4147 || number == 4042 || number == 4051 || number == 4137;
}

// A step of the sequence failed with err: fine when an allocation has
// failed and the error is one it may end in.
inline void AllocFailCheckError(const char *step, const TwkErrorSType &err, AllocFailNote &note) {
  if (!AllocFailInjected()) {
    note.set("%s failed with %d though no allocation failed: %s %s", step, err.number, err.message,
             err.reason);
  } else if (!AllocFailErrorAllowed(err.number)) {
    note.set("%s failed with %d for a failed allocation: %s %s", step, err.number, err.message,
             err.reason);
  }
}

// Whether err is a clear error: a number and a text that says what failed.
inline bool AllocFailClearError(const TwkErrorSType &err) {
  return err.number > 0 && (err.message[0] != '\0' || err.reason[0] != '\0');
}

// Whether buffer holds the stand-in's byte object (its first count bytes).
inline bool AllocFailBytesRight(const uint8_t *buffer, int64_t count) {
  return count == static_cast<int64_t>(sizeof kAllocFailBytes - 1) &&
         memcmp(buffer, kAllocFailBytes, sizeof kAllocFailBytes - 1) == 0;
}

// The service string that reaches the stand-in's launcher at port.
inline void AllocFailService(uint16_t port, char *out, size_t size) {
  snprintf(out, size, "!@127.0.0.1#nexil:%u!vellnetobject", static_cast<unsigned>(port));
}

// Runs plan and reports every fault as a test failure.
inline void AllocFailExpectClean(const AllocFailPlan &plan) {
  const AllocFailReport r = AllocFailRunAll(plan);
  for (const std::string &f : r.faults) ADD_FAILURE() << f;
  EXPECT_GT(r.runs, 0);
  EXPECT_GT(r.lastN, 0) << "the run never reached the end of the sequence";
  printf(
      "%lld allocations failed (stride %lld) in %lld children: %lld calls returned, %lld ended "
      "through the allocation wrapper's exit\n",
      static_cast<long long>(r.runs), static_cast<long long>(plan.stride),
      static_cast<long long>(r.children), static_cast<long long>(r.returned),
      static_cast<long long>(r.exited));
  if (!plan.cold && r.settledCount > 0) {
    printf(
        "settled: %lld allocations, counted as each child's library made them once settled; "
        "%lld Ns of its first run alone in children of their own\n",
        static_cast<long long>(r.settledCount), static_cast<long long>(r.unsettledRuns));
  }
  if (plan.cold) {
    printf(
        "cold: %lld allocations in a fresh process, %lld once started; every N up to %lld, "
        "then every %lld-th; %lld left the start-up failed for the process's life\n",
        static_cast<long long>(r.coldCount), static_cast<long long>(r.warmCount),
        static_cast<long long>(plan.denseUpTo), static_cast<long long>(plan.stride),
        static_cast<long long>(r.startUpKept));
  }
}

#endif
