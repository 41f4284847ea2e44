// A handler of the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) chained to
// the handlers installed before it: the process-wide fault handler and the
// request stubs' exception filter each keep one.
#ifndef TW_FAULT_CHAIN_H
#define TW_FAULT_CHAIN_H

#include <signal.h>

constexpr int HOST_FAULT_SIGNAL_COUNT = 4;

struct HostFaultChain {
  struct sigaction previous[HOST_FAULT_SIGNAL_COUNT];  // as found at install time
};

// Gives the calling thread an alternate signal stack unless it has one: a
// stack overflow cannot run a handler on the stack that overflowed.  The
// stack is kept for the life of the process.
void HostEnsureAltStack();

// Keeps the handlers in place now and installs handler (SA_SIGINFO,
// SA_ONSTACK) on the four signals, after giving the calling thread an
// alternate stack.  REQUIRES: called once per chain, before any fault.
void HostFaultChainInstall(HostFaultChain *chain, void (*handler)(int, siginfo_t *, void *));

// Passes a fault on to the handler that was installed before.  With none, the
// default action ends the process: a fault comes back when the instruction is
// retried on return; a signal that was sent is raised again.
void HostFaultChainPassOn(const HostFaultChain *chain, int signo, siginfo_t *info, void *context);

// Whether a debugger (any tracer) is attached to the process.
bool HostDebuggerAttached();

#endif
