// The transport against a raw socket moving the same bytes to the same
// responder, side by side in one run:
//
// - the responder is a process of its own (forked before anything else
//   runs), with TCP_NODELAY, that only counts what arrives and answers a
//   prepared reply for every complete request; it records nothing;
// - time is wall time; the library and the raw runs alternate, each repeated,
//   and the table gives the median time per operation of each, their spread
//   ((max - min) / median) and the ratio raw / library (1.0: as fast as raw);
// - the data is text-like (words), so that compression does what it does on
//   real text, not on a pattern;
// - raw replies are checked against what the responder was told to send, and
//   the library's results against the data, outside the timed part.
//
// Usage: transport_bench [runs [name]]   (default 7 runs of each side; name:
// small, send1, receive1, send100, receive100 or compressed, default all)
#include <arpa/inet.h>
#include <lz4.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer_writer.h"
#include "plx_compress.h"
#include "plx_exception.h"
#include "plx_transport.h"

namespace {

constexpr uint8_t kCode = 90;
constexpr size_t kMB = size_t{1} << 20;

// ---- I/O helpers ----

bool readFull(int fd, void *buf, size_t n) {
  auto *p = static_cast<uint8_t *>(buf);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeFull(int fd, const void *buf, size_t n) {
  auto *p = static_cast<const uint8_t *>(buf);
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void noDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// ---- The responder (its own process) ----

// Each connection starts with a setup: the request size (8 bytes), the reply
// size (8 bytes) and the reply.  Then, for every request-size bytes that
// arrive, the reply goes back.  Nothing is kept of what arrives.
[[noreturn]] void serve(int fd) {
  noDelay(fd);
  uint64_t sizes[2];
  if (!readFull(fd, sizes, sizeof sizes)) _exit(0);
  std::vector<uint8_t> reply(sizes[1]);
  if (!readFull(fd, reply.data(), reply.size())) _exit(0);
  std::vector<uint8_t> buf(4 * kMB);
  uint64_t have = 0;
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) _exit(0);
    have += static_cast<uint64_t>(n);
    while (have >= sizes[0]) {
      have -= sizes[0];
      if (!writeFull(fd, reply.data(), reply.size())) _exit(0);
    }
  }
}

// Each connection is served by a process of its own, so that the library's
// and the raw connections are open side by side.
[[noreturn]] void respond(int listenFd) {
  signal(SIGCHLD, SIG_IGN);  // no zombies
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) _exit(0);
    if (fork() == 0) {
      close(listenFd);
      serve(fd);
    }
    close(fd);
  }
}

uint16_t gPort = 0;

int connectResponder(uint64_t requestSize, const std::vector<uint8_t> &reply) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(gPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("connect");
  }
  noDelay(fd);
  const uint64_t sizes[2] = {requestSize, reply.size()};
  if (!writeFull(fd, sizes, sizeof sizes) || !writeFull(fd, reply.data(), reply.size())) {
    throw std::runtime_error("setup");
  }
  return fd;
}

// ---- The library side ----

class BenchPolicy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override { HostMutexEnter(&s->lock); }
  void unlock(PlxSession *s) override { HostMutexLeave(&s->lock); }
  bool tryLock(PlxSession *s) override { return HostMutexTryEnter(&s->lock); }
  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override {
    if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
    throw PlxException(number, text, extra);
  }
  TwkErrorSType *sessionErrorRecord(PlxSession *) override { return &record; }
  void signalSessionError(PlxSession *s, TwkErrorSType *err) override {
    raise(s, err->number, err->message, nullptr);
  }
  TwkErrorSType record{};
};

struct Transport {
  BenchPolicy policy;
  PlxSession *s = nullptr;
  explicit Transport(int fd, bool compression = false) {
    s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    if (PlxInitSession(s, 1, &policy) != 1) throw std::runtime_error("PlxInitSession");
    s->netConnection.socket = fd;
    s->swapMode = 0;
    s->loggedIn = 1;
    s->fullCompressionEnabled = compression ? 1 : 0;
  }
  ~Transport() { PlxFreeSession(&s); }
};

// ---- Data ----

