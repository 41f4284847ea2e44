// Where session records come from and go back to.  The pool's memory is
// never given back to the system, so that a pointer to a logged-out record
// still reads a record whose magic number is 0 (see ts_session.h).
#include <sched.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "socket.h"
#include "ts_session.h"

namespace {

constexpr size_t kSlab = 16;
constexpr uint8_t kCancelByte = 18;

class SessionPool {
 public:
  // A cleared record, or null when no memory is left.
  TwkSession *take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_.empty() && !grow()) return nullptr;
    TwkSession *s = free_.front();
    free_.pop_front();
    return s;
  }
  // Records go to the back: the one freed longest ago is reused first.  A
  // record that finds no room (the list's next block not to be had) stays
  // out of it: its memory is still the pool's, so a stale pointer still
  // reads its cleared magic number; it is only never used again.  Never
  // throws: records come back on the failure paths of logins and logouts.
  void give(TwkSession *s) {
    std::lock_guard<std::mutex> hold(lock_);
    try {
      free_.push_back(s);
    } catch (const std::bad_alloc &) {
    }
  }

 private:
  bool grow() {
    try {
      auto slab = std::make_unique<TwkSession[]>(kSlab);
      for (size_t i = 0; i < kSlab; i++) free_.push_back(&slab[i]);
      slabs_.push_back(std::move(slab));
      return true;
    } catch (const std::bad_alloc &) {
      return false;
    }
  }

  std::mutex lock_;
  std::deque<TwkSession *> free_;
  std::vector<std::unique_ptr<TwkSession[]>> slabs_;
};

// The pool, once made (by the first take); never destroyed: a thread may
// still hold a stale pointer at exit.
std::atomic<SessionPool *> gPool{nullptr};

// The pool, made on first use; throws std::bad_alloc when it cannot be
// made (and the next call tries again).
SessionPool &madePool() {
  static SessionPool *p = [] {
    alignas(SessionPool) static unsigned char storage[sizeof(SessionPool)];
    auto *made = new (storage) SessionPool;
    gPool.store(made, std::memory_order_release);
    return made;
  }();
  return *p;
}

// The pool a record came back from: made by the take that handed it out.
SessionPool &poolOfRecords() {
  return *gPool.load(std::memory_order_acquire);
}

void clearRecord(TwkSession *s) {
  s->inCallCount.store(0);
  s->eventPairPeer.store(-1);
  s->nbState.store(0);
  s->loginErr = nullptr;
  for (const char *&a : s->loginArgs) a = nullptr;
  s->loginFlags = 0;
  s->loginOutFlag = nullptr;
  s->haltOnErrNum = 0;
  s->x509Args = nullptr;
  s->userCount.store(0);
}

}  // namespace

TwkSession *tsSessionAlloc(TwkErrorSType *err) {
  if (!tsLibraryStartup(err)) return nullptr;
  TwkSession *s = nullptr;
  try {
    s = madePool().take();
  } catch (const std::bad_alloc &) {
    // The pool itself could not be made: no record, as when none is left.
  }
  if (s == nullptr) return nullptr;
  clearRecord(s);
  if (!tsInitTransport(&s->transport, &s->eventPairPeer)) {
    // The transport recorded 2208 in its own record; the login reports it.
    poolOfRecords().give(s);
    return nullptr;
  }
  s->magic.store(TS_SESSION_MAGIC, std::memory_order_seq_cst);
  return s;
}

void tsSessionRetire(TwkSession *s) {
  s->magic.store(0, std::memory_order_seq_cst);
  // Threads that entered before the magic number went are short visitors
  // (probes, breaks, the socket query) or an event wait; no call can be
  // inside, the caller owns the session.  A wait that got in after the
  // logout's cancel is woken here: it sees the cleared magic number once
  // the cancel byte brings it round its loop.
  int rounds = 0;
  while (s->userCount.load(std::memory_order_seq_cst) > 1) {
    if (rounds++ % 64 == 0) (void)tsEventPairPost(&s->transport, kCancelByte, nullptr);
    sched_yield();
  }
  PlxReleaseRecv(&s->transport);
  PlxDestroyTs(&s->transport);
  int32_t peer = s->eventPairPeer.exchange(-1);
  if (peer >= 0) SocketCloseAndReset(&peer);
  clearRecord(s);
  poolOfRecords().give(s);
}
