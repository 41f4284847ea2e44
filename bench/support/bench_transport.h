// A bare transport session for the benchmarks: the one-lock policy that
// raises failures as exceptions, on a connected socket, logged in, in the
// client's own byte order; and what the transport benchmarks share around
// it: a ByteArray request and its reply as the peer writes them, and the
// running of the rows a command line selects.
#ifndef TW_BENCH_TRANSPORT_H
#define TW_BENCH_TRANSPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_measure.h"
#include "peer_writer.h"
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
    // What a login that switches compression on sets, so that the benchmark
    // writes as such a session does.
    if (compression) s->sendThreshold = 8192;
  }
  ~BenchTransport() { PlxFreeSession(&s); }
  BenchTransport(const BenchTransport &) = delete;
  BenchTransport &operator=(const BenchTransport &) = delete;
};

// Request code with data as a ByteArray, in the client's byte order
// (compressed when asked), as the peer's writer encodes it.
inline std::vector<uint8_t> BenchByteArrayCommand(uint8_t code, const std::vector<uint8_t> &data,
                                                  bool compressed = false) {
  peer::PeerWriter w;
  w.setMode({false, compressed});
  w.command(1, code);
  w.byteArray(data);
  return w.take();
}

// The reply of data as a ByteArray, then the result.
inline std::vector<uint8_t> BenchByteArrayReply(const std::vector<uint8_t> &data) {
  peer::PeerWriter w;
  w.byteArray(data);
  w.result();
  return w.take();
}

// A small request: code with the INT value.
inline std::vector<uint8_t> BenchIntCommand(uint8_t code, int32_t value) {
  peer::PeerWriter w;
  w.command(1, code);
  w.int32(value);
  return w.take();
}

// The INT value, then the result.
inline std::vector<uint8_t> BenchIntReply(int32_t value) {
  peer::PeerWriter w;
  w.int32(value);
  w.result();
  return w.take();
}

using BenchRowRun = std::pair<const char *, std::function<BenchRow()>>;

// Measures the rows of all whose key is only (every row when only is
// empty) into *rows.  A failure raised by a row ends the runs with its text
// on standard error after program's name; false then.
inline bool BenchRunRows(const char *program, const std::string &only,
                         const std::vector<BenchRowRun> &all, std::vector<BenchRow> *rows) {
  try {
    for (const auto &[key, run] : all) {
      if (only.empty() || only == key) rows->push_back(run());
    }
  } catch (const PlxException &e) {
    fprintf(stderr, "transport error %d %s\n", e.number(), e.text());
    return false;
  } catch (const std::exception &e) {
    fprintf(stderr, "%s: %s\n", program, e.what());
    return false;
  }
  return true;
}

#endif
