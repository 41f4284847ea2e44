// What the sequences of both libraries check alike.
#ifndef TW_TESTS_ALLOC_FAIL_CHECKS_H
#define TW_TESTS_ALLOC_FAIL_CHECKS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "alloc_fail_peer_data.h"
#include "alloc_fail_run.h"
#include "alloc_fail_tls_probe.h"
#include "alloc_interpose.h"
#include "twk_error.h"

// 2208's text, as the error record and the exports' texts carry it.
inline constexpr char kAllocFailNoMemoryText[] =
    "Host memory allocation failed; there is insufficient swap space and/or RAM.";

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

// The errors that a login meets where the TLS library refuses its work for
// the life of the process (alloc_fail_tls_probe.h), each as a number, a
// part of its text (of the error's message or reason) and the steps of
// which the probe must find one refused; the cold runs accept a later
// login's failure as that refusal only when it is one of these.  The texts
// are the libraries' own: where their wording changes, it changes here
// alone.
struct AllocFailRefusalError {
  int32_t number;
  const char *text;
  unsigned refusedSteps;
};
inline constexpr AllocFailRefusalError kErrorsExplainedByTlsRefusal[] = {
    // The thread-safe library's start-up, whose binding the TLS library's
    // start-up refused.
    {4004, "SslStateInit for libssl failed", kAllocFailTlsStartUp},
    // The logins (4147 in the classic library, 4051 in the thread-safe
    // one): the SRP credentials, which the TLS library would not take.
    {4147, "ssl library initialization failed", kAllocFailTlsSrpContext},
    {4051, "ssl library initialization failed", kAllocFailTlsSrpContext},
    // The launcher call (4042 in the classic library, 4147 in the
    // thread-safe one): an anonymous TLS state the TLS library would not
    // make, or a handshake it would not complete.
    {4042, " sslState init failed ", kAllocFailTlsAnonContext},
    {4042, " sslConnect failed, ", kAllocFailTlsAnonHandshake},
    {4147, " sslState init failed ", kAllocFailTlsAnonContext},
    {4147, " sslConnect failed, ", kAllocFailTlsAnonHandshake},
};

// The steps of which one refused explains err: those of the rows of
// kErrorsExplainedByTlsRefusal that err is (0: none).
inline unsigned AllocFailStepsExplaining(const TwkErrorSType &err) {
  unsigned steps = 0;
  for (const AllocFailRefusalError &e : kErrorsExplainedByTlsRefusal) {
    if (err.number == e.number &&
        (strstr(err.message, e.text) != nullptr || strstr(err.reason, e.text) != nullptr)) {
      steps |= e.refusedSteps;
    }
  }
  return steps;
}

// A login that failed with err, with nothing failing, after an allocation
// failed earlier in this child (in the library's start-up, or in the TLS
// library's first contexts and handshake): accepted as the start-up kept
// failed only when the TLS library itself refuses a step of the login
// whose refusal explains err.  Anything else is a fault of the client
// library (SRP credentials left half made, say), also where the TLS library
// lost something that the login does not use.  Only the steps that would
// explain err are asked of the TLS library; a fault is told with all of
// them.
inline void AllocFailCheckRefusedStartUp(const char *step, const TwkErrorSType &err,
                                         AllocFailNote &note) {
  const unsigned explaining = AllocFailStepsExplaining(err);
  if (explaining != 0 && (AllocFailTlsRefusals(explaining) & explaining) != 0) {
    note.startUpKept = true;
    return;
  }
  const unsigned refusals = AllocFailTlsRefusals();
  char refused[128];
  AllocFailTlsRefusalsText(refusals, refused, sizeof refused);
  if (refusals == 0) {
    note.set(
        "%s failed with %d with nothing failing, after a failed allocation, though the TLS "
        "library itself refuses nothing: %s %s",
        step, err.number, err.message, err.reason);
  } else {
    note.set("%s failed with %d, which the TLS library's refusal (%s) does not explain: %s %s",
             step, err.number, refused, err.message, err.reason);
  }
}

// In a child where no allocation has failed: the TLS library refuses
// nothing, so that a refusal seen elsewhere is the failed allocation's.
// Asked once a process: with nothing failing, the answer stays.
inline void AllocFailCheckTlsLibraryWhole(AllocFailNote &note) {
  static bool whole = false;
  if (whole) return;
  const unsigned refusals = AllocFailTlsRefusals();
  whole = refusals == 0;
  if (whole) return;
  char refused[128];
  AllocFailTlsRefusalsText(refusals, refused, sizeof refused);
  note.set("the TLS library refuses (%s) though nothing failed", refused);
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
