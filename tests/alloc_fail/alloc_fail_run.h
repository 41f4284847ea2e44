// The fail-the-Nth-allocation run: for N = 1, 1 + stride, ... a child forked
// from a process that has done the library's start-up runs a sequence of
// exports with the Nth allocation of its thread failing, checks what they
// answered, runs the sequence again with nothing failing, and checks that
// no descriptor and (under AddressSanitizer) no block was left behind.  The
// run ends at the first N that the sequence no longer reaches.
//
// Where the sequence settles (its second and third runs in a process make
// the same allocations), the Ns count the settled library's allocations: a
// child runs the sequence once with nothing failing, then takes a batch of
// Ns in turn while each repeat shows the library settled again; a fault
// ends the child, and the Ns it had left run in a new one.  The
// allocations that only the sequence's first run in a child makes (a
// library's one-time work) each fail in a child of their own.
//
// A cold run counts the start-up too: the parent does none, so that each
// child starts the library (and the TLS library under it) afresh, as a new
// process does.  It first measures, in a child with nothing failing, how
// many allocations the sequence makes in a fresh process and how many again
// once started (the difference is the start-up's share, at the front of the
// sequence); then every N up to denseUpTo runs, and past it every
// stride-th, to the end of the sequence.
#ifndef TW_TESTS_ALLOC_FAIL_RUN_H
#define TW_TESTS_ALLOC_FAIL_RUN_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// What a child's sequence found: empty when clean.  Written without
// allocating, as the sequence runs while allocations may fail.
struct AllocFailNote {
  char text[512] = "";
  // The start-up failed under the failing allocation and fails again, with
  // its own clear error, with nothing failing: the TLS library keeps a
  // failed once-only start-up for the life of the process.
  bool startUpKept = false;
  bool clean() const { return text[0] == '\0'; }
  // Keeps the first thing found wrong.
  __attribute__((format(printf, 2, 3))) void set(const char *form, ...) {
    if (!clean()) return;
    va_list args;
    va_start(args, form);
    vsnprintf(text, sizeof text, form, args);
    va_end(args);
  }
};

struct AllocFailPlan {
  // The stand-in program and its --client argument ("classic",
  // "classic-cache" or "ts"; alloc_fail_peer.cpp says how they differ).
  const char *peerProgram = nullptr;
  const char *client = nullptr;
  // The library's start-up, done once before the children are forked.
  std::function<void(uint16_t launcherPort, AllocFailNote &)> startUp;
  // The sequence with allocations counted from failAt (0: none fails):
  // arms the counter itself around the exports and notes what is wrong.
  std::function<void(uint16_t launcherPort, int64_t failAt, AllocFailNote &)> sequence;
  int64_t stride = 1;
  int workers = 2;
  // A cold run (above): startUp may then be empty.
  bool cold = false;
  // A cold run: every N up to this one runs.
  int64_t denseUpTo = 0;
};

struct AllocFailReport {
  int64_t runs = 0;                 // Ns whose allocation failed
  int64_t returned = 0;             // ... whose exports returned (clean)
  int64_t exited = 0;               // ... that ended through the wrapper's exit (3)
  int64_t startUpKept = 0;          // ... whose start-up failed for the process's life
  int64_t lastN = 0;                // the first N past the sequence's allocations
  int64_t coldCount = 0;            // a cold run: the sequence's allocations, fresh
  int64_t warmCount = 0;            // ... and once started
  int64_t settledCount = 0;         // a warm run: the settled sequence's allocations
  int64_t unsettledRuns = 0;        // ... and the Ns only its first run in a child makes
  int64_t children = 0;             // children forked for the Ns
  std::vector<std::string> faults;  // "N=...: what went wrong"
};

AllocFailReport AllocFailRunAll(const AllocFailPlan &plan);

#endif
