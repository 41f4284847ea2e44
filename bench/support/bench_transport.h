// A bare transport session for the benchmarks: the one-lock policy that
// raises failures as exceptions, on a connected socket, logged in, in the
// client's own byte order.
#ifndef TW_BENCH_TRANSPORT_H
#define TW_BENCH_TRANSPORT_H

#include <cstdlib>
#include <stdexcept>

#include "plx_exception.h"
#include "plx_transport.h"

class BenchPolicy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override { HostMutexEnter(&s->lock); }
  void unlock(PlxSession *s) override { HostMutexLeave(&s->lock); }
  bool tryLock(PlxSession *s) override { return HostMutexTryEnter(&s->lock); }
  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override {
    if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
    throw PlxException(number, text, extra);
  }
  TwkErrorSType *sessionErrorRecord(PlxSession *) override { return &record; }
  void signalSessionError(PlxSession *s, TwkErrorSType *err) override {
    raise(s, err->number, err->message, nullptr);
  }
  TwkErrorSType record{};
};

struct BenchTransport {
  BenchPolicy policy;
  PlxSession *s = nullptr;
  explicit BenchTransport(int fd, bool compression = false) {
    s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    if (PlxInitSession(s, 1, &policy) != 1) throw std::runtime_error("PlxInitSession");
    s->netConnection.socket = fd;
    s->swapMode = 0;
    s->loggedIn = 1;
    s->fullCompressionEnabled = compression ? 1 : 0;
  }
  ~BenchTransport() { PlxFreeSession(&s); }
  BenchTransport(const BenchTransport &) = delete;
  BenchTransport &operator=(const BenchTransport &) = delete;
};

#endif
