// Byte arrays through the transport against a raw socket moving the same
// bytes to the same stand-in peer, and the transport's compression path
// against direct LZ4 calls on the same data, in the same run: every figure
// is a ratio that holds on a noisy machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "peer_server.h"
#include "peer_writer.h"
#include "plx_compress.h"
#include "plx_exception.h"
#include "plx_transport.h"
#include "utl_string.h"

namespace {

constexpr uint8_t kCode = 90;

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

int connectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect");
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool readFull(int fd, void *buf, size_t n) {
  auto *p = static_cast<uint8_t *>(buf);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeFull(int fd, const void *buf, size_t n) {
  auto *p = static_cast<const uint8_t *>(buf);
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The peer that takes commands: it counts what arrives and answers one
// MSG_RESULT byte for every `expect` bytes.
struct SinkPeer {
  std::atomic<size_t> expect{0};
  peer::Server server{[this](peer::Conn &c) {
    std::vector<uint8_t> buf(1 << 20);
    size_t have = 0;
    for (;;) {
      const long n = c.readSome(buf.data(), buf.size(), 30000);
      if (n <= 0) return;
      have += static_cast<size_t>(n);
      const size_t e = expect.load();
      while (e > 0 && have >= e) {
        have -= e;
        const uint8_t result = 6;
        if (!c.writeAll(&result, 1)) return;
      }
    }
  }};
};

// The peer that answers every 4-byte command with `reply`.
struct SourcePeer {
  std::vector<uint8_t> reply;
  peer::Server server{[this](peer::Conn &c) {
    uint8_t cmd[4];
    while (c.readExact(cmd, sizeof cmd, 30000)) {
      if (!c.writeAll(reply)) return;
    }
  }};
};

struct Transport {
  BenchPolicy policy;
  PlxSession *s = nullptr;
  explicit Transport(int fd) {
    s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    if (PlxInitSession(s, 1, &policy) != 1) throw std::runtime_error("PlxInitSession");
    s->netConnection.socket = fd;
    s->swapMode = 0;
    s->loggedIn = 1;
  }
  ~Transport() { PlxFreeSession(&s); }
};

std::vector<uint8_t> payload(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  return v;
}

// The same command, as the peer's writer lays it out.
std::vector<uint8_t> encodedCommand(const std::vector<uint8_t> &data) {
  peer::PeerWriter w;
  w.command(1, kCode);
  w.byteArray(data);
  return w.take();
}

void BM_SendThroughTransport(benchmark::State &state) {
  const std::vector<uint8_t> data = payload(static_cast<size_t>(state.range(0)));
  SinkPeer sink;
  sink.expect = encodedCommand(data).size();
  Transport t(connectTo(sink.server.port()));
  for (auto _ : state) {
    PlxBeginCmd(t.s, kCode);
    PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
    PlxFinishCmd(t.s);
    PlxReadResult(t.s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  PlxCloseConnection(t.s);
}

void BM_SendRawSocket(benchmark::State &state) {
  const std::vector<uint8_t> wire = encodedCommand(payload(static_cast<size_t>(state.range(0))));
  SinkPeer sink;
  sink.expect = wire.size();
  const int fd = connectTo(sink.server.port());
  for (auto _ : state) {
    uint8_t result;
    if (!writeFull(fd, wire.data(), wire.size()) || !readFull(fd, &result, 1)) {
      state.SkipWithError("raw transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * static_cast<size_t>(state.range(0))));
  close(fd);
}

std::vector<uint8_t> encodedReply(size_t n) {
  peer::PeerWriter w;
  w.byteArray(payload(n));
  w.result();
  return w.take();
}

void BM_ReceiveThroughTransport(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SourcePeer source;
  source.reply = encodedReply(n);
  Transport t(connectTo(source.server.port()));
  std::vector<uint8_t> buf(n);
  for (auto _ : state) {
    PlxBeginCmd(t.s, kCode);
    PlxFinishCmd(t.s);
    benchmark::DoNotOptimize(AssembleByteArray(t.s, buf.data(), static_cast<int64_t>(n)));
    PlxReadResult(t.s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  PlxCloseConnection(t.s);
}

void BM_ReceiveRawSocket(benchmark::State &state) {
  const size_t n = static_cast<size_t>(state.range(0));
  SourcePeer source;
  source.reply = encodedReply(n);
  const int fd = connectTo(source.server.port());
  std::vector<uint8_t> buf(source.reply.size());
  const uint8_t cmd[4] = {7, 1, 0, kCode};
  for (auto _ : state) {
    if (!writeFull(fd, cmd, sizeof cmd) || !readFull(fd, buf.data(), buf.size())) {
      state.SkipWithError("raw transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
  close(fd);
}

constexpr int64_t kMB = 1 << 20;

BENCHMARK(BM_SendThroughTransport)->Arg(kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendRawSocket)->Arg(kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendThroughTransport)->Arg(100 * kMB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendRawSocket)->Arg(100 * kMB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveThroughTransport)->Arg(kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveRawSocket)->Arg(kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveThroughTransport)->Arg(100 * kMB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveRawSocket)->Arg(100 * kMB)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- Compression: the transport's path against LZ4 called directly, chunk
// by chunk as the writers and readers do, on the same 1 MB. ----

constexpr size_t kChunk = 16000;

void BM_CompressThroughTransport(benchmark::State &state) {
  const std::vector<uint8_t> data = payload(kMB);
  BenchPolicy policy;
  auto *s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  PlxInitSession(s, 1, &policy);
  std::vector<uint8_t> out(UtlCompressBound(kChunk));
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += kChunk) {
      const size_t n = std::min(kChunk, data.size() - at);
      benchmark::DoNotOptimize(plxCompress(s, out.data(), out.size(), data.data() + at, n));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  PlxFreeSession(&s);
}

void BM_CompressLz4Direct(benchmark::State &state) {
  const std::vector<uint8_t> data = payload(kMB);
  std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(kChunk)));
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += kChunk) {
      const int n = static_cast<int>(std::min(kChunk, data.size() - at));
      benchmark::DoNotOptimize(LZ4_compress_default(
          reinterpret_cast<const char *>(data.data() + at), reinterpret_cast<char *>(out.data()), n,
          static_cast<int>(out.size())));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// Compressed chunks of the 1 MB, made once.
struct Blocks {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<size_t> plain;
  Blocks() {
    const std::vector<uint8_t> data = payload(kMB);
    for (size_t at = 0; at < data.size(); at += kChunk) {
      const int n = static_cast<int>(std::min(kChunk, data.size() - at));
      std::vector<uint8_t> b(static_cast<size_t>(LZ4_compressBound(n)));
      const int c =
          LZ4_compress_default(reinterpret_cast<const char *>(data.data() + at),
                               reinterpret_cast<char *>(b.data()), n, static_cast<int>(b.size()));
      b.resize(static_cast<size_t>(c));
      blocks.push_back(std::move(b));
      plain.push_back(static_cast<size_t>(n));
    }
  }
};

void BM_UncompressThroughTransport(benchmark::State &state) {
  static const Blocks b;
  BenchPolicy policy;
  auto *s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  PlxInitSession(s, 1, &policy);
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    for (size_t i = 0; i < b.blocks.size(); i++) {
      plxUncompress(s, b.blocks[i].data(), b.blocks[i].size(), b.plain[i], out.data(), out.size(),
                    __LINE__);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMB));
  PlxFreeSession(&s);
}

void BM_UncompressLz4Direct(benchmark::State &state) {
  static const Blocks b;
  std::vector<uint8_t> out(kChunk);
  for (auto _ : state) {
    for (size_t i = 0; i < b.blocks.size(); i++) {
      benchmark::DoNotOptimize(LZ4_decompress_safe(
          reinterpret_cast<const char *>(b.blocks[i].data()), reinterpret_cast<char *>(out.data()),
          static_cast<int>(b.blocks[i].size()), static_cast<int>(b.plain[i])));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMB));
}

BENCHMARK(BM_CompressThroughTransport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressLz4Direct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UncompressThroughTransport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UncompressLz4Direct)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
