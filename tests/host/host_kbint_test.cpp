// The keyboard-interrupt hand-shake between the interrupt thread, its
// callback and readers, driven by SIGINT sent to the process itself.  Each
// case runs in a forked child (interrupts are never turned on in the test
// process) with an alarm, so that a hang ends as a failure.
#include "host_kbint.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host_exit.h"
#include "support/child_run.h"

namespace {

using KbintClock = std::chrono::steady_clock;

std::atomic<int> gCallbacks{0};
std::atomic<int> gSlowCallbackMs{0};
std::atomic<bool> gCallbackDone{false};

void countingCallback(int sig) {
  if (sig != SIGINT) return;
  int ms = gSlowCallbackMs.load();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  gCallbacks.fetch_add(1);
  gCallbackDone.store(true);
}
void otherCallback(int) {}
void plainHandler(int) {}

long msSince(KbintClock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(KbintClock::now() - start).count());
}

bool waitForCallbacks(int n, int timeoutMs) {
  auto start = KbintClock::now();
  while (gCallbacks.load() < n) {
    if (msSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Long enough for any machine, and only ever waited in full when the
// behaviour is wrong: a reader that expects an interrupt waits this long
// for the offer (it returns as soon as the offer is made), and bounds on
// how long something took are set far beyond its normal time.
constexpr int kLongWaitMs = 10000;

// A reader that expects an interrupt: the interrupt thread may be slow to
// offer it on a busy machine, so the reader waits as long as it takes.
int takeInterrupt() {
  return HostIsKbIntWait(kLongWaitMs);
}

sighandler_t currentSigint() {
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

// Runs body in a child that an alarm ends after 15 s; body answers 0 when
// its checks hold, or the number of the check that failed (printed too).
#define CHECK_OR_FAIL(n, cond)                            \
  do {                                                    \
    if (!(cond)) {                                        \
      fprintf(stderr, "check %d failed: %s\n", n, #cond); \
      return n;                                           \
    }                                                     \
  } while (0)

void expectChildPasses(const std::function<int()> &body) {
  ChildOutcome r = RunInChild([&body] {
    alarm(60);
    return body();
  });
  EXPECT_TRUE(r.exited) << "signal " << r.termSignal << "\n" << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
}

TEST(HostKbIntTest, ReaderTakesAnInterruptAfterItsCallbackHasRun) {
  // The callback is slower than the reader: the reader must still see what
  // the callback did once it is told of the interrupt.
  expectChildPasses([] {
    gSlowCallbackMs = 300;
    HostEnableKbInt(countingCallback);
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(1, takeInterrupt() == 1);
    CHECK_OR_FAIL(2, gCallbackDone.load());
    CHECK_OR_FAIL(3, gCallbacks.load() == 1);
    // Taken once: nothing is left for the next reader.
    CHECK_OR_FAIL(4, HostIsKbInt() == 0);
    return 0;
  });
}

TEST(HostKbIntTest, AnInterruptNoReaderTakesReachesOnlyTheCallback) {
  expectChildPasses([] {
    HostEnableKbInt(countingCallback);
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(1, waitForCallbacks(1, kLongWaitMs));
    // Well past the 100 ms that an offer stands: a late reader finds
    // nothing and does not wait for an answer that will not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto start = KbintClock::now();
    CHECK_OR_FAIL(2, HostIsKbInt() == 0);
    CHECK_OR_FAIL(3, msSince(start) < kLongWaitMs);
    // The next interrupt is offered as usual.
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(4, takeInterrupt() == 1);
    CHECK_OR_FAIL(5, gCallbacks.load() == 2);
    return 0;
  });
}

TEST(HostKbIntTest, NoWaitOfAReaderOutlastsItsBound) {
  expectChildPasses([] {
    // Before interrupts are on there is nothing to wait for: even a long
    // wait answers at once.
    auto start = KbintClock::now();
    CHECK_OR_FAIL(1, HostIsKbIntWait(kLongWaitMs) == 0);
    CHECK_OR_FAIL(2, msSince(start) < kLongWaitMs / 2);
    HostEnableKbInt(countingCallback);
    start = KbintClock::now();
    CHECK_OR_FAIL(3, HostIsKbInt() == 0);
    long idle = msSince(start);
    CHECK_OR_FAIL(4, idle >= 90 && idle < kLongWaitMs);
    // A callback that takes far longer than the reader's bound: the reader
    // still answers 1, after about a second, not after the callback.
    gSlowCallbackMs = 3 * kLongWaitMs;
    kill(getpid(), SIGINT);
    start = KbintClock::now();
    CHECK_OR_FAIL(5, takeInterrupt() == 1);
    long taken = msSince(start);
    CHECK_OR_FAIL(6, taken >= 900 && taken < 2 * kLongWaitMs);
    CHECK_OR_FAIL(7, !gCallbackDone.load());
    return 0;
  });
}

// An interrupt raised while the interrupt thread is still busy with the one
// before (here: its slow callback) is offered late; a reader with the usual
// short wait still gets it instead of taking the delay for no interrupt.
TEST(HostKbIntTest, AnInterruptThatTheThreadOffersLateIsStillTaken) {
  expectChildPasses([] {
    gSlowCallbackMs = 3000;
    HostEnableKbInt(countingCallback);
    kill(getpid(), SIGINT);
    // Taken at once; returns after the reader's bound on the callback, with
    // the callback still running for about two more seconds.
    CHECK_OR_FAIL(1, takeInterrupt() == 1);
    gSlowCallbackMs = 0;
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(2, HostIsKbInt() == 1);
    CHECK_OR_FAIL(3, gCallbacks.load() == 2);
    return 0;
  });
}

TEST(HostKbIntTest, BurstsOfInterruptsAreEachDeliveredOnce) {
  expectChildPasses([] {
    HostEnableKbInt(countingCallback);
    for (int i = 1; i <= 20; i++) {
      kill(getpid(), SIGINT);
      CHECK_OR_FAIL(i, takeInterrupt() == 1);
      CHECK_OR_FAIL(100 + i, gCallbacks.load() == i);
    }
    CHECK_OR_FAIL(200, HostIsKbInt() == 0);
    return 0;
  });
}

TEST(HostKbIntTest, InterruptsStayOffWhenSigintWasIgnored) {
  expectChildPasses([] {
    signal(SIGINT, SIG_IGN);
    CHECK_OR_FAIL(1, HostEnableKbInt(countingCallback) == SIG_IGN);
    CHECK_OR_FAIL(2, currentSigint() == SIG_IGN);
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CHECK_OR_FAIL(3, gCallbacks.load() == 0);
    auto start = KbintClock::now();
    CHECK_OR_FAIL(4, HostIsKbIntWait(kLongWaitMs) == 0);
    CHECK_OR_FAIL(5, msSince(start) < kLongWaitMs / 2);
    return 0;
  });
}

TEST(HostKbIntTest, EnablingAnswersThePreviousHandlerAndReplacesTheCallback) {
  expectChildPasses([] {
    signal(SIGINT, plainHandler);
    CHECK_OR_FAIL(1, HostEnableKbInt(otherCallback) == plainHandler);
    sighandler_t ours = currentSigint();
    CHECK_OR_FAIL(2, ours != plainHandler && ours != SIG_IGN && ours != SIG_DFL);
    CHECK_OR_FAIL(3, HostEnableKbInt(countingCallback) == ours);
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(4, takeInterrupt() == 1);
    CHECK_OR_FAIL(5, gCallbacks.load() == 1);
    return 0;
  });
}

TEST(HostKbIntTest, SigIgnAsTheCallbackTurnsInterruptsOff) {
  expectChildPasses([] {
    HostEnableKbInt(countingCallback);
    sighandler_t ours = currentSigint();
    CHECK_OR_FAIL(1, HostEnableKbInt(SIG_IGN) == ours);
    CHECK_OR_FAIL(2, currentSigint() == SIG_IGN);
    kill(getpid(), SIGINT);
    CHECK_OR_FAIL(3, HostIsKbInt() == 0);
    CHECK_OR_FAIL(4, gCallbacks.load() == 0);
    return 0;
  });
}

struct rlimit gSavedFileLimit;
void restoreFileLimit() {
  setrlimit(RLIMIT_NOFILE, &gSavedFileLimit);
}

TEST(HostKbIntTest, MachineryThatCannotBeMadeEndsTheProcessWithStatus3) {
  EXPECT_EXIT(
      {
        // No descriptor can be opened, so the self-pipe cannot be made.  The
        // limit comes back in an exit handler, before the runtime's own exit
        // work needs descriptors again.
        getrlimit(RLIMIT_NOFILE, &gSavedFileLimit);
        UtlRegisterExitHandler(restoreFileLimit);
        struct rlimit none = gSavedFileLimit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &none);
        HostEnableKbInt(countingCallback);
        _exit(50);
      },
      testing::ExitedWithCode(3), "HostEnableKbInt: CreateEvent\\.1 error=[0-9]+");
}

}  // namespace

#undef CHECK_OR_FAIL
