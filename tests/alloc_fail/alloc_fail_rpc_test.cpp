// The classic library under failing allocations: the settings exports
// that copy their callers' texts, a password login, an execute, a fetch of
// a byte array and a logout through the shared library's exports, with
// the Nth allocation failing for every N (a stride of N in the plain
// trees); and the login and the calls after it counted from a process that
// has not initialised the library, so that TwkInit's start-up (the TLS
// library's included) meets the failure too.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "alloc_fail_checks.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_session.h"
#include "twk_settings.h"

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

// The warm run's setters: TwkSetNetEx__ as the interpreter calls it (every
// text at once), then with one text given at a time, and TwkSetCacheName_.
// A setter copies its caller's texts into the library's settings, and the
// run fails its first copy in every tree (resumeOnAFailedN), every copy
// where every N runs.  Where memory refuses a copy, the setter answers 2208
// and keeps every setting as it was; it never answers success with a
// setting gone.
//
// Each call of TwkSetNetEx__, and what TwkGetNet reads back after it, from
// the settings that the sequence leaves (cleared, and the stand-in's
// service).  The host user goes into the logins' NRS records, but no NRS
// text shows it: its read-back is that nothing else changed.
struct NetSetting {
  const char *what;
  const char *repository;
  const char *hostUser;
  const char *service;
  const char *launcher;
  const char *repositoryOut;
  const char *serviceOut;
};
constexpr NetSetting kNetSettings[] = {
    {"the four network texts", "allocfailholt", "allocfailuser", "allocfailvell", "allocfailnexil",
     "!#nexil:allocfailnexil#server!allocfailholt", "!#nexil:allocfailnexil!allocfailvell"},
    {"the service NRS", nullptr, nullptr, "othervell", nullptr,
     "!#nexil:allocfailnexil#server!allocfailholt", "!#nexil:allocfailnexil!othervell"},
    {"the repository NRS", "otherholt", nullptr, nullptr, nullptr,
     "!#nexil:allocfailnexil#server!otherholt", "!#nexil:allocfailnexil!othervell"},
    {"the host user", nullptr, "otheruser", nullptr, nullptr,
     "!#nexil:allocfailnexil#server!otherholt", "!#nexil:allocfailnexil!othervell"},
    {"the launcher name", nullptr, nullptr, nullptr, "othernexil",
     "!#nexil:othernexil#server!otherholt", "!#nexil:othernexil!othervell"},
};
constexpr int kNetSetters = sizeof kNetSettings / sizeof kNetSettings[0];
// The setters as the tally counts them: the rows above, then the cache name.
constexpr int kSetCacheName = kNetSetters;
constexpr int kSetters = kNetSetters + 1;

const char *setterName(int setter) {
  return setter == kSetCacheName ? "the cache name" : kNetSettings[setter].what;
}

// How often each setter answered the memory error, over every child of the
// run (a shared mapping made before they are forked; null in the other
// tests).  A run whose Ns never reached a setter's copy fails on it.
int64_t *gSetterRefusals = nullptr;

// The run fails allocations 1, 1 + stride, 1 + 2 * stride, ... of each
// sequence: resumes counting with allocations of this program's own up to
// the next of them, so that the setter called next has its copy failed in
// every tree, not only in those that fail every N.
void *volatile gPadding = nullptr;
void resumeOnAFailedN(int64_t counted) {
  AllocFailResume();
  for (; counted % TW_ALLOC_FAIL_STRIDE != 0; counted++) {
    gPadding = malloc(1);
    free(gPadding);
  }
}

struct NetTexts {
  char repository[512];
  char service[512];
};

NetTexts readNet() {
  NetTexts t;
  TwkGetNet(t.repository, sizeof t.repository, t.service, sizeof t.service);
  return t;
}

bool sameNet(const NetTexts &a, const char *repository, const char *service) {
  return strcmp(a.repository, repository) == 0 && strcmp(a.service, service) == 0;
}

