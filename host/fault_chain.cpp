// Chained handlers of the fault signals.
#include "fault_chain.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "host_fd.h"

namespace {

// The order matters: slot i of this table matches chain->previous[i], and SIGSEGV is slot 0.
constexpr int kFaultSignals[HOST_FAULT_SIGNAL_COUNT] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Finds the signal's slot in kFaultSignals, or -1 for any signal not in it.
int slotOf(int signo) {
  for (int i = 0; i < HOST_FAULT_SIGNAL_COUNT; ++i) {
    if (kFaultSignals[i] == signo) return i;
  }
  return -1;
}

}  // namespace

// Leaves an enabled alternate stack as it is. Otherwise it maps 64 KiB, or SIGSTKSZ if that is
// larger, so that SA_ONSTACK handlers still run after the thread's own stack overflows.
void HostEnsureAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  size_t size = 64 * 1024;
  if (size < static_cast<size_t>(SIGSTKSZ)) size = static_cast<size_t>(SIGSTKSZ);
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t alt = {};
  alt.ss_sp = mem;
  alt.ss_size = size;
  alt.ss_flags = 0;
  if (sigaltstack(&alt, nullptr) != 0) munmap(mem, size);
}

// Every previous action is recorded before the new one is installed, so that HostFaultChainPassOn
// can hand each fault back to it.
void HostFaultChainInstall(HostFaultChain *chain, void (*handler)(int, siginfo_t *, void *)) {
  HostEnsureAltStack();
  for (int i = 0; i < HOST_FAULT_SIGNAL_COUNT; ++i) {
    sigaction(kFaultSignals[i], nullptr, &chain->previous[i]);
  }
  struct sigaction action = {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &action, nullptr);
}

void HostFaultChainPassOn(const HostFaultChain *chain, int signo, siginfo_t *info, void *context) {
  const int slot = slotOf(signo);
  const struct sigaction *prev = slot >= 0 ? &chain->previous[slot] : nullptr;
  // A SA_SIGINFO handler gets all three arguments. A plain handler, other than default or ignore,
  // gets only the signal number.
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) != 0 && prev->sa_sigaction != nullptr) {
    prev->sa_sigaction(signo, info, context);
    return;
  }
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) == 0 && prev->sa_handler != SIG_DFL &&
      prev->sa_handler != SIG_IGN) {
    prev->sa_handler(signo);
    return;
  }
  // With the default action restored, a kernel-raised fault (si_code > 0) recurs when the
  // instruction reruns. A sent signal is raised again instead.
  signal(signo, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) raise(signo);
}

bool HostDebuggerAttached() {
  int fd = HostFdAboveStd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  const char *p = strstr(buf, "TracerPid:");
  if (p == nullptr) return false;
  p += strlen("TracerPid:");
  while (*p == ' ' || *p == '\t') p++;
  // Only the first digit after TracerPid is checked: anything but '0' counts as a tracer.
  return *p != '0';
}
