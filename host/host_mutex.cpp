// HostMutex on pthreads.  The mutex is recursive; the owner and depth are kept
// beside it so that a try-enter by the owner can be refused.
#include "host_mutex.h"

#include "host_fatal.h"

void HostMutexInit(HostMutex *m) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (pthread_mutex_init(&m->cs, &attr) != 0) {
    HostCallDebuggerMsg("HostMutexInit: pthread_mutex_init failed");
  }
  pthread_mutexattr_destroy(&attr);
  m->depth.store(0);
  m->owner.store(pthread_t{});
  m->initialized = 1;
}

void HostMutexDestroy(HostMutex *m) {
  if (m->initialized) {
    pthread_mutex_destroy(&m->cs);
    m->initialized = 0;
  }
}

// Only the owning thread ever writes its own id into owner, and it clears it
// before it lets go, so "owner is me" is exact for the calling thread.
static void noteEntered(HostMutex *m) {
  if (m->depth.load() == 0) m->owner.store(pthread_self());
  m->depth.fetch_add(1);
}

void HostMutexEnter(HostMutex *m) {
  pthread_mutex_lock(&m->cs);
  noteEntered(m);
}

void HostMutexLeave(HostMutex *m) {
  if (m->depth.load() == 1) m->owner.store(pthread_t{});
  m->depth.fetch_sub(1);
  pthread_mutex_unlock(&m->cs);
}

bool HostMutexHeldByMe(const HostMutex *m) {
  return pthread_equal(m->owner.load(), pthread_self()) != 0;
}

bool HostMutexTryEnter(HostMutex *m) {
  if (HostMutexHeldByMe(m)) return false;
  if (pthread_mutex_trylock(&m->cs) != 0) return false;
  noteEntered(m);
  return true;
}

void UtlLockRelease(HostMutex **holder) {
  if (holder != nullptr && *holder != nullptr) HostMutexLeave(*holder);
}
