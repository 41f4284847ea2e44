// HostMutex: the system's critical section.  Re-entrant for its owner, except
// that HostMutexTryEnter of a lock the calling thread already holds fails: a
// break must never land inside a command that the same thread is composing.
#ifndef TW_HOST_MUTEX_H
#define TW_HOST_MUTEX_H

#include <pthread.h>
#include <atomic>
#include <cstdint>

struct HostMutex {
  pthread_mutex_t cs;
  std::atomic<pthread_t> owner;  // the holding thread, zero when free
  std::atomic<uint32_t> depth;   // owner's nesting count
  uint32_t initialized;          // 1 after HostMutexInit
};

void HostMutexInit(HostMutex *m);
void HostMutexDestroy(HostMutex *m);
void HostMutexEnter(HostMutex *m);
void HostMutexLeave(HostMutex *m);
// true when the lock was free and is now held.
// Fails when another thread holds it, and when the calling thread holds it.
bool HostMutexTryEnter(HostMutex *m);
bool HostMutexHeldByMe(const HostMutex *m);

// Leaves the critical section of the mutex that *holder points to.
void UtlLockRelease(HostMutex **holder);

// RAII holder for the C++ code above the host layer.
class HostMutexGuard {
 public:
  explicit HostMutexGuard(HostMutex *m) : m_(m) { HostMutexEnter(m_); }
  ~HostMutexGuard() { HostMutexLeave(m_); }
  HostMutexGuard(const HostMutexGuard &) = delete;
  HostMutexGuard &operator=(const HostMutexGuard &) = delete;

 private:
  HostMutex *m_;
};

#endif
