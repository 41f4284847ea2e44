/*
 * Runs the benchmarks' responder, a forked process that accepts loopback connections and forks one
 * process for each. Each connection process reads the setup and then sends fixed replies through
 * the BenchIo interface. BenchStartResponderWith puts the responder in a process group of its own,
 * so BenchStopResponder can signal it and every connection process at once. The connect helpers
 * write the setup words and the reply in the order BenchServe reads them.
 */
#include "bench_responder.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_loopback.h"
#include "bench_placement.h"
#include "peer_writer.h"

namespace {

constexpr size_t kReadSize = 4 << 20;

struct PlainIo final : BenchIo {
  int fd;
  explicit PlainIo(int f) : fd(f) {}
  long readSome(void *buf, size_t n) override { return read(fd, buf, n); }
  bool writeAll(const void *buf, size_t n) override {
    return BenchWriteAll(fd, static_cast<const uint8_t *>(buf), n);
  }
};

[[noreturn]] void servePlain(int fd) {
  BenchNoDelay(fd);
  PlainIo io(fd);
  BenchServe(io);
}

// Loops over short reads until all n bytes have arrived; false if the connection ends or fails
// first.
bool readExact(BenchIo &io, void *buf, size_t n) {
  auto *p = static_cast<uint8_t *>(buf);
  while (n > 0) {
    const long r = io.readSome(p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The reply size of an echo connection.
constexpr uint64_t kEcho = ~uint64_t{0};

[[noreturn]] void serveEcho(BenchIo &io, uint64_t requestSize) {
  std::vector<uint8_t> request(requestSize);
  while (readExact(io, request.data(), request.size())) {
    if (!io.writeAll(request.data(), request.size())) break;
  }
  _exit(0);
}

[[noreturn]] void respond(int listenFd, void (*serveConnection)(int fd)) {
  signal(SIGCHLD, SIG_IGN);  // no zombies
  setpgid(0, 0);             // one group: stopped together
  // Ends with the benchmark however it ends, and its connections with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) _exit(0);
    // Each connection is served in a child that also dies with the responder; the parent closes
    // its copy of fd and goes back to accept.
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(listenFd);
      serveConnection(fd);
      _exit(0);
    }
    close(fd);
  }
}

}  // namespace

std::vector<uint8_t> BenchOopReply(uint64_t oop) {
  peer::PeerWriteMode mode;
  mode.swapped = false;
  peer::PeerWriter w(mode);
  w.oop(oop);
  return w.take();
}

void BenchNoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

[[noreturn]] void BenchServe(BenchIo &io) {
  uint64_t sizes[3];
  if (!readExact(io, sizes, sizeof sizes)) _exit(0);
  // The third word is the CPU plus 1, so 0 leaves the process unpinned and 4 pins it to CPU 3.
  if (sizes[2] > 0) BenchPinThread(static_cast<int>(sizes[2] - 1));
  if (sizes[1] == kEcho) serveEcho(io, sizes[0]);
  std::vector<uint8_t> reply(sizes[1]);
  if (!readExact(io, reply.data(), reply.size())) _exit(0);
  std::vector<uint8_t> buf(kReadSize);
  uint64_t have = 0;
  for (;;) {
    const long n = io.readSome(buf.data(), buf.size());
    if (n <= 0) _exit(0);
    have += static_cast<uint64_t>(n);
    // Replies are counted by bytes, not by reads. With a request size of 100, a 250-byte read
    // sends two replies and carries 50 into the next read. A request size of 0 sends nothing.
    while (sizes[0] > 0 && have >= sizes[0]) {
      have -= sizes[0];
      if (!io.writeAll(reply.data(), reply.size())) _exit(0);
    }
  }
}

bool BenchStartResponder(BenchResponder *r) {
  return BenchStartResponderWith(r, servePlain);
}

bool BenchStartResponderWith(BenchResponder *r, void (*serveConnection)(int fd)) {
  // A write to a connection whose peer has closed then fails instead of killing the benchmark with
  // SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const int listenFd = BenchListenLoopback(64, &r->port);
  if (listenFd < 0) return false;
  r->pid = fork();
  if (r->pid == 0) respond(listenFd, serveConnection);
  close(listenFd);
  // This is set in both processes, so the group exists whichever of them runs first.
  setpgid(r->pid, r->pid);
  return r->pid > 0;
}

void BenchStopResponder(BenchResponder *r) {
  if (r->pid <= 0) return;
  // The negative pid signals the whole process group, connection processes included.
  kill(-r->pid, SIGTERM);
  waitpid(r->pid, nullptr, 0);
  r->pid = -1;
}

BenchSetup BenchSetupFor(uint64_t requestSize, uint64_t replySize, int pair) {
  const int cpu = BenchPeerCpu(pair);
  return {{requestSize, replySize, cpu < 0 ? 0 : static_cast<uint64_t>(cpu) + 1}};
}

int BenchConnectResponder(const BenchResponder &r, uint64_t requestSize,
                          const std::vector<uint8_t> &reply, int pair) {
  const int fd = BenchConnectLoopback(r.port, true);
  if (fd < 0) return -1;
  // The setup words go out in native byte order, the same order in which BenchServe reads them
  // into its array.
  const BenchSetup setup = BenchSetupFor(requestSize, reply.size(), pair);
  if (!BenchWriteAll(fd, reinterpret_cast<const uint8_t *>(setup.words), sizeof setup.words) ||
      !BenchWriteAll(fd, reply.data(), reply.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

int BenchConnectEcho(const BenchResponder &r, uint64_t requestSize) {
  const int fd = BenchConnectLoopback(r.port, true);
  if (fd < 0) return -1;
  const BenchSetup setup = BenchSetupFor(requestSize, kEcho);
  if (!BenchWriteAll(fd, reinterpret_cast<const uint8_t *>(setup.words), sizeof setup.words)) {
    close(fd);
    return -1;
  }
  return fd;
}
