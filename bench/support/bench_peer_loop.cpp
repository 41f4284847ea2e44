// The forked reader-loop peer of the benchmarks.
#include "bench_peer_loop.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "bench_loopback.h"
#include "bench_placement.h"
#include "bench_responder.h"

// The listening socket is made before the fork so the child inherits it, and the parent's connects
// below can complete before the child calls accept.
pid_t BenchForkPeer(void (*serve)(int listenFd), bool noDelay, int *libFd, int *rawFd) {
  *libFd = -1;
  *rawFd = -1;
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(2, &port);
  if (listenFd < 0) return -1;
  const pid_t child = fork();
  // The child pins itself to pair 0's peer CPU; serve never returns, so the child never reaches
  // the code after this block.
  if (child == 0) {
    BenchPinThread(BenchPeerCpu());
    serve(listenFd);
  }
  close(listenFd);
  if (child < 0) return -1;
  *libFd = BenchConnectLoopback(port, noDelay);
  *rawFd = BenchConnectLoopback(port, noDelay);
  // The library's connection is closed here, and the raw one by BenchEndPeer, so no socket is left
  // open on failure.
  if (*libFd < 0 || *rawFd < 0) {
    if (*libFd >= 0) close(*libFd);
    *libFd = -1;
    // The peer may be waiting for a connection that never comes, so ok is false and BenchEndPeer
    // kills it before reaping it.
    BenchEndPeer(child, *rawFd, false);
    *rawFd = -1;
    return -1;
  }
  return child;
}

void BenchEndPeer(pid_t peer, int rawFd, bool ok) {
  if (rawFd >= 0) close(rawFd);
  if (peer <= 0) return;
  if (!ok) kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

[[noreturn]] void BenchServeEvents(int listenFd, size_t connections, bool noDelay,
                                   const BenchPeerHandler &handle) {
  struct Conn {
    int fd;
    peer::PeerReader reader{peer::PeerDecodeMode{}};
  };
  std::vector<Conn> conns(connections);
  for (Conn &c : conns) {
    c.fd = accept(listenFd, nullptr, nullptr);
    // A connection never made would keep the loop below waiting for ever.
    if (c.fd < 0) _exit(1);
    if (noDelay) BenchNoDelay(c.fd);
  }
  std::vector<uint8_t> buf(1 << 20);
  size_t open = conns.size();
  while (open > 0) {
    // The poll set is rebuilt each pass, and its indexes match conns; a closed connection keeps fd
    // -1, which poll skips.
    std::vector<pollfd> fds;
    for (Conn &c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) _exit(1);
    for (size_t i = 0; i < conns.size(); i++) {
      // POLLHUP counts too, so a peer that closed is read, gets 0 or less, and is dropped from the
      // open count that ends the loop.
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
      // Bytes of one read may complete several events or none; the rest stays in the reader for
      // the next read.
      while (c.reader.next(ev) == peer::PeerStatus::ok) {
        c.reader.takePackets();  // nothing is kept
        handle(i, c.fd, ev);
      }
    }
  }
  _exit(0);
}

bool BenchRoundTrip(int fd, const std::vector<uint8_t> &request, std::vector<uint8_t> &sink) {
  return BenchWriteAll(fd, request.data(), request.size()) &&
         BenchReadExact(fd, sink.data(), sink.size());
}
