// The process-wide fault handler.  It stands where the system installs its
// unhandled-exception filter: it passes every fault on to the handler that
// was installed before it, or, when there was none, lets the fault end the
// process as it would have without it.
//
// The faults that filter lets execution continue after (guard pages) do not
// arise on this platform, so every fault is passed on.
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstddef>

#include "host_fault.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// Written once before the handler is installed; read by the handler.
struct sigaction previousActions[kSignalCount];
[[maybe_unused]] std::atomic<bool> installed{false};
// The sanitizer build leaves the handler off (the sanitizers own these
// signals), so what follows may go unused there.
[[maybe_unused]] void *previousSegvHandler = nullptr;

int slotOf(int signo) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signo) return i;
  }
  return -1;
}

[[maybe_unused]] void hostFaultFilter(int signo, siginfo_t *info, void *context) {
  int slot = slotOf(signo);
  const struct sigaction *prev = slot >= 0 ? &previousActions[slot] : nullptr;
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) != 0 && prev->sa_sigaction != nullptr) {
    prev->sa_sigaction(signo, info, context);
    return;
  }
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) == 0 && prev->sa_handler != SIG_DFL &&
      prev->sa_handler != SIG_IGN) {
    prev->sa_handler(signo);
    return;
  }
  // No handler before this one: the default action ends the process.  A
  // fault re-raises itself when the instruction is retried on return; a
  // signal that was sent is raised again (it stays blocked until return).
  signal(signo, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) raise(signo);
}

// Gives the calling thread an alternate signal stack unless it has one: a
// stack overflow cannot run a handler on the stack that overflowed.
[[maybe_unused]] void ensureAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  size_t size = 64 * 1024;
  if (size < static_cast<size_t>(SIGSTKSZ)) size = static_cast<size_t>(SIGSTKSZ);
  // Kept for the life of the process, like the handler.
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t alt = {};
  alt.ss_sp = mem;
  alt.ss_size = size;
  alt.ss_flags = 0;
  if (sigaltstack(&alt, nullptr) != 0) munmap(mem, size);
}

}  // namespace

void *HostInstallFaultHandler() {
#if defined(TW_SANITIZED)
  return nullptr;
#else
  if (installed.exchange(true)) return previousSegvHandler;
  ensureAltStack();
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kFaultSignals[i], nullptr, &previousActions[i]);
  }
  const struct sigaction &segv = previousActions[slotOf(SIGSEGV)];
  if ((segv.sa_flags & SA_SIGINFO) != 0) {
    previousSegvHandler = reinterpret_cast<void *>(segv.sa_sigaction);
  } else if (segv.sa_handler != SIG_DFL && segv.sa_handler != SIG_IGN) {
    previousSegvHandler = reinterpret_cast<void *>(segv.sa_handler);
  }
  struct sigaction action = {};
  action.sa_sigaction = hostFaultFilter;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &action, nullptr);
  return previousSegvHandler;
#endif
}
