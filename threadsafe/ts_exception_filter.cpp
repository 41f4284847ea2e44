// The exception filter of the thread-safe exports, on signals.
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "fault_chain.h"
#include "host_tempfile.h"
#include "ts_exception_filter.h"

namespace {

[[maybe_unused]] HostFaultChain gChain;
[[maybe_unused]] std::atomic<bool> gInstalled{false};
// The number of the innermost guarded export of this thread, 0 outside.  The
// initial-exec model keeps the handler's read free of any allocation (the
// thread has written it before it can fault inside a guard).
__attribute__((tls_model("initial-exec"))) thread_local volatile sig_atomic_t tGuardNumber = 0;

[[maybe_unused]] void onFault(int signo, siginfo_t *info, void *context) {
  const int number = tGuardNumber;
  if (number != 0) {
    // A second fault while reporting goes straight on.
    tGuardNumber = 0;
    const HostExceptionInfo ep = {signo, info, context};
    TwkWindowsTsExceptionFilter(&ep, number);
  }
  HostFaultChainPassOn(&gChain, signo, info, context);
}

// Whether this thread has been through installOnce.
thread_local bool tReady = false;

void installOnce() {
  tReady = true;
#if !defined(TW_SANITIZED)
  if (!gInstalled.load(std::memory_order_acquire) && !gInstalled.exchange(true)) {
    HostFaultChainInstall(&gChain, onFault);
    return;
  }
  // Threads other than the installing one need a stack of their own for a
  // stack overflow to reach the handler.
  HostEnsureAltStack();
#endif
}

}  // namespace

int TwkWindowsTsExceptionFilter(const HostExceptionInfo *ep, int number) {
  // The line on standard output names the filter without "Ts"; the file's
  // heading names it in full.
  printf("TwkWindowsExceptionFilter called from line %d in twkts\n", number);
  if (HostDebuggerAttached()) {
    fputs("Skipping stack trace, debugger is present\n", stdout);
    fflush(stdout);
    return 0;
  }
  char name[HOST_TEMP_NAME_MIN];
  if (HostGetWindowsTempFileName(name, sizeof name)) {
    printf("Writing call stack to file %s\n", name);
    FILE *f = HostReopenTempFile(name, "wc");
    if (f != nullptr) {
      fprintf(f, "TwkWindowsTsExceptionFilter called from line %d in twkts\n", number);
      HostPrintStackTrace(ep, f);
      fclose(f);
    }
  } else {
    fputs("HostGetWindowsTempFileName failure\n", stdout);
  }
  fflush(stdout);
  return 0;
}

TsFilterGuard::TsFilterGuard(int number) : previous_(tGuardNumber) {
  if (!tReady) installOnce();
  tGuardNumber = number;
}

TsFilterGuard::~TsFilterGuard() {
  tGuardNumber = previous_;
}
