// The exception filter of the thread-safe exports.  A hardware fault (a
// signal: SIGSEGV, SIGBUS, SIGILL, SIGFPE) inside a guarded export prints a
// line with the export's number on standard output, leaves the stack trace in
// a new temporary file (none while a debugger is attached) and is then passed
// on to the handler installed before: the filter never recovers from it.
//
// Any thread may be inside an export, so the number of the guarded block is
// kept per thread; the handler runs on the faulting thread and reads its own.
#ifndef TW_TS_EXCEPTION_FILTER_H
#define TW_TS_EXCEPTION_FILTER_H

#include "fault_handler.h"

// Writes the report of a fault met in the export numbered number; answers 0
// (the fault is passed on).
int TwkWindowsTsExceptionFilter(const HostExceptionInfo *ep, int number);

// Marks a guarded export for its lifetime; the first guard of the process
// installs the signal handlers (chained to those installed before, with an
// alternate stack for each thread that enters a guard).  Guards nest: the
// innermost one reports.  The sanitizer build installs nothing.
class TsFilterGuard {
 public:
  explicit TsFilterGuard(int number);
  ~TsFilterGuard();
  TsFilterGuard(const TsFilterGuard &) = delete;
  TsFilterGuard &operator=(const TsFilterGuard &) = delete;

 private:
  int previous_;
};

// Each export file has its own base (kTsFilterBase) so that the numbers are
// distinct across the library: base + the guard's line.
#define TS_FILTER_GUARD() TsFilterGuard tsFilterGuard_(kTsFilterBase + __LINE__)

#endif
