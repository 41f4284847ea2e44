// Exit handlers, the exit routine and the immediate end of the process.
//
// Handlers are kept on a stack of UTL_EXIT_HANDLER_SLOTS slots and run most
// recent first, each at most once per registration.  UtlExit ends the
// process only the first time it is called; a call made while the first one
// is running (from an exit handler, or another thread) returns instead.
#ifndef TW_HOST_EXIT_H
#define TW_HOST_EXIT_H

constexpr int UTL_EXIT_HANDLER_SLOTS = 100;

// The bit of the exit flags that keeps the child log file at exit.
constexpr unsigned UTL_EXIT_FLAG_KEEP_LOG = 0x10;

using UtlExitHandler = void (*)();

// Answers 0, or 1 when every slot is taken (the handler is then not kept).
int UtlRegisterExitHandler(UtlExitHandler handler);

// Runs the registered handlers, most recent first, clearing each slot before
// its call.  A handler registered while the handlers run is run too.  A
// second run finds nothing to do.
void UtlRunExitHandlers();

// The first call runs UtlExitCleanup(status) and ends the process with
// status.  Later calls answer the number of calls before them and return.
// line only identifies the caller; flag is not used.
int UtlExit(int status, int line, int flag);

// Runs the exit handlers; then, for status 0 only, deletes the child log
// file named by TARNWELL_CHILD_LOG_<pid> when TW_FORCE_CLEAN_LOG_FILE_DELETE
// is set, unless the keep-log bit is set, socket tracing is on
// (TW_DEBUG_SOCKETS) or TW_KEEP_ALL_LOGS is set.  Deleting it flushes and
// closes standard output and standard error first.
void UtlExitCleanup(int status);

// Sets the keep-log bit (atomically); the transport calls it when a session's
// log must survive the process.
void UtlKeepLogFile();

// The exit flags word (for tests and traces).
unsigned UtlExitFlags();

// Ends the process at once through the runtime's exit(), without running the
// handlers registered here.
[[noreturn]] void HostExit(int status);

#endif
