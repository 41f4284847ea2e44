// Keyboard interrupts (Ctrl-C, SIGINT) delivered to a callback and offered
// to code that reads the terminal.
//
// The SIGINT handler only writes a byte to a self-pipe.  One interrupt
// thread, started by the first HostEnableKbInt, reads the pipe and, for each
// interrupt: offers it to readers, calls the callback, then waits up to
// 100 ms for a reader (HostIsKbInt) to take it, or, while a reader is
// waiting for an offer, until that reader takes it (at most 10 s).  An
// interrupt that no reader takes in that time is withdrawn: it has reached
// only the callback.  This
// is the only thread the host layer creates; it runs with every signal
// blocked, so SIGINT lands on another thread and breaks that thread's
// blocking terminal read (the handler is installed without SA_RESTART).
#ifndef TW_HOST_KBINT_H
#define TW_HOST_KBINT_H

using HostKbIntCallback = void (*)(int);

// Turns keyboard interrupts on with callback (called on the interrupt thread
// with SIGINT, one call per interrupt) and answers the previous SIGINT
// handler.  When SIGINT was ignored (a background job, or a parent that
// asked for it), it stays ignored and nothing is installed.  A callback of
// SIG_IGN turns interrupts off: SIGINT is then ignored.  When the pipe or
// the thread cannot be made, a line goes to standard error and the process
// ends through UtlExit with status 3.
HostKbIntCallback HostEnableKbInt(HostKbIntCallback callback);

// Answers 1 when a keyboard interrupt is on offer, and takes it; else 0.
// Waits at most about 100 ms for one to be offered; when an interrupt has
// been raised that the interrupt thread has not offered yet (a busy
// machine), until it is offered (at most 10 s).  After taking one it
// waits (at most about a second) until the callback of that interrupt has
// returned, so that whatever the callback set is visible to the reader.
int HostIsKbInt();

// HostIsKbInt with a longer wait for the offer: for a reader that knows a
// signal has just broken its read, so that a slow interrupt thread is not
// mistaken for some other signal.
int HostIsKbIntWait(int offerWaitMs);

#endif
