// The process-wide fault handler.  It stands where the system installs its
// unhandled-exception filter: it passes every fault on to the handler that
// was installed before it, or, when there was none, lets the fault end the
// process as it would have without it.
//
// The faults that filter lets execution continue after (guard pages) do not
// arise on this platform, so every fault is passed on.
#include <signal.h>

#include <atomic>

#include "fault_chain.h"
#include "fault_handler.h"

namespace {

// The sanitizer build leaves the handler off (the sanitizers own these
// signals), so what follows may go unused there.
[[maybe_unused]] HostFaultChain chain;
[[maybe_unused]] std::atomic<bool> installed{false};
[[maybe_unused]] void *previousSegvHandler = nullptr;

[[maybe_unused]] void hostFaultFilter(int signo, siginfo_t *info, void *context) {
  HostFaultChainPassOn(&chain, signo, info, context);
}

}  // namespace

void *HostInstallFaultHandler() {
#if defined(TW_SANITIZED)
  return nullptr;
#else
  if (installed.exchange(true)) return previousSegvHandler;
  HostFaultChainInstall(&chain, hostFaultFilter);
  const struct sigaction &segv = chain.previous[0];  // SIGSEGV comes first
  if ((segv.sa_flags & SA_SIGINFO) != 0) {
    previousSegvHandler = reinterpret_cast<void *>(segv.sa_sigaction);
  } else if (segv.sa_handler != SIG_DFL && segv.sa_handler != SIG_IGN) {
    previousSegvHandler = reinterpret_cast<void *>(segv.sa_handler);
  }
  return previousSegvHandler;
#endif
}
