// The traversal benchmarks' peer.
#include "bench_trav_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <span>

#include "bench_loopback.h"
#include "peer_codec.h"
#include "peer_obj_reports.h"

namespace {

constexpr int kOopsPerReport = 32;

}  // namespace

std::vector<uint8_t> BenchTravReportsBody(size_t *count) {
  std::vector<peer::PeerObjReport> reports;
  size_t used = 0;
  const size_t each = 40 + 8 * kOopsPerReport;
  for (uint64_t id = 1; used + each <= kBenchTravBufferBytes; id++) {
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

std::vector<uint8_t> BenchTravReply(const std::vector<uint8_t> &body, uint32_t status) {
  peer::PeerWriter w;
  w.travBuf(std::span<const uint8_t>(body), status, false);
  return w.take();
}

[[noreturn]] void BenchTravServePeer(int listenFd) {
  size_t count = 0;
  const std::vector<uint8_t> body = BenchTravReportsBody(&count);
  const std::vector<uint8_t> more = BenchTravReply(body, 0);
  const std::vector<uint8_t> last = BenchTravReply(body, 1);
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
            const std::vector<uint8_t> &r = ++c.served == kBenchTravReplies ? last : more;
            if (!BenchWriteAll(c.fd, r.data(), r.size())) _exit(3);
            c.code = -1;
          }
        }
      }
    }
  }
  _exit(0);
}
