// The exception filter of the request stubs, on signals.
//
// The library serves one thread at a time, so the line of the guarded block
// being run is one process-wide word that the handler reads.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host_tempfile.h"
#include "plx_session.h"
#include "rpc_exception_filter.h"
#include "rpc_session_table.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

struct sigaction gPrevious[kSignalCount];
std::atomic<bool> gInstalled{false};
volatile sig_atomic_t gGuardLine = 0;

// A debugger (any tracer) is attached when /proc says so.
bool debuggerPresent() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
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
  return *p != '0';
}

void passOn(int signo, siginfo_t *info, void *context) {
  int slot = -1;
  for (int i = 0; i < kSignalCount; i++) {
    if (kFaultSignals[i] == signo) slot = i;
  }
  const struct sigaction *prev = slot >= 0 ? &gPrevious[slot] : nullptr;
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) != 0 && prev->sa_sigaction != nullptr) {
    prev->sa_sigaction(signo, info, context);
    return;
  }
  if (prev != nullptr && (prev->sa_flags & SA_SIGINFO) == 0 && prev->sa_handler != SIG_DFL &&
      prev->sa_handler != SIG_IGN) {
    prev->sa_handler(signo);
    return;
  }
  // No handler before: the default action.  A fault comes back when the
  // instruction is retried; a signal that was sent is raised again.
  signal(signo, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) raise(signo);
}

[[maybe_unused]] void onFault(int signo, siginfo_t *info, void *context) {
  const int line = gGuardLine;
  if (line != 0) {
    gGuardLine = 0;
    const HostExceptionInfo ep = {signo, info, context};
    TwkWindowsExceptionFilter(&ep, line);
  }
  passOn(signo, info, context);
}

[[maybe_unused]] void ensureAltStack() {
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  size_t size = 64 * 1024;
  if (size < static_cast<size_t>(SIGSTKSZ)) size = static_cast<size_t>(SIGSTKSZ);
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t alt = {};
  alt.ss_sp = mem;
  alt.ss_size = size;
  if (sigaltstack(&alt, nullptr) != 0) munmap(mem, size);
}

}  // namespace

int TwkWindowsExceptionFilter(const HostExceptionInfo *ep, int line) {
  char headline[128];
  snprintf(headline, sizeof headline, "TwkWindowsExceptionFilter called from line %d in twkrpc\n",
           line);
  fputs(headline, stdout);
  if (debuggerPresent()) {
    fputs("Skipping stack trace, debugger is present\n", stdout);
    fflush(stdout);
    return 0;
  }
  const PlxSession *t = TwkSupCurrentSlot()->transport;
  FILE *trace = t != nullptr ? t->netConnection.traceFile : nullptr;
  if (trace != nullptr) {
    fputs("Writing stack trace to PLX trace file\n", stdout);
    fputs(headline, trace);
    HostPrintStackTrace(ep, trace);
    fflush(trace);
    fflush(stdout);
    return 0;
  }
  char name[HOST_TEMP_NAME_MIN + 1];
  if (HostGetWindowsTempFileName(name, sizeof name)) {
    printf("Writing call stack to file %s\n", name);
    FILE *f = HostReopenTempFile(name, "wc");
    if (f != nullptr) {
      fputs(headline, f);
      HostPrintStackTrace(ep, f);
      fclose(f);
    }
  } else {
    fputs("HostGetWindowsTempFileName failure\n", stdout);
  }
  fflush(stdout);
  return 0;
}

void TwkInstallExceptionFilter() {
#if !defined(TW_SANITIZED)
  if (gInstalled.exchange(true)) return;
  ensureAltStack();
  for (int i = 0; i < kSignalCount; i++) sigaction(kFaultSignals[i], nullptr, &gPrevious[i]);
  struct sigaction action = {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFaultSignals) sigaction(sig, &action, nullptr);
#endif
}

TwkFilterGuard::TwkFilterGuard(int line) : previous_(gGuardLine) {
  gGuardLine = line;
}

TwkFilterGuard::~TwkFilterGuard() {
  gGuardLine = previous_;
}
