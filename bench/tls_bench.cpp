// Loopback throughput through the TLS state (SRP session mode, as sessions
// use it) against plain socket reads and writes of the same bytes with the
// same stand-in peer, in the same run: the ratio is the cost of TLS and of
// the state's retry rules.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "peer_server.h"
#include "plx_ssl_state.h"
#include "support/loopback.h"

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kWaitMs = 5000;
constexpr const char *kUser = "DataCurator";
constexpr const char *kPassword = "swordfish";

bool bindTls() {
  // The build places the link to the installed TLS library here.
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  return SslStateInit() == 1;
}

// One connection to a peer that either swallows everything (the client
// writes) or sends without end (the client reads), in the clear or in TLS.
struct Session {
  std::unique_ptr<peer::Server> server;
  PlxNetConnection conn{};
  bool ok = false;

  Session(bool tls, bool peerSends) {
    peer::TlsConfig config;
    config.mode = peer::TlsMode::kSrp;
    config.srpUser = kUser;
    config.srpPassword = kPassword;
    server = std::make_unique<peer::Server>([tls, peerSends, config](peer::Conn &c) {
      if (tls && !c.startTls(config)) return;
      std::vector<char> buf(kChunk, 'y');
      if (peerSends) {
        while (c.writeAll(buf.data(), buf.size())) {
        }
      } else {
        while (c.readSome(buf.data(), buf.size(), kWaitMs) > 0) {
        }
      }
    });
    conn.socket = LoopbackConnect(server->port());
    conn.quiet = 1;
    if (conn.socket < 0) return;
    ok = !tls || (PlxSslSetSrpCredentials(&conn, kUser, kPassword) == 1 &&
                  PlxSslConnect(&conn, PLX_SSL_SRP_CLIENT) == 1);
  }
  ~Session() {
    PlxSslCloseConnection(&conn);
    server.reset();
  }
};

template <bool kTls>
void BM_Write(benchmark::State &state) {
  if (kTls && !bindTls()) return state.SkipWithError("TLS library not bound");
  Session s(kTls, false);
  if (!s.ok) return state.SkipWithError("no connection");
  std::vector<char> out(kChunk, 'x');
  HostError err;
  for (auto _ : state) {
    size_t done = 0;
    while (done < kChunk) {
      int64_t n = kTls ? s.conn.sslState->write(out.data() + done, kChunk - done, &err)
                       : send(s.conn.socket, out.data() + done, kChunk - done, MSG_NOSIGNAL);
      if (n <= 0) return state.SkipWithError("write failed");
      done += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

template <bool kTls>
void BM_Read(benchmark::State &state) {
  if (kTls && !bindTls()) return state.SkipWithError("TLS library not bound");
  Session s(kTls, true);
  if (!s.ok) return state.SkipWithError("no connection");
  std::vector<char> in(kChunk);
  HostError err;
  for (auto _ : state) {
    size_t done = 0;
    while (done < kChunk) {
      int64_t n = kTls ? s.conn.sslState->read(in.data() + done, kChunk - done, &err)
                       : recv(s.conn.socket, in.data() + done, kChunk - done, 0);
      if (n <= 0) return state.SkipWithError("read failed");
      done += static_cast<size_t>(n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

BENCHMARK(BM_Write<false>)->Name("PlainSocketWrite")->UseRealTime();
BENCHMARK(BM_Write<true>)->Name("TlsStateWrite")->UseRealTime();
BENCHMARK(BM_Read<false>)->Name("PlainSocketRead")->UseRealTime();
BENCHMARK(BM_Read<true>)->Name("TlsStateRead")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
