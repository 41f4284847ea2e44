// The transport against a raw socket moving the same bytes to the same
// responder, side by side in one run:
//
// - the responder is a process of its own (forked before anything else
//   runs), with TCP_NODELAY, that only counts what arrives and answers a
//   prepared reply for every complete request; it records nothing;
// - client and responder are pinned the same way for both sides, sharing
//   one CPU and then on two (every row runs in both placements), and the raw
//   side writes and reads on the library's own connection;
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

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_responder.h"
#include "bench_transport.h"
#include "peer_writer.h"
#include "plx_compress.h"
#include "plx_exception.h"
#include "plx_transport.h"

namespace {

constexpr uint8_t kCode = 90;
constexpr size_t kMB = size_t{1} << 20;

BenchResponder gResponder;

int connectResponder(uint64_t requestSize, const std::vector<uint8_t> &reply) {
  const int fd = BenchConnectResponder(gResponder, requestSize, reply);
  if (fd < 0) throw std::runtime_error("no connection to the responder");
  return fd;
}

bool writeFull(int fd, const void *buf, size_t n) {
  return BenchWriteAll(fd, static_cast<const uint8_t *>(buf), n);
}

// The raw side writes in pieces of what one gathered write of the library
// carries (kBenchRawPiece).
constexpr size_t kRawWrite = kBenchRawPiece;

bool writePieces(int fd, const std::vector<uint8_t> &bytes) {
  for (size_t at = 0; at < bytes.size(); at += kRawWrite) {
    if (!writeFull(fd, bytes.data() + at, std::min(kRawWrite, bytes.size() - at))) return false;
  }
  return true;
}

bool readFull(int fd, void *buf, size_t n) {
  return BenchReadExact(fd, static_cast<uint8_t *>(buf), n);
}

// ---- The library side ----

using Transport = BenchTransport;

// ---- Data ----

std::vector<uint8_t> textLike(size_t n) {
  return BenchTextLike(n);
}

// ---- Measuring ----

using Side = BenchSide;
using Row = BenchRow;

Row measure(const std::string &name, int runs, int reps, Side lib, Side raw) {
  return BenchMeasure(name, runs, reps, std::move(lib), std::move(raw));
}

// ---- The benchmarks ----

// After the timed part: the command the library composes for data, sent to
// a responder that sends it back, is the expected wire (the raw side sends
// the expected wire itself).
bool libraryWireIs(const std::vector<uint8_t> &data, const std::vector<uint8_t> &wire,
                   bool compression) {
  const int fd = BenchConnectEcho(gResponder, wire.size());
  if (fd < 0) return false;
  Transport t(fd, compression);
  std::vector<uint8_t> back(wire.size());
  // The echo comes back while the command is still being written: a thread
  // reads it, so that neither end waits for the other with full buffers.
  bool read = false;
  std::thread reader([&] { read = readFull(fd, back.data(), back.size()); });
  bool sent = true;
  try {
    PlxBeginCmd(t.s, kCode);
    PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
    PlxFinishCmd(t.s);
  } catch (const PlxException &) {
    sent = false;
    shutdown(fd, SHUT_RDWR);  // the reader's read ends
  }
  reader.join();
  return sent && read && back == wire;
}

Row sendBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> wire = BenchByteArrayCommand(kCode, data);
  const std::vector<uint8_t> result = {PLX_MSG_RESULT};
  Transport t(connectResponder(wire.size(), result));
  // The raw side on the same connection: the same responder process and
  // the same socket buffers (two connections differ by up to 2 to 3 x on one
  // CPU, from their buffers' history alone).
  const int fd = t.s->netConnection.socket;
  bool rawOk = true;
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
             PlxFinishCmd(t.s);
             PlxReadResult(t.s);
           },
           [&] { return t.s->inputPtr == t.s->inputLimit && libraryWireIs(data, wire, false); }};
  Side raw{[&] {
             uint8_t r = 0;
             rawOk = rawOk && writePieces(fd, wire) && readFull(fd, &r, 1) && r == PLX_MSG_RESULT;
           },
           [&] { return rawOk; }};
  Row row = measure("send " + std::to_string(n / kMB) + " MB bytes", runs, reps, lib, raw);
  return row;
}

