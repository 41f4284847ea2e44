// Keyboard interrupts: the SIGINT handler, the interrupt thread and the
// hand-shake with terminal readers.
//
// The hand-shake is a small state machine under one lock.  The interrupt
// thread offers an interrupt (offered = true), calls the callback, and waits
// up to 100 ms for a reader to take the offer; a reader takes it by clearing
// offered under the same lock.  Because taking and withdrawing happen under
// the lock, an offer is either taken by exactly one reader or withdrawn,
// never both, and no reader waits for a signal that will not come.
//
// Neither side may lose an interrupt to a slow thread on a busy machine:
// a reader that finds an interrupt raised but not yet offered waits for the
// offer (the handler counts what it raises), and the interrupt thread does
// not withdraw an offer while a reader is waiting for one (it will take it
// as soon as it runs).  Each of these waits is capped, so that a lost pipe
// byte or a reader that never wakes cannot hold the other side for ever.
#include "host_kbint.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "host_errno_map.h"
#include "host_exit.h"
#include "host_fd.h"

namespace {

constexpr int kOfferWaitMs = 100;      // reader: how long an offer is awaited
constexpr int kTakeWaitMs = 100;       // interrupt thread: how long an offer stands
constexpr int kCallbackWaitMs = 1000;  // reader: how long the callback is awaited
constexpr int kSlowThreadCapMs = 10000;  // either side: the cap of the waits above

int kbPipe[2] = {-1, -1};  // [1] written by the handler, [0] read by the thread
std::atomic<bool> kbStarted{false};
std::atomic<HostKbIntCallback> kbCallback{nullptr};
// Interrupts raised by the handler (a lock-free atomic: safe in a handler).
std::atomic<uint32_t> kbRaised{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

pthread_mutex_t kbLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t kbCond;  // monotonic clock; made with the thread
// Guarded by kbLock.
bool kbOffered = false;   // an interrupt waits for a reader
int kbWaiters = 0;        // readers waiting for an offer
uint64_t kbOfferSeq = 0;  // number of the last interrupt offered
uint64_t kbDoneSeq = 0;   // number of the last interrupt whose handling ended

// The SIGINT handler: nothing but an async-signal-safe write.  A full pipe
// (tens of thousands of unhandled interrupts) drops the byte.
void KbIntHandler(int) {
  int saved = errno;
  kbRaised.fetch_add(1);
  char b = 1;
  ssize_t n = write(kbPipe[1], &b, 1);
  (void)n;
  errno = saved;
}

// Whether the monotonic clock has reached t.
bool passed(const timespec &t) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec >= t.tv_nsec);
}

timespec deadlineAfter(int ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// The interrupt machinery is broken: report and end the process.  Called
// without kbLock held, since exit handlers may ask for interrupts.
void kbFail(const char *format, int error) {
  fprintf(stderr, format, error);
  fflush(stderr);
  UtlExit(3, __LINE__, 0);
}

void handleInterrupt() {
  pthread_mutex_lock(&kbLock);
  uint64_t seq = ++kbOfferSeq;
  kbOffered = true;
  pthread_cond_broadcast(&kbCond);
  pthread_mutex_unlock(&kbLock);

  HostKbIntCallback callback = kbCallback.load();
  if (callback != nullptr && callback != SIG_IGN) callback(SIGINT);

  pthread_mutex_lock(&kbLock);
  const timespec deadline = deadlineAfter(kTakeWaitMs);
  const timespec cap = deadlineAfter(kSlowThreadCapMs);
  int rc = 0;
  while (kbOffered && (rc == 0 || (rc == ETIMEDOUT && kbWaiters > 0 && !passed(cap)))) {
    // A waiting reader takes the offer as soon as it runs: its wait is not
    // cut short by the offer's own time.
    rc = pthread_cond_timedwait(&kbCond, &kbLock, kbWaiters > 0 ? &cap : &deadline);
  }
  // Not taken in time: withdraw it, so that it has reached only the callback.
  kbOffered = false;
  kbDoneSeq = seq;
  pthread_cond_broadcast(&kbCond);
  pthread_mutex_unlock(&kbLock);
  if (rc != 0 && rc != ETIMEDOUT) kbFail("KbIntHandler: WaitForSingleObject error=%d\n", rc);
}

void *interruptThread(void *) {
  for (;;) {
    char b;
    ssize_t n = read(kbPipe[0], &b, 1);
    if (n == 1) {
      handleInterrupt();
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The pipe is never closed; a failed read leaves interrupts undeliverable.
      kbFail("KbIntHandler: WaitForSingleObject error=%d\n",
             n < 0 ? HostWinErrFromErrno(errno) : 0);
      return nullptr;
    }
  }
}

// Makes kbPipe, both ends above the standard descriptors: a process started
// with standard input closed would otherwise read its own pipe as its input.
// false with errno set, nothing left open, on failure.
bool makeKbPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  ends[0] = HostFdAboveStd(ends[0]);
  ends[1] = HostFdAboveStd(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    const int saved = errno;
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    errno = saved;
    return false;
  }
  kbPipe[0] = ends[0];
  kbPipe[1] = ends[1];
  return true;
}

