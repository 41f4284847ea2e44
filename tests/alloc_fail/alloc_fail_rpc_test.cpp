// The classic library under failing allocations: a password login, an
// execute, a fetch of a byte array and a logout through the shared
// library's exports, with the Nth allocation failing for every N (a stride
// of N in the plain trees); and the same counted from a process that has
// not initialised the library, so that TwkInit's start-up (the TLS
// library's included) meets the failure too.
#include <gtest/gtest.h>

#include <cstdlib>

#include "alloc_fail_checks.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_session.h"

namespace {

bool stepFailed(const char *step, AllocFailNote &note) {
  TwkErrorSType err;
  if (!TwkErr(&err)) return false;
  AllocFailCheckError(step, err, note);
  return true;
}

// Set in a child whose TwkInit failed under the failing allocation.
bool gStartUpFailed = false;
// Set in a cold run's child once an allocation failed in its first run.
bool gColdLoginFailed = false;

// The login and the calls after it, counted as the caller armed the count
// (TwkSetNetEx_ aside).  cold: the first login of the process makes the
// TLS library's first contexts and handshake; where an allocation failed
// inside them, the TLS library may refuse its work for the process's life
// (its start-up, or an algorithm it left half made), and a later login then
// fails with an error of that refusal.
void classicSteps(uint16_t port, int64_t failAt, bool cold, AllocFailNote &note) {
  char service[128];
  AllocFailService(port, service, sizeof service);
  char text[512];
  AllocFailDisarm();
  if (!TwkSetNetEx_(nullptr, nullptr, nullptr, service, 0, text, sizeof text)) {
    note.set("TwkSetNetEx_: %s", text);
    return;
  }
  TwkErrorSType ignored;
  TwkErr(&ignored);
  AllocFailResume();
  bool failed = false;
  if (!TwkLogin(kAllocFailUser, kAllocFailPassword)) {
    AllocFailDisarm();
    TwkErrorSType err;
    const bool reported = TwkErr(&err) != 0;
    if (cold && reported && failAt == 0 && gColdLoginFailed) {
      AllocFailCheckRefusedStartUp("TwkLogin", err, note);
      return;
    }
    if (!reported) {
      note.set("TwkLogin failed without an error");
    } else {
      AllocFailCheckError("TwkLogin", err, note);
    }
    return;
  }
  const OopType sum = TwkExecuteStr("3+4", OOP_NIL);
  if (sum != 7 * 8 + 2) {
    failed = true;
    if (!stepFailed("TwkExecuteStr", note))
      note.set("3+4 answered 0x%llx", (unsigned long long)sum);
  }
  uint8_t buffer[64];
  if (!failed) {
    const int64_t n = TwkFetchBytes__(kAllocFailBytesOop, 1, buffer, sizeof buffer);
    if (!AllocFailBytesRight(buffer, n)) {
      failed = true;
      if (!stepFailed("TwkFetchBytes__", note)) note.set("the fetch answered %lld", (long long)n);
    }
  }
  if (!failed) {
    TwkLogout();
    stepFailed("TwkLogout", note);
  }
  AllocFailDisarm();
  // A step that failed leaves its session to be ended here, with nothing
  // failing; a logout that failed must have ended it all the same.
  if (failed) {
    TwkLogout();
    TwkErr(&ignored);
  }
  if (TwkGetSessionId() != 0) note.set("session %d still current at the end", TwkGetSessionId());
}

void classicSequence(uint16_t port, int64_t failAt, AllocFailNote &note) {
  AllocFailArm(failAt);
  classicSteps(port, failAt, false, note);
}

// TwkInit counted too: it starts the library (and binds the TLS library)
// unless an earlier call did.  A TwkInit that failed fails again, answering
// false, where the TLS library keeps its failed start-up for the process's
// life; the application cannot log in then.
void classicColdSequence(uint16_t port, int64_t failAt, AllocFailNote &note) {
  AllocFailArm(failAt);
  if (!TwkInit()) {
    AllocFailDisarm();
    if (failAt != 0 && AllocFailInjected()) {
      // A start-up that failed may also leave the TLS library half made
      // while a later TwkInit succeeds: the login then fails.
      gStartUpFailed = true;
      gColdLoginFailed = true;
    } else if (failAt == 0 && gStartUpFailed && AllocFailTlsRefusals(kAllocFailTlsStartUp) != 0) {
      note.startUpKept = true;
    } else if (failAt == 0 && gStartUpFailed) {
      note.set(
          "TwkInit failed again with nothing failing, though the TLS library's start-up "
          "succeeds");
    } else {
      note.set("TwkInit failed though no allocation failed");
    }
    return;
  }
  classicSteps(port, failAt, true, note);
  // The TLS library may also swallow a failed allocation in its first
  // handshake, answer success, and keep the half-made state: the login
  // went through, and a later one fails.
  if (failAt != 0 && AllocFailInjected()) gColdLoginFailed = true;
  if (failAt == 0 && !gColdLoginFailed) AllocFailCheckTlsLibraryWhole(note);
}

// First in this file: the warm run below initialises the library in this
// process, and a cold run needs a process that has not (ctest runs each
// test in a process of its own).
TEST(AllocFailTest, ClassicColdStartUpLoginExecuteFetchLogout) {
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "classic";
  plan.cold = true;
  plan.stride = TW_ALLOC_FAIL_COLD_STRIDE;
  plan.denseUpTo = TW_ALLOC_FAIL_COLD_DENSE;
  setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
  plan.sequence = classicColdSequence;
  AllocFailExpectClean(plan);
}

TEST(AllocFailTest, ClassicLoginExecuteFetchLogout) {
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "classic";
  plan.stride = TW_ALLOC_FAIL_STRIDE;
  plan.startUp = [](uint16_t port, AllocFailNote &note) {
    setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
    if (!TwkInit()) {
      note.set("TwkInit failed");
      return;
    }
    classicSequence(port, 0, note);
  };
  plan.sequence = classicSequence;
  AllocFailExpectClean(plan);
}

}  // namespace
