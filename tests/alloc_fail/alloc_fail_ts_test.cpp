// The thread-safe library under failing allocations: a password login, an
// execute, a fetch of a byte array and a logout through the shared
// library's exports, with the Nth allocation failing for every N (a stride
// of N in the plain trees); and the same counted from a process that has
// not started the library, so that the first login's start-up (the TLS
// library's included) meets the failure too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "alloc_fail_checks.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace {

// Set in a child once an allocation has failed in a login (in a cold run:
// in any of its sequence, whose first login starts the TLS library).
bool gStartUpFailed = false;

void tsSequence(uint16_t port, int64_t failAt, AllocFailNote &note) {
  char service[128];
  AllocFailService(port, service, sizeof service);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  AllocFailArm(failAt);
  TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, service, kAllocFailUser,
                             kAllocFailPassword, TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
  if (s == nullptr) {
    AllocFailDisarm();
    // The TLS library may keep a failed start-up, or what a failure it
    // swallowed left half made, for the process's life: each later login
    // then fails with an error of that refusal (a handshake that finds no
    // digest, say).
    if (failAt != 0 && AllocFailInjected()) gStartUpFailed = true;
    if (failAt == 0 && gStartUpFailed) {
      AllocFailCheckRefusedStartUp("TwkTsLogin", err, note);
      return;
    }
    AllocFailCheckError("TwkTsLogin", err, note);
    return;
  }
  bool failed = false;
  const OopType sum = TwkTsExecute(s, "3+4", kAllocFailStringClass, OOP_NIL, OOP_NIL, 0, 0, &err);
  if (sum != 7 * 8 + 2) {
    failed = true;
    AllocFailCheckError("TwkTsExecute", err, note);
  }
  uint8_t buffer[64];
  if (!failed) {
    const int64_t n = TwkTsFetchBytes(s, kAllocFailBytesOop, 1, buffer, sizeof buffer, &err);
    if (!AllocFailBytesRight(buffer, n)) {
      failed = true;
      AllocFailCheckError("TwkTsFetchBytes", err, note);
    }
  }
  if (!failed) {
    if (!TwkTsLogout(s, &err)) AllocFailCheckError("TwkTsLogout", err, note);
    AllocFailDisarm();
    return;
  }
  AllocFailDisarm();
  // A step that failed leaves its session to be ended here, with nothing
  // failing.
  TwkTsLogout(s, &err);
}

// A cold run: the TLS library may also swallow a failed allocation in its
// first handshake, answer success, and keep the half-made state.
void tsColdSequence(uint16_t port, int64_t failAt, AllocFailNote &note) {
  tsSequence(port, failAt, note);
  if (failAt != 0 && AllocFailInjected()) gStartUpFailed = true;
  if (failAt == 0 && !gStartUpFailed) AllocFailCheckTlsLibraryWhole(note);
}

// First in this file: the warm run below starts the library in this
// process, and a cold run needs a process that has not (ctest runs each
// test in a process of its own).
TEST(AllocFailTest, ThreadSafeColdStartUpLoginExecuteFetchLogout) {
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "ts";
  plan.cold = true;
  plan.stride = TW_ALLOC_FAIL_COLD_STRIDE;
  plan.denseUpTo = TW_ALLOC_FAIL_COLD_DENSE;
  setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
  plan.sequence = tsColdSequence;
  AllocFailExpectClean(plan);
}

TEST(AllocFailTest, ThreadSafeLoginExecuteFetchLogout) {
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "ts";
  plan.stride = TW_ALLOC_FAIL_STRIDE;
  plan.startUp = [](uint16_t port, AllocFailNote &note) {
    setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
    // The first login does the library's start-up.
    tsSequence(port, 0, note);
  };
  plan.sequence = tsSequence;
  AllocFailExpectClean(plan);
}

}  // namespace
