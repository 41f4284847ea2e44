// The headline rows through the shipped library's exports, as an
// application calls them, against a raw socket doing the same bytes with
// the same peer:
//
// - the library logs in (TwkLogin) to bench_stand_in, a launcher and a
//   session process of their own that record nothing and answer from
//   replies built once; the session leaves TLS after the login;
// - the raw side writes the same request bytes (the peer's own codec) and
//   reads the same replies on the library's own connection: the same peer
//   process and the same socket buffers;
// - client and peer pinned, sharing one CPU and on two; the sides alternate;
// - after the timed part: the bytes a fetch brought, the value a call
//   answered, and for stores the bytes the library sent (compared by the
//   peer, which answers an error when they differ).
//
// Rows: a small request (TwkExecuteStr), 1 MB and 100 MB stores
// (TwkStoreBytesInstanceOf) and fetches (TwkFetchBytes_).  With
// "compressed", the session is a compressed login's and the row is a 1 MB
// store against LZ4 over the same chunks plus a raw send of the compressed
// command (compression, once enabled, stays for the process).
//
//   exports_bench [runs [compressed|small|store1|fetch1|store100|fetch100]]
//   (default: 5 runs, every row but the compressed one; not run by the test
//   suite)
#include <arpa/inet.h>
#include <lz4.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_programs.h"
#include "peer_writer.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_settings.h"

namespace {

const char *kUser = "DataCurator";
const char *kPassword = "swordfish";
constexpr size_t kMB = size_t{1} << 20;
constexpr OopType kObj = 0x1001;
constexpr OopType kNil = 0x14;
constexpr OopType kSeven = 7 * 8 + 2;
constexpr size_t kChunk = 16000;  // the largest chunk of a byte array

[[noreturn]] void die(const char *what) {
  fprintf(stderr, "exports_bench: %s\n", what);
  exit(1);
}

// The library's session socket: after a login, the one connected TCP
// socket of the process (the launcher's connection is closed by then).
int librarySocket() {
  const std::set<int> fds = BenchConnectedSockets();
  return fds.size() == 1 ? *fds.begin() : -1;
}

bool noError() {
  TwkErrorSType err;
  return TwkErr(&err) == 0;
}

std::vector<uint8_t> take(peer::PeerWriter &w) {
  return w.take();
}

std::vector<uint8_t> fetchRequest(size_t n) {
  peer::PeerWriter w;
  w.command(1, 16);
  w.oop(kObj);
  w.i64(1);
  w.i64(static_cast<int64_t>(n));
  return take(w);
}

std::vector<uint8_t> storeRequest(const std::vector<uint8_t> &data, bool compressed) {
  peer::PeerWriter w;
  w.setMode({false, compressed});
  w.command(1, 118);
  w.oop(kNil);
  w.oop(kObj);
  w.i64(1);
  w.byteArray(data);
  return take(w);
}

std::vector<uint8_t> executeRequest() {
  peer::PeerWriter w;
  w.command(1, 13);
  w.oop(0x12401);
  w.i64(3);
  w.byteArray(std::string_view("3+4"));
  w.oop(1);
  w.oop(kNil);
  w.int32(1);
  w.uint32(0);
  return take(w);
}

// The raw side's pieces: what one gathered write of the library carries.
bool writePieces(int fd, const std::vector<uint8_t> &bytes) {
  for (size_t at = 0; at < bytes.size(); at += kBenchRawPiece) {
    if (!BenchWriteAll(fd, bytes.data() + at, std::min(kBenchRawPiece, bytes.size() - at))) {
      return false;
    }
  }
  return true;
}

bool rawRoundTrip(int fd, const std::vector<uint8_t> &request, std::vector<uint8_t> &reply) {
  return writePieces(fd, request) && BenchReadExact(fd, reply.data(), reply.size());
}

struct Rig {
  int fd = -1;
  int runs = 5;
  std::vector<uint8_t> data = BenchTextLike(100 * kMB);
  std::vector<uint8_t> fetched = std::vector<uint8_t>(100 * kMB);
};

BenchRow smallRequest(Rig &rig) {
  const std::vector<uint8_t> request = executeRequest();
  peer::PeerWriter w;
  w.oop(kSeven);
  const std::vector<uint8_t> want = take(w);
  std::vector<uint8_t> got(want.size());
  bool libOk = true, rawOk = true;
  BenchSide lib{[&] { libOk = libOk && TwkExecuteStr("3+4", kNil) == kSeven; },
                [&] { return libOk; }};
  BenchSide raw{[&] { rawOk = rawOk && rawRoundTrip(rig.fd, request, got); },
                [&] { return rawOk && got == want; }};
  return BenchMeasure("small request (TwkExecuteStr)", rig.runs, 2000, lib, raw, true);
}

BenchRow fetch(Rig &rig, size_t n, int reps) {
  const std::vector<uint8_t> request = fetchRequest(n);
  peer::PeerWriter w;
  w.byteArray(std::span<const uint8_t>(rig.data.data(), n));
  const std::vector<uint8_t> want = take(w);
  std::vector<uint8_t> got(want.size());
  std::fill(rig.fetched.begin(), rig.fetched.end(), 0);
  bool libOk = true, rawOk = true;
  const int64_t count = static_cast<int64_t>(n);
  BenchSide lib{
      [&] { libOk = libOk && TwkFetchBytes_(kObj, 1, rig.fetched.data(), count) == count; },
      [&] {
        return libOk && std::equal(rig.data.begin(), rig.data.begin() + count, rig.fetched.begin());
      }};
  BenchSide raw{[&] { rawOk = rawOk && rawRoundTrip(rig.fd, request, got); },
                [&] { return rawOk && got == want; }};
  return BenchMeasure("fetch " + std::to_string(n / kMB) + " MB (TwkFetchBytes_)", rig.runs, reps,
                      lib, raw);
}

// A store of n bytes; compressed: against LZ4 over the same chunks plus the
// raw send of the compressed command.
BenchRow store(Rig &rig, size_t n, int reps, bool compressed) {
  const std::vector<uint8_t> data(rig.data.begin(), rig.data.begin() + static_cast<long>(n));
  const std::vector<uint8_t> request = storeRequest(data, compressed);
  peer::PeerWriter w;
  w.result();
  const std::vector<uint8_t> want = take(w);
  std::vector<uint8_t> got(want.size());
  std::vector<char> state(static_cast<size_t>(LZ4_sizeofState()));
  std::vector<char> block(static_cast<size_t>(LZ4_compressBound(kChunk)));
  bool libOk = true, rawOk = true;
  const int64_t count = static_cast<int64_t>(n);
  BenchSide lib{[&] {
                  TwkStoreBytesInstanceOf(kNil, kObj, 1, data.data(), count);
                  libOk = libOk && noError();
                },
                [&] {
                  // Index 2: the peer compares the bytes that arrive.
                  TwkStoreBytesInstanceOf(kNil, kObj, 2, data.data(), count);
                  return libOk && noError();
                }};
  BenchSide raw{[&] {
                  for (size_t at = 0; compressed && at < n; at += kChunk) {
                    const int m = static_cast<int>(std::min(kChunk, n - at));
                    rawOk =
                        rawOk && LZ4_compress_fast_extState(
                                     state.data(), reinterpret_cast<const char *>(data.data() + at),
                                     block.data(), m, static_cast<int>(block.size()), 1) > 0;
                  }
                  rawOk = rawOk && rawRoundTrip(rig.fd, request, got);
                },
                [&] { return rawOk && got == want; }};
  return BenchMeasure("store " + std::to_string(n / kMB) + " MB" +
                          (compressed ? " compressed, against LZ4 + raw" : "") +
                          " (TwkStoreBytesInstanceOf)",
                      rig.runs, reps, lib, raw);
}

}  // namespace