// A setter answered failure with text (its error): only for a copy that
// memory refused, with the memory error (and the line break that ends it
// where lineBreak: TwkSetNetEx__ ends it so, as its other error texts).
bool refusedForMemory(int setter, const char *text, bool lineBreak, AllocFailNote &note) {
  const size_t n = strlen(kAllocFailNoMemoryText);
  if (!AllocFailInjected()) {
    note.set("setting %s failed though no allocation failed: %s", setterName(setter), text);
  } else if (strncmp(text, kAllocFailNoMemoryText, n) != 0 ||
             strcmp(text + n, lineBreak ? "\n" : "") != 0) {
    note.set("setting %s failed for a failed allocation with '%s', not the memory error",
             setterName(setter), text);
  } else {
    if (gSetterRefusals != nullptr) std::atomic_ref<int64_t>(gSetterRefusals[setter]).fetch_add(1);
    return true;
  }
  return false;
}

// Each setter in turn, just after the sequence armed the count; each
// answer checked against what the settings read back.  Answers false where
// one answered failure: the login would go out under what it kept.  Ends
// disarmed.
bool classicSetters(AllocFailNote &note) {
  int64_t counted = AllocFailDisarm();
  for (int setter = 0; setter < kNetSetters; setter++) {
    const NetSetting &c = kNetSettings[setter];
    const NetTexts before = readNet();
    char text[512] = "";
    resumeOnAFailedN(counted);
    const int answer = TwkSetNetEx__(c.repository, c.hostUser, nullptr, c.service, 0, text,
                                     sizeof text, c.launcher);
    counted = AllocFailDisarm();
    const NetTexts after = readNet();
    if (answer != 0 && !sameNet(after, c.repositoryOut, c.serviceOut)) {
      note.set(
          "setting %s answered success, and the settings read '%s' and '%s', not '%s' and '%s'",
          setterName(setter), after.repository, after.service, c.repositoryOut, c.serviceOut);
      return false;
    }
    if (answer != 0) continue;
    if (refusedForMemory(setter, text, true, note) &&
        !sameNet(after, before.repository, before.service)) {
      note.set(
          "setting %s failed, and the settings read '%s' and '%s', not '%s' and '%s' as before",
          setterName(setter), after.repository, after.service, before.repository, before.service);
    }
    return false;
  }
  // The cache name reads back only in the login: the stand-in refuses any
  // other (alloc_fail_peer.cpp), and the sequence clears it after each.
  resumeOnAFailedN(counted);
  const int answer = TwkSetCacheName_(kAllocFailCacheName);
  AllocFailDisarm();
  if (answer != 0) return true;
  TwkErrorSType err;
  if (!TwkErr(&err)) {
    note.set("setting %s failed without an error", setterName(kSetCacheName));
  } else if (err.number != 2208) {
    note.set("setting %s failed with %d: %s", setterName(kSetCacheName), err.number, err.message);
  } else {
    refusedForMemory(kSetCacheName, err.message, false, note);
  }
  return false;
}

void classicSequence(uint16_t port, int64_t failAt, AllocFailNote &note) {
  AllocFailArm(failAt);
  const bool allSet = classicSetters(note);
  // Cleared again (disarmed), so that each text read back is one that its
  // own call stored; the login takes the stand-in's service from
  // classicSteps, and the cache name that was set.
  char text[512] = "";
  if (!TwkSetNetEx__("", "", nullptr, "", 0, text, sizeof text, "")) {
    note.set("clearing the network settings failed: %s", text);
  }
  if (allSet) classicSteps(port, failAt, false, note);
  AllocFailDisarm();
  // Each login must carry the name that its own sequence's setter copied.
  TwkSetCacheName_(nullptr);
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

TEST(AllocFailTest, ClassicSettersLoginExecuteFetchLogout) {
  constexpr size_t kTallySize = sizeof(int64_t) * kSetters;
  void *tally =
      mmap(nullptr, kTallySize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(tally, MAP_FAILED);
  gSetterRefusals = static_cast<int64_t *>(tally);
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "classic-cache";
  plan.stride = TW_ALLOC_FAIL_STRIDE;
  plan.startUp = [](uint16_t port, AllocFailNote &note) {
    setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
    // The texts read back are composed over its defaults.
    unsetenv("TARNWELL_NRS_ALL");
    if (!TwkInit()) {
      note.set("TwkInit failed");
      return;
    }
    classicSequence(port, 0, note);
  };
  plan.sequence = classicSequence;
  AllocFailExpectClean(plan);
  for (int i = 0; i < kSetters; i++) {
    EXPECT_GT(gSetterRefusals[i], 0)
        << "no N of the run had setting " << setterName(i) << " answer the memory error";
  }
  gSetterRefusals = nullptr;
  munmap(tally, kTallySize);
}

}  // namespace
