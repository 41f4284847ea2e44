// A loopback TCP connection for fuzz targets whose readers take their bytes
// from a real socket: the target's bytes are written into the far end,
// which is then shut for writing, so that a reader that wants more than
// they hold meets the end of the connection, never a wait.  What the client
// sends stays unread in the far end (inputs are small).
#ifndef TW_FUZZ_FUZZ_LOOPBACK_H
#define TW_FUZZ_FUZZ_LOOPBACK_H

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace fuzz_loopback {

// The listening socket, made once on 127.0.0.1 with a port of the kernel's
// choice.
inline int listener(sockaddr_in *addr) {
  static sockaddr_in bound{};
  static int fd = [] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) std::abort();
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof bound;
    if (bind(s, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
      std::abort();
    }
    return s;
  }();
  *addr = bound;
  return fd;
}

// A connected pair: client is the reader's end (its owner closes it), far
// holds the bytes and is closed by the destructor.
struct Pair {
  int client = -1;
  int far = -1;

  Pair(const uint8_t *data, size_t size) {
    sockaddr_in addr;
    const int l = listener(&addr);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      std::abort();
    }
    far = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (far < 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = send(far, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    shutdown(far, SHUT_WR);
  }
  ~Pair() { close(far); }
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
};

}  // namespace fuzz_loopback

#endif