// Makes the pipe and starts the thread, once.  Answers false after a report
// (the process is then ending).
bool startMachinery() {
  if (kbStarted.load()) return true;
  if (!makeKbPipe()) {
    kbFail("HostEnableKbInt: CreateEvent.1 error=%d\n", HostWinErrFromErrno(errno));
    return false;
  }
  // The handler must never block; the thread's reads do.
  fcntl(kbPipe[1], F_SETFL, fcntl(kbPipe[1], F_GETFL) | O_NONBLOCK);

  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&kbCond, &attr);
  pthread_condattr_destroy(&attr);

  // The thread starts with every signal blocked, so that SIGINT is always
  // delivered to (and breaks the reads of) the application's threads.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t threadAttr;
  pthread_attr_init(&threadAttr);
  pthread_attr_setdetachstate(&threadAttr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &threadAttr, interruptThread, nullptr);
  pthread_attr_destroy(&threadAttr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (rc != 0) {
    close(kbPipe[0]);
    close(kbPipe[1]);
    kbPipe[0] = kbPipe[1] = -1;
    pthread_cond_destroy(&kbCond);
    kbFail("HostEnableKbInt: CreateEvent.2 error=%d\n", HostWinErrFromErrno(rc));
    return false;
  }
  kbStarted.store(true);
  return true;
}

}  // namespace

HostKbIntCallback HostEnableKbInt(HostKbIntCallback callback) {
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previous);
  // Ignored before us: interrupts are not wanted for this process.
  if (previous.sa_handler == SIG_IGN) return SIG_IGN;
  // SIG_IGN as the callback is a request to turn interrupts off.
  if (callback == SIG_IGN) return previous.sa_handler;

  kbCallback.store(callback);
  static pthread_mutex_t startLock = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&startLock);
  bool started = startMachinery();
  pthread_mutex_unlock(&startLock);
  if (!started) return previous.sa_handler;

  struct sigaction handler = {};
  handler.sa_handler = KbIntHandler;
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;  // no SA_RESTART: a terminal read must end on Ctrl-C
  sigaction(SIGINT, &handler, nullptr);
  return previous.sa_handler;
}

int HostIsKbInt() {
  return HostIsKbIntWait(kOfferWaitMs);
}

int HostIsKbIntWait(int offerWaitMs) {
  if (!kbStarted.load()) return 0;
  // Interrupts raised so far: one that the interrupt thread has not offered
  // yet is waited for, however long the thread takes to run (within the
  // cap), and not mistaken for no interrupt.
  const uint32_t raised = kbRaised.load();
  pthread_mutex_lock(&kbLock);
  timespec deadline = deadlineAfter(offerWaitMs);
  const timespec cap = deadlineAfter(kSlowThreadCapMs);
  int rc = 0;
  kbWaiters++;
  for (;;) {
    if (kbOffered) break;
    const bool pending = static_cast<int32_t>(raised - static_cast<uint32_t>(kbOfferSeq)) > 0;
    if (rc == ETIMEDOUT && (!pending || passed(cap))) break;
    if (rc != 0 && rc != ETIMEDOUT) break;
    rc = pthread_cond_timedwait(&kbCond, &kbLock, pending ? &cap : &deadline);
  }
  kbWaiters--;
  if (!kbOffered) {
    pthread_mutex_unlock(&kbLock);
    if (rc != ETIMEDOUT) kbFail("HostIsKbInt: WaitForSingleObject.1 error=%d\n", rc);
    return 0;
  }
  kbOffered = false;
  uint64_t taken = kbOfferSeq;
  rc = pthread_cond_broadcast(&kbCond);
  if (rc != 0) {
    pthread_mutex_unlock(&kbLock);
    kbFail("HostIsKbInt: SetEvent error=%d\n", rc);
    return 1;
  }
  // The callback may still be running: let it finish, within bounds.
  deadline = deadlineAfter(kCallbackWaitMs);
  rc = 0;
  while (kbDoneSeq < taken && rc == 0) rc = pthread_cond_timedwait(&kbCond, &kbLock, &deadline);
  pthread_mutex_unlock(&kbLock);
  if (rc != 0 && rc != ETIMEDOUT) kbFail("HostIsKbInt: WaitForSingleObject.2 error=%d\n", rc);
  return 1;
}
