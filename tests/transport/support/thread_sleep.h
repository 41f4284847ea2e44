// Whether another thread of this process has come to a wait in the kernel:
// a test that must act only once a thread waits for the peer (a break
// against a write that waits, a signal into that wait) asks the thread's
// entry under /proc, which user-mode emulators pass through.
#ifndef TW_TESTS_TRANSPORT_THREAD_SLEEP_H
#define TW_TESTS_TRANSPORT_THREAD_SLEEP_H

#include <sys/types.h>

// The Linux id of the calling thread.
pid_t ThreadSelfId();
// Whether the thread tid of this process sleeps in the kernel (state S or
// D): a wait for a socket or a lock, not a computation.
bool ThreadAsleep(pid_t tid);

#endif
