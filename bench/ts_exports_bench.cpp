// Throughput of TwkTsFetchBytes and TwkTsStoreBytes from 1 KB to 64 MB
// against a raw socket moving the same requests and replies to the same
// peer.  The peer runs in its own process (one per size), frames each
// command with the stand-in's reader and answers a fixed reply, recording
// nothing.  Library and raw runs alternate, several times; the median of the
// ratios library / raw is printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "peer_reader.h"
#include "bench_loopback.h"
#include "peer_writer.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr uint8_t kFetchBytes = 16;
constexpr uint8_t kStoreBytes = 118;
constexpr int kRepeats = 5;
constexpr uint64_t kObj = 0x123401;

std::vector<uint8_t> fetchReply(size_t size) {
  peer::PeerWriter w;
  w.byteArray(std::vector<uint8_t>(size, 'x'));
  return w.take();
}

std::vector<uint8_t> storeReply() {
  peer::PeerWriter w;
  w.result();
  return w.take();
}

// The peer process: frames commands and answers each whole one (3 items for
// a fetch, 4 for a store) with the reply of its kind.
[[noreturn]] void servePeer(int listenFd, size_t size) {
  const std::vector<uint8_t> fetch = fetchReply(size);
  const std::vector<uint8_t> store = storeReply();
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd, &fetch, &store] {
      peer::PeerReader reader(peer::PeerDecodeMode{});
      std::vector<uint8_t> buf(1 << 16);
      uint8_t code = 0;
      size_t items = 0;
      for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        reader.feed(buf.data(), static_cast<size_t>(n));
        peer::PeerEvent e;
        while (reader.next(e) == peer::PeerStatus::ok) {
          if (e.kind == peer::PeerEventKind::command) {
            code = e.code;
            items = 0;
            continue;
          }
          if (e.kind != peer::PeerEventKind::item) continue;
          items++;
          const std::vector<uint8_t> *reply = nullptr;
          if (code == kFetchBytes && items == 3) reply = &fetch;
          if (code == kStoreBytes && items == 4) reply = &store;
          if (reply != nullptr && !BenchWriteAll(fd, reply->data(), reply->size())) break;
        }
        reader.takePackets();
      }
      close(fd);
    }).detach();
  }
}

template <class Work>
double timed(Work work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same command the library sends, made by the stand-in's writer.
std::vector<uint8_t> rawRequest(bool store, const std::vector<uint8_t> &bytes) {
  peer::PeerWriter w;
  w.command(1, store ? kStoreBytes : kFetchBytes);
  if (store) {
    w.oop(74753);
    w.oop(kObj);
    w.i64(1);
    w.byteArray(bytes);
  } else {
    w.oop(kObj);
    w.i64(1);
    w.i64(static_cast<int64_t>(bytes.size()));
  }
  return w.take();
}

int failures = 0;

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  printf("%-6s %10s %12s %12s %8s\n", "call", "bytes", "lib MB/s", "raw MB/s", "lib/raw");
  for (size_t size = 1024; size <= (size_t{64} << 20); size *= 4) {
    uint16_t port = 0;
    const int listenFd = BenchListenLoopback(8, &port);
    if (listenFd < 0) {
      perror("listen");
      return 1;
    }
    const pid_t child = fork();
    if (child == 0) servePeer(listenFd, size);
    close(listenFd);
    TwkErrorSType err{};
    TwkSession *s = TsAttachConnectedSession(BenchConnectLoopback(port, true), 0, 0, &err);
    const int raw = BenchConnectLoopback(port, true);
    if (s == nullptr || raw < 0) {
      fprintf(stderr, "no session or connection: %d %s\n", err.number, err.message);
      kill(child, SIGKILL);
      return 1;
    }
    // Enough calls per run that a run lasts a while at every size.
    const int calls = static_cast<int>(std::max<size_t>(4, (size_t{256} << 20) / size / 4));
    std::vector<uint8_t> data(size, 'y');
    const std::vector<uint8_t> fetchIn = rawRequest(false, data);
    const std::vector<uint8_t> storeIn = rawRequest(true, data);
    const size_t fetchOut = fetchReply(size).size();
    const size_t storeOut = storeReply().size();
    // The raw client reads whole replies, chunk headers included.
    std::vector<uint8_t> in(std::max(fetchOut, size));
    for (bool store : {false, true}) {
      std::vector<double> ratios;
      double libRate = 0, rawRate = 0;
      for (int r = 0; r < kRepeats; r++) {
        const double lib = timed([&] {
          for (int k = 0; k < calls; k++) {
            TwkErrorSType e{};
            const bool ok = store
                                ? TwkTsStoreBytes(s, kObj, 1, data.data(),
                                                  static_cast<int64_t>(size), 74753, &e) == 1
                                : TwkTsFetchBytes(s, kObj, 1, in.data(), static_cast<int64_t>(size),
                                                  &e) == static_cast<int64_t>(size);
            if (!ok) failures++;
          }
        });
        const double rawTime = timed([&] {
          const std::vector<uint8_t> &req = store ? storeIn : fetchIn;
          const size_t out = store ? storeOut : fetchOut;
          for (int k = 0; k < calls; k++) {
            if (!BenchWriteAll(raw, req.data(), req.size()) ||
                !BenchReadExact(raw, in.data(), out)) {
              failures++;
              return;
            }
          }
        });
        libRate = double(size) * calls / lib / 1e6;
        rawRate = double(size) * calls / rawTime / 1e6;
        ratios.push_back(lib / rawTime);
      }
      printf("%-6s %10zu %12.1f %12.1f %8.2f\n", store ? "store" : "fetch", size, libRate, rawRate,
             BenchMedian(ratios));
    }
    TsDetachSession(s, &err);
    close(raw);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (failures != 0) {
    fprintf(stderr, "%d calls failed\n", failures);
    return 1;
  }
  return 0;
}