Row receiveBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> reply = BenchByteArrayReply(data);
  Transport t(connectResponder(4, reply));
  // The raw side on the same connection: the same responder process and
  // the same socket buffers (two connections differ by up to 2 to 3 x on one
  // CPU, from their buffers' history alone).
  const int fd = t.s->netConnection.socket;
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
  return row;
}

// Compressed sends, with the send threshold of a compressed login, against
// LZ4 on the same chunks plus a raw send of the same compressed bytes.
Row sendCompressed(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = textLike(n);
  const std::vector<uint8_t> wire = BenchByteArrayCommand(kCode, data, true);
  const std::vector<uint8_t> result = {PLX_MSG_RESULT};
  Transport t(connectResponder(wire.size(), result), true);
  // The raw side on the same connection: the same responder process and
  // the same socket buffers (two connections differ by up to 2 to 3 x on one
  // CPU, from their buffers' history alone).
  const int fd = t.s->netConnection.socket;
  std::vector<uint8_t> state(static_cast<size_t>(LZ4_sizeofState()));
  std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(PLX_MAX_BYTE_CHUNK)));
  bool rawOk = true;
  Side lib{[&] {
             PlxBeginCmd(t.s, kCode);
             PlxSendByteArray(t.s, data.data(), static_cast<int64_t>(data.size()));
             PlxFinishCmd(t.s);
             PlxReadResult(t.s);
           },
           [&] { return t.s->inputPtr == t.s->inputLimit && libraryWireIs(data, wire, true); }};
  Side raw{[&] {
             for (size_t at = 0; at < n; at += PLX_MAX_BYTE_CHUNK) {
               const int m = static_cast<int>(std::min<size_t>(PLX_MAX_BYTE_CHUNK, n - at));
               const int c = LZ4_compress_fast_extState(
                   state.data(), reinterpret_cast<const char *>(data.data() + at),
                   reinterpret_cast<char *>(block.data()), m, static_cast<int>(block.size()), 1);
               rawOk = rawOk && c > 0;
             }
             uint8_t r = 0;
             rawOk = rawOk && writePieces(fd, wire) && readFull(fd, &r, 1) && r == PLX_MSG_RESULT;
           },
           [&] { return rawOk; }};
  Row row = measure("send " + std::to_string(n / kMB) + " MB compressed", runs, reps, lib, raw);
  return row;
}

// A small request (an INT) answered by an INT and the result.
Row smallRoundTrip(int runs, int reps) {
  const std::vector<uint8_t> request = BenchIntCommand(kCode, 42);
  const std::vector<uint8_t> reply = BenchIntReply(7);
  Transport t(connectResponder(request.size(), reply));
  // The raw side on the same connection: the same responder process and
  // the same socket buffers (two connections differ by up to 2 to 3 x on one
  // CPU, from their buffers' history alone).
  const int fd = t.s->netConnection.socket;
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
  Row row = BenchMeasure("small round trip", runs, reps, lib, raw, true);
  return row;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 7);
  if (!BenchStartResponder(&gResponder)) {
    perror("listen");
    return 1;
  }
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<BenchRow> rows;
  bool ran = true;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!ran || !BenchPlace(p)) continue;
    const std::vector<BenchRowRun> all = {
        {"small", [&] { return smallRoundTrip(runs, 2000); }},
        {"send1", [&] { return sendBytes(kMB, runs, 20); }},
        {"receive1", [&] { return receiveBytes(kMB, runs, 20); }},
        {"send100", [&] { return sendBytes(100 * kMB, runs, 1); }},
        {"receive100", [&] { return receiveBytes(100 * kMB, runs, 1); }},
        {"compressed", [&] { return sendCompressed(kMB, runs, 20); }},
    };
    std::vector<BenchRow> placed;
    ran = BenchRunRows("transport_bench", only, all, &placed);
    for (BenchRow &r : placed) {
      r.name = BenchPlacedName(r.name, p);
      rows.push_back(r);
    }
  }
  BenchStopResponder(&gResponder);
  if (!ran) return 1;
  printf("transport: library against a raw socket, same bytes, same responder, pinned\n");
  return BenchPrintTable(rows, runs) ? 0 : 1;
}
