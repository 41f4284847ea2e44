// Round trips of a small request through the RPC library (TwkExecuteStr of
// "3+4", answered by one object) next to a raw socket that writes the very
// bytes the library sends and reads the same reply, both against the shared
// responder (a process of its own that records nothing), alternated and
// repeated in one run.  The ratio raw / library is what the call frame, the
// stub and the transport cost on top of the socket.
//
// Usage: rpc_roundtrip_bench [runs]   (default 7)
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_responder.h"
#include "peer_writer.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_execute.h"

namespace {

constexpr OopType kAnswer = 0x3a;
constexpr int kRoundTrips = 2000;  // per run

// The bytes of one request, as the library sends them: one call on a session
// attached to a loopback connection whose other end holds the reply already.
std::vector<uint8_t> captureRequest(const std::vector<uint8_t> &reply) {
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(1, &port);
  const int client = BenchConnectLoopback(port, true);
  const int server = listenFd >= 0 ? accept(listenFd, nullptr, nullptr) : -1;
  if (listenFd >= 0) close(listenFd);
  std::vector<uint8_t> request;
  if (client < 0 || server < 0 || !BenchWriteAll(server, reply.data(), reply.size())) return {};
  const int id = TwkSupAttachConnectedSession(client, 0, 0);
  if (id == 0 || TwkExecuteStr("3+4", OOP_NIL) != kAnswer) return {};
  // The request went out whole before the reply was read.
  uint8_t buf[4096];
  pollfd p{server, POLLIN, 0};
  while (poll(&p, 1, 0) == 1) {
    const ssize_t n = read(server, buf, sizeof buf);
    if (n <= 0) break;
    request.insert(request.end(), buf, buf + n);
  }
  TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  close(server);
  return request;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 7);
  BenchResponder responder;
  if (!BenchStartResponder(&responder)) {
    perror("listen");
    return 1;
  }
  TwkSupInitCallState();
  const std::vector<uint8_t> reply = BenchOopReply(kAnswer);
  const std::vector<uint8_t> request = captureRequest(reply);
  std::vector<BenchRow> rows;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!BenchPlace(p)) continue;
    const int libFd = BenchConnectResponder(responder, request.size(), reply);
    // The raw side writes on the session's own connection: the same
    // responder process and socket buffers for both sides.
    const int rawFd = libFd;
    const int id = libFd >= 0 && !request.empty() ? TwkSupAttachConnectedSession(libFd, 0, 0) : 0;
    if (id == 0 || rawFd < 0) {
      fprintf(stderr, "no session or connection\n");
      BenchStopResponder(&responder);
      return 1;
    }
    bool libOk = true, rawOk = true;
    std::vector<uint8_t> got(reply.size());
    BenchSide lib{[&] { libOk = libOk && TwkExecuteStr("3+4", OOP_NIL) == kAnswer; },
                  [&] { return libOk; }};
    BenchSide raw{[&] {
                    rawOk = rawOk && BenchWriteAll(rawFd, request.data(), request.size()) &&
                            BenchReadExact(rawFd, got.data(), got.size());
                  },
                  [&] { return rawOk && got == reply; }};
    rows.push_back(BenchMeasure(BenchPlacedName("TwkExecuteStr round trip", p), runs, kRoundTrips,
                                lib, raw, true));
    TwkSupReleaseSession(id);
    TwkSupSetCurrentSession(0);
  }
  BenchStopResponder(&responder);
  printf("rpc: a small call against a raw socket writing the same bytes, pinned\n");
  return BenchPrintTable(rows, runs) ? 0 : 1;
}
