// The socket layer (SocketWrite, SocketRead) against plain send and read of
// the same bytes, with the same calls in the same pattern, against the shared
// responder (a process of its own that records nothing), alternated and
// repeated in one run.  The ratio raw / library is the cost of the layer.
//
// Usage: socket_bench [runs]   (default 7)
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_responder.h"
#include "socket.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;
constexpr size_t kRequest = 4;

// Writes all n bytes with the layer or with send(); reads exactly n bytes
// with the layer or with read().
bool writeAll(bool layer, int fd, const uint8_t *p, size_t n) {
  HostError err;
  while (n > 0) {
    HostErrorClear(&err);
    const int64_t w =
        layer ? SocketWrite(fd, p, static_cast<int64_t>(n), &err) : send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool readAll(bool layer, int fd, uint8_t *p, size_t n) {
  HostError err;
  while (n > 0) {
    HostErrorClear(&err);
    const int64_t r = layer ? SocketRead(fd, 0, p, static_cast<int64_t>(n), &err) : read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A side that sends `data` and reads the one-byte answer.
BenchSide sender(bool layer, int fd, const std::vector<uint8_t> &data, bool *ok) {
  return {[layer, fd, &data, ok] {
            uint8_t r = 0;
            *ok = *ok && writeAll(layer, fd, data.data(), data.size()) &&
                  readAll(layer, fd, &r, 1) && r == 'k';
          },
          [ok] { return *ok; }};
}

// A side that asks for `data` and reads it into `got`.
BenchSide receiver(bool layer, int fd, const std::vector<uint8_t> &data, std::vector<uint8_t> *got,
                   bool *ok) {
  return {[layer, fd, got, ok] {
            const uint8_t ask[kRequest] = {'g', 'i', 'v', 'e'};
            *ok = *ok && writeAll(layer, fd, ask, kRequest) &&
                  readAll(layer, fd, got->data(), got->size());
          },
          [&data, got, ok] { return *ok && *got == data; }};
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 7);
  BenchResponder responder;
  if (!BenchStartResponder(&responder)) {
    perror("listen");
    return 1;
  }
  std::vector<BenchRow> rows;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!BenchPlace(p)) continue;
    for (const size_t n : {kMB, 16 * kMB}) {
      const std::vector<uint8_t> data = BenchTextLike(n);
      const std::vector<uint8_t> answer = {'k'};
      const int reps = n == kMB ? 20 : 2;
      // Both sides on the same connection, each direction: the same
      // responder process and socket buffers.
      const int send = BenchConnectResponder(responder, n, answer);
      const int receive = BenchConnectResponder(responder, kRequest, data);
      const int fds[4] = {send, send, receive, receive};
      for (const int fd : fds) {
        if (fd < 0) {
          fprintf(stderr, "no connection to the responder\n");
          BenchStopResponder(&responder);
          return 1;
        }
      }
      bool ok[4] = {true, true, true, true};
      std::vector<uint8_t> libGot(n), rawGot(n);
      const std::string size = std::to_string(n / kMB) + " MB [" + p.name + "]";
      rows.push_back(BenchMeasure("send " + size, runs, reps, sender(true, fds[0], data, &ok[0]),
                                  sender(false, fds[1], data, &ok[1])));
      rows.push_back(BenchMeasure("receive " + size, runs, reps,
                                  receiver(true, fds[2], data, &libGot, &ok[2]),
                                  receiver(false, fds[3], data, &rawGot, &ok[3])));
      close(send);
      close(receive);
    }
  }
  BenchStopResponder(&responder);
  printf("socket layer: SocketWrite/SocketRead against send/read of the same bytes\n");
  return BenchPrintTable(rows, runs) ? 0 : 1;
}
