// Loopback listeners and connected pairs for the socket tests.
#ifndef TW_TESTS_NET_LOOPBACK_H
#define TW_TESTS_NET_LOOPBACK_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

// A listening TCP socket on 127.0.0.1 or ::1 with a port chosen by the kernel.
class LoopbackListener {
 public:
  explicit LoopbackListener(int family = AF_INET, bool v6only = false);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener &) = delete;
  LoopbackListener &operator=(const LoopbackListener &) = delete;

  uint16_t port() const { return port_; }  // host order
  int fd() const { return fd_; }
  // Accepts one connection (blocking); answers its descriptor.
  int accept() const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct sockaddr_storage LoopbackAddr(int family, uint16_t port, socklen_t *len);

// A blocking, close-on-exec TCP socket connected to port on 127.0.0.1, or -1
// when nothing listens there.
int LoopbackConnect(uint16_t port);

// A port on 127.0.0.1 with no listener (bound, then closed).
uint16_t UnusedLoopbackPort();

// A connected TCP pair over IPv4 loopback: client and server descriptors.
struct TcpPair {
  int client = -1;
  int server = -1;
  TcpPair();
  ~TcpPair();
  TcpPair(const TcpPair &) = delete;
  TcpPair &operator=(const TcpPair &) = delete;
};

#endif
