// The transport over TLS against bare TLS calls (SSL_write and SSL_read of
// the same bytes, made directly through the same binding on a TLS connection
// of the same kind) with the same responder: a process of its own that ends
// TLS and records nothing.  Wall time, alternated and repeated runs, medians
// and spreads; the ratio bare / library is what the transport and the TLS
// state's retry rules cost on top of the TLS library itself.  The library's
// results and the bare replies are checked outside the timed part.
//
// Usage: tls_bench [runs [name]]   (default 7; name: small, send1, receive1,
// send16 or receive16)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_tls_responder.h"
#include "bench_transport.h"
#include "peer_writer.h"
#include "plx_ssl_state.h"

namespace {

constexpr uint8_t kCode = 90;
constexpr size_t kMB = size_t{1} << 20;

BenchResponder gResponder;

// Opens a connection, runs the handshake, then sends the setup inside TLS.
void openTls(PlxNetConnection *conn, uint64_t requestSize, const std::vector<uint8_t> &reply) {
  conn->socket = BenchConnectLoopback(gResponder.port, true);
  conn->quiet = 1;
  if (conn->socket < 0 || PlxSslConnect(conn, PLX_SSL_ANON_CLIENT) != 1) {
    throw std::runtime_error("no TLS connection to the responder");
  }
  const BenchSetup setup = BenchSetupFor(requestSize, reply.size());
  HostError err;
  if (conn->sslState->write(setup.words, sizeof setup.words, &err) != sizeof setup.words) {
    throw std::runtime_error("setup");
  }
  size_t done = 0;
  while (done < reply.size()) {
    const int64_t w =
        conn->sslState->write(reply.data() + done, static_cast<int64_t>(reply.size() - done), &err);
    if (w <= 0) throw std::runtime_error("setup");
    done += static_cast<size_t>(w);
  }
}

// A transport over TLS.
struct TlsTransport {
  std::unique_ptr<BenchTransport> t;
  TlsTransport(uint64_t requestSize, const std::vector<uint8_t> &reply) {
    t = std::make_unique<BenchTransport>(-1);
    openTls(&t->s->netConnection, requestSize, reply);
  }
};

// A bare TLS connection: SSL_write and SSL_read through the binding.
struct Bare {
  PlxNetConnection conn{};
  Bare(uint64_t requestSize, const std::vector<uint8_t> &reply) {
    openTls(&conn, requestSize, reply);
  }
  ~Bare() { PlxSslCloseConnection(&conn); }
  bool write(const uint8_t *p, size_t n) {
    PlxSslState *s = conn.sslState;
    while (n > 0) {
      const int w = s->library->SSL_write(s->connection, p, static_cast<int>(n));
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  bool read(uint8_t *p, size_t n) {
    PlxSslState *s = conn.sslState;
    while (n > 0) {
      const int r = s->library->SSL_read(s->connection, p, static_cast<int>(n));
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
};

BenchRow sendBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = BenchTextLike(n);
  const std::vector<uint8_t> wire = BenchByteArrayCommand(kCode, data);
  const std::vector<uint8_t> result = {PLX_MSG_RESULT};
  TlsTransport lib(wire.size(), result);
  Bare bare(wire.size(), result);
  PlxSession *s = lib.t->s;
  bool bareOk = true;
  BenchSide libSide{[&] {
                      PlxBeginCmd(s, kCode);
                      PlxSendByteArray(s, data.data(), static_cast<int64_t>(data.size()));
                      PlxFinishCmd(s);
                      PlxReadResult(s);
                    },
                    [&] { return s->inputPtr == s->inputLimit; }};
  BenchSide bareSide{[&] {
                       uint8_t r = 0;
                       bareOk = bareOk && bare.write(wire.data(), wire.size()) &&
                                bare.read(&r, 1) && r == PLX_MSG_RESULT;
                     },
                     [&] { return bareOk; }};
  return BenchMeasure("TLS send " + std::to_string(n / kMB) + " MB bytes", runs, reps, libSide,
                      bareSide);
}

BenchRow receiveBytes(size_t n, int runs, int reps) {
  const std::vector<uint8_t> data = BenchTextLike(n);
  const std::vector<uint8_t> reply = BenchByteArrayReply(data);
  TlsTransport lib(4, reply);
  Bare bare(4, reply);
  PlxSession *s = lib.t->s;
  std::vector<uint8_t> got(n), bareGot(reply.size());
  BenchSide libSide{[&] {
                      PlxBeginCmd(s, kCode);
                      PlxFinishCmd(s);
                      AssembleByteArray(s, got.data(), static_cast<int64_t>(n));
                      PlxReadResult(s);
                    },
                    [&] { return got == data; }};
  bool bareOk = true;
  const uint8_t cmd[4] = {PLX_MSG_CMD, 1, 0, kCode};
  BenchSide bareSide{
      [&] { bareOk = bareOk && bare.write(cmd, 4) && bare.read(bareGot.data(), bareGot.size()); },
      [&] { return bareOk && bareGot == reply; }};
  return BenchMeasure("TLS receive " + std::to_string(n / kMB) + " MB bytes", runs, reps, libSide,
                      bareSide);
}

BenchRow smallRoundTrip(int runs, int reps) {
  const std::vector<uint8_t> request = BenchIntCommand(kCode, 42);
  const std::vector<uint8_t> reply = BenchIntReply(7);
  TlsTransport lib(request.size(), reply);
  Bare bare(request.size(), reply);
  PlxSession *s = lib.t->s;
  std::vector<uint8_t> bareGot(reply.size());
  bool libOk = true, bareOk = true;
  BenchSide libSide{[&] {
                      PlxBeginCmd(s, kCode);
                      PlxSendInt32(s, 42, PlxArg::INT);
                      PlxFinishCmd(s);
                      libOk = libOk && PlxReadInt(s) == 7;
                      PlxReadResult(s);
                    },
                    [&] { return libOk; }};
  BenchSide bareSide{[&] {
                       bareOk = bareOk && bare.write(request.data(), request.size()) &&
                                bare.read(bareGot.data(), bareGot.size());
                     },
                     [&] { return bareOk && bareGot == reply; }};
  return BenchMeasure("TLS small round trip", runs, reps, libSide, bareSide);
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 7);
  if (!BenchStartTlsResponder(&gResponder)) {
    perror("listen");
    return 1;
  }
  // The build places the link to the installed TLS library here.
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  if (SslStateInit() != 1) {
    fprintf(stderr, "the TLS library is not bound\n");
    BenchStopResponder(&gResponder);
    return 1;
  }
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<BenchRow> rows;
  bool ran = true;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!ran || !BenchPlace(p)) continue;
    const std::vector<BenchRowRun> all = {
        {"small", [&] { return smallRoundTrip(runs, 2000); }},
        {"send1", [&] { return sendBytes(kMB, runs, 10); }},
        {"receive1", [&] { return receiveBytes(kMB, runs, 10); }},
        {"send16", [&] { return sendBytes(16 * kMB, runs, 1); }},
        {"receive16", [&] { return receiveBytes(16 * kMB, runs, 1); }},
    };
    std::vector<BenchRow> placed;
    ran = BenchRunRows("tls_bench", only, all, &placed);
    for (BenchRow &r : placed) {
      r.name = BenchPlacedName(r.name, p);
      rows.push_back(r);
    }
  }
  BenchStopResponder(&gResponder);
  if (!ran) return 1;
  printf("TLS: the transport against bare SSL_write/SSL_read of the same bytes, pinned\n");
  return BenchPrintTable(rows, runs, "bare") ? 0 : 1;
}
