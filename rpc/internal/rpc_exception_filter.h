// The exception filter of the request stubs.  A hardware fault (a signal:
// SIGSEGV, SIGBUS, SIGILL, SIGFPE) inside a guarded block leaves a stack
// trace in the session's transport trace file, or in a new temporary file,
// and is then passed on to the handler installed before; the filter never
// recovers from it.
#ifndef TW_RPC_EXCEPTION_FILTER_H
#define TW_RPC_EXCEPTION_FILTER_H

#include "fault_handler.h"

// Writes the report of a fault met in the guarded block at line; answers 0
// (the fault is passed on).
int TwkWindowsExceptionFilter(const HostExceptionInfo *ep, int line);

// Installs the filter's signal handlers once (chained to those installed
// before, with an alternate stack).  The sanitizer build installs nothing.
void TwkInstallExceptionFilter();

// Marks a guarded block for its lifetime: a fault inside it is reported with
// line.  Blocks nest; the innermost one reports.
class TwkFilterGuard {
 public:
  explicit TwkFilterGuard(int line);
  ~TwkFilterGuard();
  TwkFilterGuard(const TwkFilterGuard &) = delete;
  TwkFilterGuard &operator=(const TwkFilterGuard &) = delete;

 private:
  int previous_;
};

#endif
