// Traversal reports per second through the thread-safe library: 100 MB of
// object reports brought back by TwkTsFetchTraversal and TwkTsMoreTraversal
// into a 1 MB buffer, next to a raw socket that writes the same request
// bytes and reads the same reply bytes from the same peer, in one run; the
// two alternate, each in turn first.  Prints reports per second and MB/s of
// both (from the median times), and the median of the ratios library / raw.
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
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "bench_loopback.h"
#include "bench_trav_peer.h"
#include "peer_codec.h"
#include "peer_obj_reports.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr int kRounds = 5;

size_t reportsIn(const TwkTravBufType *b) {
  size_t reports = 0;
  for (uint32_t at = 0; at + TWK_OBJ_REP_HDR_SIZE <= b->usedBytes; reports++) {
    const auto *rep = reinterpret_cast<const TwkObjRepHdrSType *>(b->body + at);
    at += TWK_OBJ_REP_HDR_SIZE + ((rep->valueBufSize + 7) & ~7u);
  }
  return reports;
}

// The whole traversal through the library (the peer's last reply carries
// status 1); answers the reports received, or 0 on failure.
size_t libraryTraversal(TwkSession *session, TwkTravBufType *b) {
  const OopType root = 0x101;
  TwkClampedTravArgsSType args;
  args.clampSpec = 0x14;
  args.travBuff = b;
  args.level = 0;
  args.retrievalFlags = 0;
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  if (TwkTsFetchTraversal(session, &root, 1, &args, &err) < 0) return 0;
  size_t reports = reportsIn(b);
  for (int replies = 1; replies < kBenchTravReplies; replies++) {
    const int status = TwkTsMoreTraversal(session, b, &err);
    if (status < 0) return 0;
    reports += reportsIn(b);
    if (status == 1) return replies + 1 == kBenchTravReplies ? reports : 0;
  }
  return 0;
}

double rawTraversal(int fd, const std::vector<uint8_t> &first, const std::vector<uint8_t> &next,
                    std::vector<uint8_t> &sink) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kBenchTravReplies; i++) {
    const std::vector<uint8_t> &req = i == 0 ? first : next;
    if (!BenchWriteAll(fd, req.data(), req.size()) ||
        !BenchReadExact(fd, sink.data(), sink.size())) {
      return -1;
    }
  }
  return BenchSecondsSince(t0);
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(2, &port);
  if (listenFd < 0) {
    perror("listen");
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) BenchTravServePeer(listenFd);
  close(listenFd);

  const int libFd = BenchConnectLoopback(port);
  const int rawFd = BenchConnectLoopback(port);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *session = libFd >= 0 ? TsAttachConnectedSession(libFd, 0, 0, &err) : nullptr;
  if (session == nullptr || rawFd < 0) {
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
  std::vector<double> ratios, libTimes, rawTimes;
  int status = 0;
  for (int round = 0; round < kRounds && status == 0; round++) {
    double lib = -1;
    double raw = -1;
    auto runLib = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (libraryTraversal(session, b) == totalReports) lib = BenchSecondsSince(t0);
    };
    if (round % 2 == 0) {
      runLib();
      raw = rawTraversal(rawFd, first, next, sink);
    } else {
      raw = rawTraversal(rawFd, first, next, sink);
      runLib();
    }
    if (lib < 0 || raw < 0) {
      fprintf(stderr, "the %s traversal failed\n", lib < 0 ? "library" : "raw");
      status = 1;
      break;
    }
    libTimes.push_back(lib);
    rawTimes.push_back(raw);
    ratios.push_back(lib / raw);
  }
  if (!ratios.empty()) {
    const double lib = BenchMedian(libTimes);
    const double raw = BenchMedian(rawTimes);
    printf("traversal of %zu reports (%.0f MB), medians of %zu rounds\n", totalReports, totalMb,
           ratios.size());
    printf("  library:    %.0f reports/s, %.1f MB/s\n", double(totalReports) / lib, totalMb / lib);
    printf("  raw socket: %.0f reports/s, %.1f MB/s\n", double(totalReports) / raw, totalMb / raw);
    printf("median ratio library / raw socket: %.3f\n", BenchMedian(ratios));
  }
  TsDetachSession(session, &err);
  close(rawFd);
  waitpid(child, nullptr, 0);
  return status;
}