// Words drawn from a small vocabulary with a fixed generator: text that LZ4
// shrinks about as much as prose.
std::vector<uint8_t> textLike(size_t n) {
  static const char *const words[] = {
      "the",    "object", "session",  "commit", "transaction", "class",     "method",
      "symbol", "value",  "index",    "of",     "and",         "to",        "a",
      "server", "client", "reply",    "array",  "string",      "number",    "error",
      "with",   "for",    "is",       "in",     "repository",  "extent",    "page",
      "lock",   "abort",  "continue", "then",   "else",        "return",    "self",
      "super",  "nil",    "true",     "false",  "collection",  "dictionary"};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const char *w = words[x % kWords];
    out.insert(out.end(), w, w + strlen(w));
    out.push_back((x >> 20) % 11 == 0 ? '\n' : ' ');
    if ((x >> 30) % 7 == 0) {
      const std::string num = std::to_string((x >> 33) % 100000);
      out.insert(out.end(), num.begin(), num.end());
      out.push_back(' ');
    }
  }
  out.resize(n);
  return out;
}

std::vector<uint8_t> byteArrayCommand(const std::vector<uint8_t> &data, bool compressed) {
  peer::PeerWriter w;
  w.setMode({false, compressed});
  w.command(1, kCode);
  w.byteArray(data);
  return w.take();
}

std::vector<uint8_t> byteArrayReply(const std::vector<uint8_t> &data) {
  peer::PeerWriter w;
  w.byteArray(data);
  w.result();
  return w.take();
}

// ---- Measuring ----

using Clock = std::chrono::steady_clock;

struct Side {
  std::function<void()> once;   // one operation, timed
  std::function<bool()> check;  // after the runs, untimed
};

struct Row {
  std::string name;
  double libMedian, rawMedian, libSpread, rawSpread;
  bool ok;
};

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void summarise(std::vector<double> &t, double *median, double *spread) {
  std::sort(t.begin(), t.end());
  *median = t[t.size() / 2];
  *spread = (t.back() - t.front()) / *median;
}

Row measure(const std::string &name, int runs, int reps, Side lib, Side raw) {
  lib.once();  // warm-up: buffers, caches, the responder's first reply
  raw.once();
  std::vector<double> libT, rawT;
  for (int r = 0; r < runs; r++) {
    // Alternate which side goes first, so that neither always follows the
    // other's traffic.
    for (int k = 0; k < 2; k++) {
      const bool libNow = (r + k) % 2 == 0;
      Side &side = libNow ? lib : raw;
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < reps; i++) side.once();
      (libNow ? libT : rawT).push_back(seconds(Clock::now() - t0) / reps);
    }
  }
  Row row{name, 0, 0, 0, 0, lib.check() && raw.check()};
  summarise(libT, &row.libMedian, &row.libSpread);
  summarise(rawT, &row.rawMedian, &row.rawSpread);
  return row;
}

std::string timeText(double s) {
  char t[32];
  if (s >= 1e-3) {
    snprintf(t, sizeof t, "%.3f ms", s * 1e3);
  } else {
    snprintf(t, sizeof t, "%.2f us", s * 1e6);
  }
  return t;
}

// ---- The benchmarks ----

Row sendBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> wire = byteArrayCommand(data, false);
  const std::vector<uint8_t> result = {PLX_MSG_RESULT};
  Transport t(connectResponder(wire.size(), result));
  const int fd = connectResponder(wire.size(), result);
  bool rawOk = true;
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
             PlxFinishCmd(t.s);
             PlxReadResult(t.s);
           },
           [&] { return t.s->inputPtr == t.s->inputLimit; }};
  Side raw{[&] {
             uint8_t r = 0;
             rawOk = rawOk && writeFull(fd, wire.data(), wire.size()) && readFull(fd, &r, 1) &&
                     r == PLX_MSG_RESULT;
           },
           [&] { return rawOk; }};
  Row row = measure("send " + std::to_string(n / kMB) + " MB bytes", runs, reps, lib, raw);
  close(fd);
  return row;
}

Row receiveBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> reply = byteArrayReply(data);
  Transport t(connectResponder(4, reply));
  const int fd = connectResponder(4, reply);
  std::vector<uint8_t> got(n);
  std::vector<uint8_t> rawGot(reply.size());
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxFinishCmd(t.s);
             AssembleByteArray(t.s, got.data(), static_cast<int64_t>(n));
             PlxReadResult(t.s);
           },
           [&] { return got == data; }};
  bool rawOk = true;
  const uint8_t cmd[4] = {PLX_MSG_CMD, 1, 0, kCode};
  Side raw{
      [&] { rawOk = rawOk && writeFull(fd, cmd, 4) && readFull(fd, rawGot.data(), rawGot.size()); },
      [&] { return rawOk && rawGot == reply; }};
  Row row = measure("receive " + std::to_string(n / kMB) + " MB bytes", runs, reps, lib, raw);
  close(fd);
  return row;
}

