// Traversal throughput: 100 MB of object reports brought back by
// TwkTraverseObjs and TwkMoreTraversal into a 1 MB buffer, next to a raw
// socket that writes the same request bytes and reads the same reply bytes
// from the same peer, in one run.  Prints reports per second and MB/s of
// both, and the median of the ratios library / raw.
//
// The peer runs in its own process and records nothing: a small loop over
// the stand-in peer's reader answers request 119 and each request 38 with a
// buffer of reports built once, the last of a traversal with status 1.
// Built, never run by the test suite.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <vector>

#include "bench_loopback.h"
#include "bench_trav_peer.h"
#include "peer_codec.h"
#include "peer_obj_reports.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_traversal.h"

namespace {

constexpr int kRounds = 5;

// The whole traversal through the library; answers the reports received,
// or 0 on failure.
size_t libraryTraversal(TwkTravBufType *b) {
  const OopType root = 0x101;
  size_t reports = 0;
  BoolType done = TwkTraverseObjs(&root, 1, b, 0);
  for (int replies = 1;; replies++) {
    TwkErrorSType err;
    if (TwkErr(&err) != 0 || replies > kBenchTravReplies) return 0;
    for (uint32_t at = 0; at + TWK_OBJ_REP_HDR_SIZE <= b->usedBytes; reports++) {
      const auto *rep = reinterpret_cast<const TwkObjRepHdrSType *>(b->body + at);
      at += TWK_OBJ_REP_HDR_SIZE + ((rep->valueBufSize + 7) & ~7u);
    }
    if (done) return reports;
    done = TwkMoreTraversal(b);
  }
}

}  // namespace

int main() {
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(2, &port);
  if (listenFd < 0) {
    perror("listen");
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) BenchTravServePeer(listenFd);
  close(listenFd);

  TwkSupInitCallState();
  const int libFd = BenchConnectLoopback(port);
  const int rawFd = BenchConnectLoopback(port);
  if (libFd < 0 || rawFd < 0 || TwkSupAttachConnectedSession(libFd, 0, 0) == 0) {
    fprintf(stderr, "no connection to the peer\n");
    return 1;
  }

  size_t perReply = 0;
  const std::vector<uint8_t> body = BenchTravReportsBody(&perReply);
  const size_t replyLength = BenchTravReply(body, 0).size();
  const size_t totalReports = perReply * kBenchTravReplies;
  const double totalMb = double(body.size()) * kBenchTravReplies / (1 << 20);
  peer::PeerWriter w;
  w.command(1, 119);
  w.oop(0x14);
  w.int32(0);
  w.uint32(kBenchTravBufferBytes);
  w.int32(0);
  w.oopArray(std::vector<uint64_t>{0x101});
  const std::vector<uint8_t> first = w.take();
  w.command(1, 38);
  w.uint32(kBenchTravBufferBytes);
  const std::vector<uint8_t> next = w.take();

  std::vector<uint64_t> words((kBenchTravBufferBytes + 8) / 8 + 1);
  auto *b = reinterpret_cast<TwkTravBufType *>(words.data());
  b->allocatedBytes = kBenchTravBufferBytes;
  std::vector<uint8_t> sink(replyLength);
  std::vector<double> ratios;
  double libBest = 1e9;
  double rawBest = 1e9;
  int status = 0;
  for (int round = 0; round < kRounds; round++) {
    auto t0 = std::chrono::steady_clock::now();
    if (libraryTraversal(b) != totalReports) {
      fprintf(stderr, "the library traversal failed\n");
      status = 1;
      break;
    }
    const double lib = BenchSecondsSince(t0);
    t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < kBenchTravReplies && ok; i++) {
      const std::vector<uint8_t> &req = i == 0 ? first : next;
      ok = BenchWriteAll(rawFd, req.data(), req.size()) &&
           BenchReadExact(rawFd, sink.data(), sink.size());
    }
    if (!ok) {
      fprintf(stderr, "the raw socket failed\n");
      status = 1;
      break;
    }
    const double raw = BenchSecondsSince(t0);
    libBest = std::min(libBest, lib);
    rawBest = std::min(rawBest, raw);
    ratios.push_back(lib / raw);
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    printf("traversal of %zu reports (%.0f MB), best of %zu rounds\n", totalReports, totalMb,
           ratios.size());
    printf("  library:    %.0f reports/s, %.1f MB/s\n", double(totalReports) / libBest,
           totalMb / libBest);
    printf("  raw socket: %.0f reports/s, %.1f MB/s\n", double(totalReports) / rawBest,
           totalMb / rawBest);
    printf("median ratio library / raw socket: %.3f\n", BenchMedian(ratios));
  }
  TwkSupReleaseSession(TwkSupCurrentId());
  close(rawFd);
  waitpid(child, nullptr, 0);
  return status;
}
