// Loopback throughput through SocketWrite/SocketRead against plain
// write/read of the same bytes over the same kind of connection, in the same
// run: the ratio is the cost of the socket layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "socket.h"
#include "support/loopback.h"

namespace {

constexpr size_t kChunk = 16 * 1024;  // fits the loopback buffers: no deadlock

template <bool kLayer>
void transfer(benchmark::State &state) {
  const size_t total = static_cast<size_t>(state.range(0));
  TcpPair pair;
  std::vector<char> out(kChunk, 'x'), in(kChunk);
  HostError err;
  HostErrorClear(&err);
  for (auto _ : state) {
    for (size_t sent = 0; sent < total; sent += kChunk) {
      size_t w = 0;
      while (w < kChunk) {
        int64_t n = kLayer ? SocketWrite(pair.client, out.data() + w, kChunk - w, &err)
                           : write(pair.client, out.data() + w, kChunk - w);
        if (n <= 0) return state.SkipWithError("write failed");
        w += static_cast<size_t>(n);
      }
      size_t r = 0;
      while (r < kChunk) {
        int64_t n = kLayer ? SocketRead(pair.server, 0, in.data() + r, kChunk - r, &err)
                           : read(pair.server, in.data() + r, kChunk - r);
        if (n <= 0) return state.SkipWithError("read failed");
        r += static_cast<size_t>(n);
      }
    }
    benchmark::DoNotOptimize(in.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_PlainReadWrite(benchmark::State &state) {
  transfer<false>(state);
}
void BM_SocketReadWrite(benchmark::State &state) {
  transfer<true>(state);
}

BENCHMARK(BM_PlainReadWrite)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_SocketReadWrite)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