// Compressed sends against LZ4 on the same chunks plus a raw send of the
// same compressed bytes.
Row sendCompressed(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> wire = byteArrayCommand(data, true);
  const std::vector<uint8_t> result = {PLX_MSG_RESULT};
  Transport t(connectResponder(wire.size(), result), true);
  const int fd = connectResponder(wire.size(), result);
  std::vector<uint8_t> state(static_cast<size_t>(LZ4_sizeofState()));
  std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(PLX_MAX_BYTE_CHUNK)));
  bool rawOk = true;
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
             PlxFinishCmd(t.s);
             PlxReadResult(t.s);
           },
           [&] { return t.s->inputPtr == t.s->inputLimit; }};
  Side raw{[&] {
             for (size_t at = 0; at < n; at += PLX_MAX_BYTE_CHUNK) {
               const int m = static_cast<int>(std::min<size_t>(PLX_MAX_BYTE_CHUNK, n - at));
               const int c = LZ4_compress_fast_extState(
                   state.data(), reinterpret_cast<const char *>(data.data() + at),
                   reinterpret_cast<char *>(block.data()), m, static_cast<int>(block.size()), 1);
               rawOk = rawOk && c > 0;
             }
             uint8_t r = 0;
             rawOk = rawOk && writeFull(fd, wire.data(), wire.size()) && readFull(fd, &r, 1) &&
                     r == PLX_MSG_RESULT;
           },
           [&] { return rawOk; }};
  Row row = measure("send " + std::to_string(n / kMB) + " MB compressed", runs, reps, lib, raw);
  close(fd);
  return row;
}

// A small request (an INT) answered by an INT and the result.
Row smallRoundTrip(int runs, int reps) {
  peer::PeerWriter cw;
  cw.command(1, kCode);
  cw.int32(42);
  const std::vector<uint8_t> request = cw.take();
  peer::PeerWriter rw;
  rw.int32(7);
  rw.result();
  const std::vector<uint8_t> reply = rw.take();
  Transport t(connectResponder(request.size(), reply));
  const int fd = connectResponder(request.size(), reply);
  std::vector<uint8_t> rawGot(reply.size());
  bool libOk = true, rawOk = true;
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxSendInt32(t.s, 42, PlxArg::INT);
             PlxFinishCmd(t.s);
             libOk = libOk && PlxReadInt(t.s) == 7;
             PlxReadResult(t.s);
           },
           [&] { return libOk; }};
  Side raw{[&] {
             rawOk = rawOk && writeFull(fd, request.data(), request.size()) &&
                     readFull(fd, rawGot.data(), rawGot.size());
           },
           [&] { return rawOk && rawGot == reply; }};
  Row row = measure("small round trip", runs, reps, lib, raw);
  close(fd);
  return row;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  signal(SIGPIPE, SIG_IGN);
  const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listenFd, 8) != 0 ||
      getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    perror("listen");
    return 1;
  }
  gPort = ntohs(addr.sin_port);
  const pid_t responder = fork();
  if (responder == 0) respond(listenFd);
  close(listenFd);

  const std::string only = argc > 2 ? argv[2] : "";
  const std::pair<const char *, std::function<Row()>> all[] = {
      {"small", [&] { return smallRoundTrip(runs, 2000); }},
      {"send1", [&] { return sendBytes(kMB, runs, 20); }},
      {"receive1", [&] { return receiveBytes(kMB, runs, 20); }},
      {"send100", [&] { return sendBytes(100 * kMB, runs, 1); }},
      {"receive100", [&] { return receiveBytes(100 * kMB, runs, 1); }},
      {"compressed", [&] { return sendCompressed(kMB, runs, 20); }},
  };
  std::vector<Row> rows;
  try {
    for (const auto &[key, run] : all) {
      if (only.empty() || only == key) rows.push_back(run());
    }
  } catch (const PlxException &e) {
    fprintf(stderr, "transport error %d %s\n", e.number(), e.text());
    kill(responder, SIGTERM);
    return 1;
  }
  kill(responder, SIGTERM);
  waitpid(responder, nullptr, 0);

  printf("%-26s %14s %8s %14s %8s %12s\n", "benchmark (median of runs)", "library", "spread", "raw",
         "spread", "raw/library");
  bool ok = true;
  for (const Row &r : rows) {
    printf("%-26s %14s %7.0f%% %14s %7.0f%% %12.2f%s\n", r.name.c_str(),
           timeText(r.libMedian).c_str(), r.libSpread * 100, timeText(r.rawMedian).c_str(),
           r.rawSpread * 100, r.rawMedian / r.libMedian, r.ok ? "" : "  (results differ!)");
    ok = ok && r.ok;
  }
  printf("runs of each side: %d, alternated\n", runs);
  return ok ? 0 : 1;
}
