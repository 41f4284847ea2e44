/*
 * Loopback TCP plumbing and two small helpers for the benchmarks that fork their own peer.
 * BenchListenLoopback binds to port 0 so the kernel picks a free port, and BenchConnectLoopback
 * reaches it. BenchWriteAll and BenchReadExact loop until every byte has moved.
 */
#include "bench_loopback.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

int BenchListenLoopback(int backlog, uint16_t *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // getsockname rewrites `a` with the port the kernel chose, which is why *port is read from `a`
  // only after this call.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(fd, backlog) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

int BenchConnectLoopback(uint16_t port, bool noDelay) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (noDelay) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

bool BenchWriteAll(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    // A return of 0 or -1 ends with false; without this check a zero-byte send would loop forever.
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool BenchReadExact(int fd, uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

double BenchSecondsSince(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double BenchMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // For an even count this takes the upper of the two middle values: 4 sorted values give v[2]. An
  // empty vector indexes out of range.
  return v[v.size() / 2];
}

std::set<int> BenchConnectedSockets() {
  std::set<int> out;
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr) return out;
  while (dirent *e = readdir(d)) {
    const int fd = atoi(e->d_name);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Skips "." and "..", and the descriptor of the open directory itself.
    if (e->d_name[0] == '.' || fd == dirfd(d)) continue;
    // getpeername succeeds only on connected sockets, and only IPv4 peers are kept, so listeners
    // and other files drop out.
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0 && a.sin_family == AF_INET) {
      out.insert(fd);
    }
  }
  closedir(d);
  return out;
}
