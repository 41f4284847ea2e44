#include "support/loopback.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

LoopbackListener::LoopbackListener(int family, bool v6only) {
  fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) {
    int v = v6only ? 1 : 0;
    // For IPv6, v6only decides whether the socket also accepts IPv4-mapped connections.
    setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &v, sizeof v);
  }
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(family, 0, &len);
  if (bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd_, 16) != 0) {
    throw std::runtime_error("bind/listen");
  }
  // Binding port 0 lets the kernel choose; getsockname reads back which port it chose.
  getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&a)->sin_port
                                  : reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

int LoopbackListener::accept() const {
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

struct sockaddr_storage LoopbackAddr(int family, uint16_t port, socklen_t *len) {
  struct sockaddr_storage a;
  memset(&a, 0, sizeof a);
  // Any family other than AF_INET is treated as IPv6.
  if (family == AF_INET) {
    auto *a4 = reinterpret_cast<sockaddr_in *>(&a);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *len = sizeof *a4;
  } else {
    auto *a6 = reinterpret_cast<sockaddr_in6 *>(&a);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    a6->sin6_addr = in6addr_loopback;
    *len = sizeof *a6;
  }
  return a;
}

int LoopbackConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(AF_INET, port, &len);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(AF_INET, 0, &len);
  bind(fd, reinterpret_cast<sockaddr *>(&a), len);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
}

TcpPair::TcpPair() {
  LoopbackListener l;
  client = LoopbackConnect(l.port());
  if (client < 0) throw std::runtime_error("connect");
  // The connect completes against the listen backlog, so accept returns the server end at once;
  // the listener closes when l goes out of scope, leaving both ends open.
  server = l.accept();
}

TcpPair::~TcpPair() {
  if (client >= 0) close(client);
  if (server >= 0) close(server);
}
