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
#include "peer_codec.h"
#include "peer_obj_reports.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr uint32_t kBufferBytes = 1 << 20;
constexpr int kRepliesPerTraversal = 100;  // 100 x ~1 MB of reports
constexpr int kOopsPerReport = 32;
constexpr int kRounds = 5;

std::vector<uint8_t> reportsBody(size_t *count) {
  std::vector<peer::PeerObjReport> reports;
  size_t used = 0;
  const size_t each = 40 + 8 * kOopsPerReport;
  for (uint64_t id = 1; used + each <= kBufferBytes; id++) {
    peer::PeerObjReport r;
    r.objId = id * 256 + 1;
    r.objClass = 66817;
    r.idxSizeBits = uint64_t(kOopsPerReport) << 24;
    r.value = peer::PeerOopsValue(std::vector<uint64_t>(kOopsPerReport, 0x12));
    reports.push_back(r);
    used += each;
  }
  *count = reports.size();
  return peer::PeerEncodeReports(reports, false);
}

std::vector<uint8_t> travReply(const std::vector<uint8_t> &body, uint32_t status) {
  peer::PeerWriter w;
  w.travBuf(std::span<const uint8_t>(body), status, false);
  return w.take();
}

// The peer's process: answers 119 (5 items) and 38 (1 item) on both
// connections until both close.
[[noreturn]] void servePeer(int listenFd) {
  size_t count = 0;
  const std::vector<uint8_t> body = reportsBody(&count);
  const std::vector<uint8_t> more = travReply(body, 0);
  const std::vector<uint8_t> last = travReply(body, 1);
  struct Conn {
    int fd;
    peer::PeerReader reader{peer::PeerDecodeMode{}};
    int code = -1;
    int items = 0;
    int served = 0;
  };
  std::vector<Conn> conns(2);
  for (Conn &c : conns) c.fd = accept(listenFd, nullptr, nullptr);
  std::vector<uint8_t> buf(1 << 16);
  size_t open = conns.size();
  while (open > 0) {
    std::vector<pollfd> fds;
    for (Conn &c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) _exit(1);
    for (size_t i = 0; i < conns.size(); i++) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || conns[i].fd < 0) continue;
      Conn &c = conns[i];
      const ssize_t n = read(c.fd, buf.data(), buf.size());
      if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        open--;
        continue;
      }
      c.reader.feed(buf.data(), size_t(n));
      peer::PeerEvent ev;
      while (c.reader.next(ev) == peer::PeerStatus::ok) {
        c.reader.takePackets();
        if (ev.kind == peer::PeerEventKind::command) {
          c.code = ev.code;
          c.items = 0;
          if (c.code == 119) c.served = 0;
          if (c.code != 119 && c.code != 38) _exit(2);
        } else if (ev.kind == peer::PeerEventKind::item && c.code >= 0) {
          if (++c.items == (c.code == 119 ? 5 : 1)) {
            const std::vector<uint8_t> &r = ++c.served == kRepliesPerTraversal ? last : more;
            if (!BenchWriteAll(c.fd, r.data(), r.size())) _exit(3);
            c.code = -1;
          }
        }
      }
    }
  }
  _exit(0);
}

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
  for (int replies = 1; replies < kRepliesPerTraversal; replies++) {
    const int status = TwkTsMoreTraversal(session, b, &err);
    if (status < 0) return 0;
    reports += reportsIn(b);
    if (status == 1) return replies + 1 == kRepliesPerTraversal ? reports : 0;
  }
  return 0;
}

double rawTraversal(int fd, const std::vector<uint8_t> &first, const std::vector<uint8_t> &next,
                    std::vector<uint8_t> &sink) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepliesPerTraversal; i++) {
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
  if (child == 0) servePeer(listenFd);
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
  const std::vector<uint8_t> body = reportsBody(&perReply);
  const size_t replyLength = travReply(body, 0).size();
  const size_t totalReports = perReply * kRepliesPerTraversal;
  const double totalMb = double(body.size()) * kRepliesPerTraversal / (1 << 20);
  peer::PeerWriter w;
  w.command(1, 119);
  w.oop(0x14);
  w.int32(0);
  w.uint32(kBufferBytes);
  w.int32(0);
  w.oopArray(std::vector<uint64_t>{0x101});
  const std::vector<uint8_t> first = w.take();
  w.command(1, 38);
  w.uint32(kBufferBytes);
  const std::vector<uint8_t> next = w.take();

  std::vector<uint64_t> words((kBufferBytes + 8) / 8 + 1);
  auto *b = reinterpret_cast<TwkTravBufType *>(words.data());
  b->allocatedBytes = kBufferBytes;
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
