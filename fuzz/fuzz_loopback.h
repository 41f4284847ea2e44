// A loopback TCP connection for fuzz targets whose readers take their bytes
// from a real socket: the target's bytes are written into the far end,
// which is then shut for writing, so that a reader that wants more than
// they hold meets the end of the connection, never a wait.  What the client
// sends stays unread in the far end (inputs are small).
#ifndef TW_FUZZ_FUZZ_LOOPBACK_H
#define TW_FUZZ_FUZZ_LOOPBACK_H

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_loopback {

// A set-up step that failed ends the run, saying which and why.
[[noreturn]] inline void fail(const char *step) {
  fprintf(stderr, "fuzz_loopback: %s failed: %s\n", step, strerror(errno));
  std::abort();
}

// The listening socket, made once on 127.0.0.1 with a port of the kernel's
// choice.
inline int listener(sockaddr_in *addr) {
  static sockaddr_in bound{};
  static int fd = [] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) fail("socket");
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof bound;
    if (bind(s, reinterpret_cast<sockaddr *>(&bound), sizeof bound) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&bound), &len) != 0) {
      fail("listening socket");
    }
    return s;
  }();
  *addr = bound;
  return fd;
}

// A connected pair: client is the reader's end (its owner closes it), far
// holds the bytes and is closed by the destructor.
//
// libFuzzer's time-out is a SIGALRM every few seconds from a handler
// installed without SA_RESTART: a connect, accept or send it lands in fails
// with EINTR (a connect then goes on without us).  The alarm is held back
// while the pair is made and delivered after.
struct Pair {
  int client = -1;
  int far = -1;

  Pair(const uint8_t *data, size_t size) {
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    sockaddr_in addr;
    const int l = listener(&addr);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) fail("socket");
    if (connect(client, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) fail("connect");
    far = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (far < 0) fail("accept");
    size_t done = 0;
    while (done < size) {
      const ssize_t n = send(far, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) fail("send");
      done += static_cast<size_t>(n);
    }
    shutdown(far, SHUT_WR);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~Pair() { close(far); }
  Pair(const Pair &) = delete;
  Pair &operator=(const Pair &) = delete;
};

}  // namespace fuzz_loopback

#endif
