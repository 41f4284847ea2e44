// Round trips of a small request (TwkExecuteStr of "3+4", answered by one
// object) through the RPC library against the stand-in session process,
// next to a raw socket that writes the very bytes the library sent and reads
// the same reply from the same peer, in the same run.  The ratio
// library / raw is the cost of the call frame, the stub and the transport.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "peer_server.h"
#include "peer_session.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_execute.h"

namespace {

constexpr size_t kReplySize = 12;  // one OOP item

struct Peer {
  peer::PeerSession session;
  std::unique_ptr<peer::Server> server;
  Peer() : session(config()) {
    session.on(13, 7,
               [](const peer::PeerCommand &, peer::PeerReply &reply) { reply.out.oop(0x3a); });
    server = std::make_unique<peer::Server>(session.script(), 2);
  }
  static peer::PeerSessionConfig config() {
    peer::PeerSessionConfig c;
    c.clientSwapped = false;
    c.readTimeoutMs = 120000;
    return c;
  }
};

Peer *gPeer = nullptr;
std::vector<uint8_t> gRequestBytes;  // what the library sent, for the raw client
double gLibraryRate = 0, gRawRate = 0;

int connectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The peer serves its connections one after another, and the benchmark
// calls each function several times: each side keeps one connection for all
// of its runs, the library's ending before the raw one begins.
int gLibrarySession = 0;
int gRawFd = -1;

void endLibrarySession() {
  if (gLibrarySession == 0) return;
  TwkSupReleaseSession(gLibrarySession);
  TwkSupSetCurrentSession(0);
  gLibrarySession = 0;
}

void BM_LibraryRoundTrip(benchmark::State &state) {
  if (gLibrarySession == 0) {
    TwkSupInitCallState();
    const int fd = connectTo(gPeer->server->port());
    gLibrarySession = fd >= 0 ? TwkSupAttachConnectedSession(fd, 0, 0) : 0;
  }
  if (gLibrarySession == 0) {
    state.SkipWithError("no session");
    return;
  }
  for (auto _ : state) {
    const OopType r = TwkExecuteStr("3+4", OOP_NIL);
    if (r != 0x3a) {
      state.SkipWithError("bad reply");
      break;
    }
  }
  if (gRequestBytes.empty()) {
    const std::vector<peer::PeerCommand> cmds = gPeer->session.commands();
    if (!cmds.empty()) gRequestBytes = cmds.front().bytes();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RawSocketRoundTrip(benchmark::State &state) {
  endLibrarySession();
  if (gRawFd < 0) gRawFd = connectTo(gPeer->server->port());
  if (gRawFd < 0 || gRequestBytes.empty()) {
    state.SkipWithError("no connection or no request bytes");
    return;
  }
  uint8_t reply[kReplySize];
  for (auto _ : state) {
    if (write(gRawFd, gRequestBytes.data(), gRequestBytes.size()) !=
        static_cast<ssize_t>(gRequestBytes.size())) {
      state.SkipWithError("write");
      break;
    }
    size_t got = 0;
    while (got < kReplySize) {
      const ssize_t n = read(gRawFd, reply + got, kReplySize - got);
      if (n <= 0) {
        state.SkipWithError("read");
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Collects the rates of the two benchmarks for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      if (run.benchmark_name().find("Library") != std::string::npos) gLibraryRate = it->second;
      if (run.benchmark_name().find("RawSocket") != std::string::npos) gRawRate = it->second;
    }
  }
};

}  // namespace

// The library's round trips come first: the raw client replays its bytes.
BENCHMARK(BM_LibraryRoundTrip)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawSocketRoundTrip)->MinTime(1.0)->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Peer peer;
  gPeer = &peer;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gRawRate > 0) {
    printf("round trips per second: library %.0f, raw socket %.0f, ratio %.3f\n", gLibraryRate,
           gRawRate, gLibraryRate / gRawRate);
  }
  endLibrarySession();
  if (gRawFd >= 0) close(gRawFd);
  peer.server->stop();
  benchmark::Shutdown();
  return 0;
}
