// The traversal benchmarks' peer.
#include "bench_trav_peer.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <span>

#include "bench_loopback.h"
#include "bench_peer_loop.h"
#include "peer_codec.h"
#include "peer_obj_reports.h"

namespace {

// Each report takes 40 header bytes plus 8 per oop: 40 + 8 * 32 = 296 bytes of the buffer.
constexpr int kOopsPerReport = 32;

}  // namespace

std::vector<uint8_t> BenchTravReportsBody(size_t *count) {
  std::vector<peer::PeerObjReport> reports;
  size_t used = 0;
  const size_t each = 40 + 8 * kOopsPerReport;
  // Adds reports while one more still fits: 1048576 / 296 gives 3542 reports, using 1048432 bytes.
  for (uint64_t id = 1; used + each <= kBenchTravBufferBytes; id++) {
    peer::PeerObjReport r;
    // Gives each report a distinct id: 257, 513, 769 and so on.
    r.objId = id * 256 + 1;
    r.objClass = 66817;
    // The oop count goes into bits 24 and up, so 32 gives 0x20000000.
    r.idxSizeBits = uint64_t(kOopsPerReport) << 24;
    r.value = peer::PeerOopsValue(std::vector<uint64_t>(kOopsPerReport, 0x12));
    reports.push_back(r);
    used += each;
  }
  *count = reports.size();
  return peer::PeerEncodeReports(reports, false);
}

std::vector<uint8_t> BenchTravReply(const std::vector<uint8_t> &body, uint32_t status) {
  peer::PeerWriter w;
  w.travBuf(std::span<const uint8_t>(body), status, false);
  return w.take();
}

[[noreturn]] void BenchTravServePeer(int listenFd) {
  size_t count = 0;
  // The body and both replies are built once, before any connection, so each answer is only a
  // write of prepared bytes.
  const std::vector<uint8_t> body = BenchTravReportsBody(&count);
  const std::vector<uint8_t> more = BenchTravReply(body, 0);
  const std::vector<uint8_t> last = BenchTravReply(body, 1);
  struct Request {
    int code = -1;
    int items = 0;
    int served = 0;
  };
  // One state per connection; conn indexes it, and the peer serves two connections.
  std::vector<Request> requests(2);
  BenchServeEvents(
      listenFd, requests.size(), false, [&](size_t conn, int fd, const peer::PeerEvent &ev) {
        Request &c = requests[conn];
        if (ev.kind == peer::PeerEventKind::command) {
          c.code = ev.code;
          c.items = 0;
          // A 119 starts a new traversal, so the count of replies served starts again; a 38
          // continues the current one, and any other code ends the peer with status 2.
          if (c.code == 119) c.served = 0;
          if (c.code != 119 && c.code != 38) _exit(2);
        } else if (ev.kind == peer::PeerEventKind::item && c.code >= 0) {
          // A 119 is answered after its fifth item and a 38 after its first; once answered, the
          // code is -1, so further items are ignored until the next command.
          if (++c.items == (c.code == 119 ? 5 : 1)) {
            // The kBenchTravReplies-th reply of a traversal is the last: with 100, the 119 and the
            // first 98 continuations get more, and the 99th continuation gets last.
            const std::vector<uint8_t> &r = ++c.served == kBenchTravReplies ? last : more;
            if (!BenchWriteAll(fd, r.data(), r.size())) _exit(3);
            c.code = -1;
          }
        }
      });
}

TwkTravBufType *BenchTravBuffer(std::vector<uint64_t> &words) {
  // (1048576 + 8) / 8 + 1 = 131074 zeroed words; uint64_t storage keeps the buffer 8-byte aligned,
  // and words must outlive the returned pointer.
  words.assign((kBenchTravBufferBytes + 8) / 8 + 1, 0);
  auto *b = reinterpret_cast<TwkTravBufType *>(words.data());
  b->allocatedBytes = kBenchTravBufferBytes;
  return b;
}

size_t BenchTravReportsIn(const TwkTravBufType *b) {
  size_t reports = 0;
  // Each value is padded to a multiple of 8, so a valueBufSize of 13 advances by the header plus
  // 16; the walk stops when no whole header remains within usedBytes.
  for (uint32_t at = 0; at + TWK_OBJ_REP_HDR_SIZE <= b->usedBytes; reports++) {
    const auto *rep = reinterpret_cast<const TwkObjRepHdrSType *>(b->body + at);
    at += TWK_OBJ_REP_HDR_SIZE + ((rep->valueBufSize + 7) & ~7u);
  }
  return reports;
}

namespace {

// The bytes of the traversal of root 0x101 (119) and of a continuation (38),
// as the library sends them.
std::vector<uint8_t> firstRequest() {
  peer::PeerWriter w;
  w.command(1, 119);
  w.oop(0x14);
  w.int32(0);
  w.uint32(kBenchTravBufferBytes);
  w.int32(0);
  w.oopArray(std::vector<uint64_t>{0x101});
  return w.take();
}

std::vector<uint8_t> nextRequest() {
  peer::PeerWriter w;
  w.command(1, 38);
  w.uint32(kBenchTravBufferBytes);
  return w.take();
}

// The whole traversal over the raw socket fd: each request written and its
// reply (of sink's size) read.  Answers the wall seconds, or -1 when the
// connection failed.
double rawTraversal(int fd, std::vector<uint8_t> &sink) {
  // Built once per process and reused by every round.
  static const std::vector<uint8_t> first = firstRequest();
  static const std::vector<uint8_t> next = nextRequest();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kBenchTravReplies; i++) {
    if (!BenchRoundTrip(fd, i == 0 ? first : next, sink)) return -1;
  }
  return BenchSecondsSince(t0);
}

}  // namespace

int BenchTravRounds(int rounds, const std::function<size_t()> &library, int rawFd) {
  size_t perReply = 0;
  const std::vector<uint8_t> body = BenchTravReportsBody(&perReply);
  // For example, 3542 reports per reply times 100 replies gives 354200.
  const size_t totalReports = perReply * kBenchTravReplies;
  const double totalMb = double(body.size()) * kBenchTravReplies / (1 << 20);
  // Sized to one reply, so each raw round trip reads exactly one reply's bytes.
  std::vector<uint8_t> sink(BenchTravReply(body, 0).size());
  std::vector<double> ratios, libTimes, rawTimes;
  int status = 0;
  for (int round = 0; round < rounds && status == 0; round++) {
    double lib = -1;
    double raw = -1;
    const auto runLib = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      // lib stays -1 when the library counts a different number of reports, and the round fails.
      if (library() == totalReports) lib = BenchSecondsSince(t0);
    };
    // Alternating which side goes first spreads any effect of order over both sides.
    if (round % 2 == 0) {
      runLib();
      raw = rawTraversal(rawFd, sink);
    } else {
      raw = rawTraversal(rawFd, sink);
      runLib();
    }
    // Stops all rounds; the medians then come from the rounds that completed before it.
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
  return status;
}
