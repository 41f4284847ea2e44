// Where session records come from and go back to.  The pool's memory is
// never given back to the system, so that a pointer to a logged-out record
// still reads a record whose magic number is 0 (see ts_session.h).
#include <sched.h>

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
  // Records go to the back: the one freed longest ago is reused first.
  void give(TwkSession *s) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(s);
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

SessionPool &pool() {
  // Never destroyed: a thread may still hold a stale pointer at exit.
  alignas(SessionPool) static unsigned char storage[sizeof(SessionPool)];
  static SessionPool *p = new (storage) SessionPool;
  return *p;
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
  TwkSession *s = pool().take();
  if (s == nullptr) return nullptr;
  clearRecord(s);
  if (!tsInitTransport(&s->transport, &s->eventPairPeer)) {
    // The transport recorded 2208 in its own record; the login reports it.
    pool().give(s);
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
  pool().give(s);
}