int main(int argc, char **argv) {
  Rig rig;
  rig.runs = BenchRuns(argc, argv, 5);
  const std::string only = argc > 2 ? argv[2] : "";
  const bool compressed = only == "compressed";
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  if (!TwkInit()) die("TwkInit");
  TwkSetLogger(nullptr);
  if (compressed) TwkEnableFullCompression();
  std::vector<BenchRow> rows;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!BenchPlace(p)) continue;
    pid_t child = 0;
    const uint16_t port = BenchStartLauncherStandIn(
        TW_BENCH_STAND_IN, {"--user", kUser, "--password", kPassword}, &child);
    if (port == 0) die("the stand-in did not start");
    const std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
    char err[1024];
    if (!TwkSetNetEx_(nullptr, nullptr, nullptr, service.c_str(), 0, err, sizeof err)) die(err);
    if (!TwkLogin(kUser, kPassword)) die("TwkLogin");
    // The first call hands the connection to the peer's lean loop.
    if (TwkExecuteStr("3+4", kNil) != kSeven) die("TwkExecuteStr");
    rig.fd = librarySocket();
    if (rig.fd < 0) die("no single session socket");
    std::vector<BenchRow> placed;
    if (compressed) {
      placed.push_back(store(rig, kMB, 20, true));
    } else {
      const std::vector<std::pair<std::string, std::function<BenchRow()>>> all = {
          {"small", [&] { return smallRequest(rig); }},
          {"store1", [&] { return store(rig, kMB, 20, false); }},
          {"fetch1", [&] { return fetch(rig, kMB, 20); }},
          {"store100", [&] { return store(rig, 100 * kMB, 1, false); }},
          {"fetch100", [&] { return fetch(rig, 100 * kMB, 1); }},
      };
      for (const auto &[key, run] : all) {
        if (only.empty() || only == key) placed.push_back(run());
      }
    }
    for (BenchRow &r : placed) {
      r.name = BenchPlacedName(r.name, p);
      rows.push_back(r);
    }
    TwkLogout();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  printf("the library's exports against a raw socket on the same connection, same peer, pinned%s\n",
         compressed ? ", compressed login" : "");
  return BenchPrintTable(rows, rig.runs) ? 0 : 1;
}
