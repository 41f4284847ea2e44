// What the process writes when it meets a hardware fault, and the
// process-wide fault handler.
//
// A fault arrives as a signal; HostExceptionInfo stands where the system
// passes its exception pointers: the signal, its siginfo_t and the faulting
// thread's ucontext_t (either may be null).
#ifndef TW_FAULT_HANDLER_H
#define TW_FAULT_HANDLER_H

#include <signal.h>

#include <cstdio>

struct HostExceptionInfo {
  int signo;
  const siginfo_t *info;
  const void *context;  // ucontext_t of the faulting thread
};

// Describes the exception on stream: a time line, the library's version text,
// then "<name> at 0x<address>: <detail>".  Nothing without an exception
// record (info null).  Keeps no state: any thread may call it.
void HostPrintException(const HostExceptionInfo *ep, FILE *stream);

// HostPrintException, then the symbolic stack of the faulting thread from the
// faulting frame on, between "Begin stack trace for process %d:" and "End
// stack trace for process %d".  Answers 1 when a trace was written, 0 without
// a stream or when symbols cannot be read.  Meant to run inside the handler
// of the faulting thread: the frames are those of the calling thread.
int HostPrintStackTrace(const HostExceptionInfo *ep, FILE *stream);

// Installs the fault handler on SIGSEGV, SIGBUS, SIGILL and SIGFPE, chained
// to the handlers installed before, with an alternate stack for the calling
// thread so that a stack overflow still reaches a handler.  Answers the
// previous SIGSEGV handler's address (null for the default action).  A second
// call installs nothing and answers the same.  The sanitizer build installs
// nothing (the sanitizers own these signals).
void *HostInstallFaultHandler();

#endif
