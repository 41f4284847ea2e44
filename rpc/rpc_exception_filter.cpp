// The exception filter of the request stubs, on signals.
//
// The library serves one thread at a time, so the line of the guarded block
// being run is one process-wide word that the handler reads.
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "fault_chain.h"
#include "host_tempfile.h"
#include "plx_session.h"
#include "rpc_exception_filter.h"
#include "rpc_session_table.h"

namespace {

// Filled by HostFaultChainInstall together with onFault, then given to HostFaultChainPassOn for
// every signal the handler sees.
[[maybe_unused]] HostFaultChain gChain;
// The exchange lets only the first call of TwkInstallExceptionFilter install the handler; later
// calls return at once.
[[maybe_unused]] std::atomic<bool> gInstalled{false};
// Zero while no guarded block runs; TwkFilterGuard sets and restores it, and onFault reads it.
volatile sig_atomic_t gGuardLine = 0;

[[maybe_unused]] void onFault(int signo, siginfo_t *info, void *context) {
  const int line = gGuardLine;
  if (line != 0) {
    // Cleared before the filter runs, so a signal raised inside the filter itself finds zero and
    // is only passed on.
    gGuardLine = 0;
    const HostExceptionInfo ep = {signo, info, context};
    TwkWindowsExceptionFilter(&ep, line);
  }
  // Reached whether or not the filter ran, so the chained handlers still see every signal.
  HostFaultChainPassOn(&gChain, signo, info, context);
}

}  // namespace

int TwkWindowsExceptionFilter(const HostExceptionInfo *ep, int line) {
  char headline[128];
  snprintf(headline, sizeof headline, "TwkWindowsExceptionFilter called from line %d in twkrpc\n",
           line);
  fputs(headline, stdout);
  if (HostDebuggerAttached()) {
    fputs("Skipping stack trace, debugger is present\n", stdout);
    fflush(stdout);
    return 0;
  }
  // The current slot may have no transport; then the temporary file below takes the trace.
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
  HostFaultChainInstall(&gChain, onFault);
#endif
}

// Keeps the outer line so that nested guards hand it back when they are destroyed.
TwkFilterGuard::TwkFilterGuard(int line) : previous_(gGuardLine) {
  gGuardLine = line;
}

TwkFilterGuard::~TwkFilterGuard() {
  gGuardLine = previous_;
}
