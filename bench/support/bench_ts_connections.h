// What the thread-safe library's threaded benchmarks share: n sessions of
// the library and n raw sockets, each connected to the responder for the
// same requests and replies, one of each per thread.
#ifndef TW_BENCH_TS_CONNECTIONS_H
#define TW_BENCH_TS_CONNECTIONS_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_responder.h"
#include "ts_session.h"

struct BenchTsConnections {
  std::vector<TwkSession *> sessions;
  std::vector<int> fds;

  BenchTsConnections() = default;
  BenchTsConnections(const BenchTsConnections &) = delete;
  BenchTsConnections &operator=(const BenchTsConnections &) = delete;
  // The sessions detached and the sockets closed.
  ~BenchTsConnections() {
    for (TwkSession *s : sessions) {
      TwkErrorSType err{};
      TsDetachSession(s, &err);
    }
    for (int fd : fds) close(fd);
  }

  // Connects n of each for requests of requestSize bytes answered by reply,
  // the responders of pair i of the current placement serving the i-th;
  // false, with a line on standard error, when one could not be made.
  bool open(const BenchResponder &responder, int n, uint64_t requestSize,
            const std::vector<uint8_t> &reply) {
    for (int i = 0; i < n; i++) {
      TwkErrorSType err{};
      const int libFd = BenchConnectResponder(responder, requestSize, reply, i);
      TwkSession *s = libFd >= 0 ? TsAttachConnectedSession(libFd, 0, 0, &err) : nullptr;
      if (s != nullptr) sessions.push_back(s);
      const int rawFd = BenchConnectResponder(responder, requestSize, reply, i);
      if (rawFd >= 0) fds.push_back(rawFd);
      if (s == nullptr || rawFd < 0) {
        fprintf(stderr, "no session or connection: %d %s\n", err.number, err.message);
        return false;
      }
    }
    return true;
  }
};

#endif
