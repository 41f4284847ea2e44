// Login latency and small-request round trips through the RPC library
// against the stand-in launcher and session process (bench_stand_in, in a
// process of its own, recording nothing), each next to a baseline in the same run that does
// the same exchange by hand: plain sockets, OpenSSL called directly for the
// anonymous and the SRP handshakes, and the same request bytes (written with
// the peer's own codec).  Client and stand-in are pinned, sharing one CPU and
// on two (bench_placement.h); the two sides alternate which goes first, each
// round is timed, and the table gives the median of the rounds' ratios
// raw / library (1.00: as fast as by hand; 0.91: the library takes 1.1 x).
// The raw calls' replies are checked for their value, outside the timing.
//
//   login_bench [rounds]       (not run by the test suite)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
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
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_programs.h"
#include "peer_reader.h"
#include "peer_writer.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_settings.h"

namespace {

const char *kUser = "DataCurator";
const char *kPassword = "swordfish";
constexpr int kLoginsPerRound = 10;
constexpr int kCallsPerRound = 500;

[[noreturn]] void die(const char *what) {
  fprintf(stderr, "login_bench: %s\n", what);
  ERR_print_errors_fp(stderr);
  exit(1);
}

int connectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) die("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One side of the raw exchange: a socket, optionally inside TLS.
struct Raw {
  int fd = -1;
  SSL *ssl = nullptr;
  void write(const void *p, size_t n) {
    if (ssl != nullptr) {
      if (SSL_write(ssl, p, static_cast<int>(n)) != static_cast<int>(n)) die("SSL_write");
    } else if (send(fd, p, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
      die("send");
    }
  }
  void write(const std::vector<uint8_t> &b) { write(b.data(), b.size()); }
  long read(void *p, size_t n) {
    return ssl != nullptr ? SSL_read(ssl, p, static_cast<int>(n)) : recv(fd, p, n, 0);
  }
  std::string readLine() {
    std::string line;
    char c;
    while (read(&c, 1) == 1) {
      line += c;
      if (c == '\n' || c == '\0') return line;
    }
    die("readLine");
  }
  // Reads until the peer's decoder has framed n events of a reply; answers
  // the last.
  peer::PeerEvent readEvents(int n) {
    peer::PeerReader reader(peer::PeerDecodeMode{});
    uint8_t buf[4096];
    peer::PeerEvent ev;
    while (n > 0) {
      const peer::PeerStatus st = reader.next(ev);
      if (st == peer::PeerStatus::ok) {
        n--;
        continue;
      }
      if (st == peer::PeerStatus::malformed) die(reader.error().c_str());
      const long got = read(buf, sizeof buf);
      if (got <= 0) die("reply");
      reader.feed(buf, static_cast<size_t>(got));
    }
    return ev;
  }
  void endTls() {
    if (ssl == nullptr) return;
    if (SSL_shutdown(ssl) == 0) SSL_shutdown(ssl);
    SSL_free(ssl);
    ssl = nullptr;
  }
  void close() {
    if (ssl != nullptr) SSL_free(ssl);
    ssl = nullptr;
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

SSL_CTX *gAnonCtx = nullptr;
SSL_CTX *gSrpCtx = nullptr;

void makeContexts() {
  // As the library makes them: the launcher's context is left uncapped (its
  // hello offers TLS 1.3 too), the session's never goes above TLS 1.2.
  gAnonCtx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_cipher_list(gAnonCtx, "AECDH:!eNULL:@SECLEVEL=0");
  gSrpCtx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(gSrpCtx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(gSrpCtx, "SRP");
  // SRP is what the protocol uses; OpenSSL 3 keeps it, deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  SSL_CTX_set_srp_strength(gSrpCtx, 1024);
  SSL_CTX_set_srp_username(gSrpCtx, const_cast<char *>(kUser));
  SSL_CTX_set_srp_password(gSrpCtx, const_cast<char *>(kPassword));
#pragma GCC diagnostic pop
}

void freeContexts() {
  SSL_CTX_free(gAnonCtx);
  SSL_CTX_free(gSrpCtx);
  gAnonCtx = gSrpCtx = nullptr;
}

void startTls(Raw &r, SSL_CTX *ctx) {
  r.ssl = SSL_new(ctx);
  SSL_set_fd(r.ssl, r.fd);
  if (SSL_connect(r.ssl) != 1) die("SSL_connect");
}

std::vector<uint8_t> loginRequest(const std::string &service) {
  peer::PeerWriter w(peer::PeerWriteMode{true, false});  // the client's swap mode
  w.command(1, 0);
  w.canonInt(37000);
  w.byteArray(std::string_view("!#server!tw64holt"));
  w.byteArray(std::string_view(kUser));
  w.byteArray(std::string_view(service));
  w.emptyArray();
  w.canonInt(0);
  w.canonInt(0x200);
  w.canonInt(static_cast<uint32_t>(-1));
  w.canonInt(static_cast<uint32_t>(getpid()));
  return w.take();
}

std::vector<uint8_t> finishRequest() {
  peer::PeerWriter w;
  w.command(2, 177);
  w.int32(0);
  w.byteArray(std::string_view(kUser));
  return w.take();
}

std::vector<uint8_t> simpleRequest(uint16_t seq, uint8_t code) {
  peer::PeerWriter w;
  w.command(seq, code);
  return w.take();
}

std::vector<uint8_t> executeRequest(uint16_t seq) {
  peer::PeerWriter w;
  w.command(seq, 13);
  w.oop(0x12401);
  w.i64(3);
  w.byteArray(std::string_view("3+4"));
  w.oop(1);
  w.oop(0x14);
  w.int32(1);
  w.uint32(0);
  return w.take();
}

// The login by hand: launcher (connect line, anonymous TLS, request, close
// notify, reply), then the session process (connect line, request 0, first
// reply, SRP TLS, request 177, final reply).  Leaves r inside TLS.
void rawLogin(uint16_t launcherPort, const std::string &service, Raw &r) {
  Raw l;
  l.fd = connectTo(launcherPort);
  const char line[] = "StartTls-Anon:nexil\n";
  l.write(line, sizeof line - 1);
  l.readLine();
  startTls(l, gAnonCtx);
  const std::string request = "37000;1;4294967295;" + service;
  l.write(request.c_str(), request.size() + 1);
  uint8_t answer = 0;
  if (l.read(&answer, 1) != 1) die("answer byte");
  l.endTls();
  const std::string reply = l.readLine();
  l.close();
  const uint16_t port = static_cast<uint16_t>(atoi(reply.c_str() + 9));
  r.fd = connectTo(port);
  const char vline[] = "PlainText:vell\n";
  r.write(vline, sizeof vline - 1);
  r.readLine();
  r.write(loginRequest(service));
  r.readEvents(6);
  startTls(r, gSrpCtx);
  r.write(finishRequest());
  r.readEvents(1);
}

// Starts tw_stand_in in a process of its own; answers its launcher's port.
uint16_t startStandIn(const char *keepTls, pid_t *child) {
  const uint16_t port = BenchStartLauncherStandIn(
      TW_BENCH_STAND_IN, {"--user", kUser, "--password", kPassword, "--keep-tls", keepTls}, child);
  if (port == 0) die("the stand-in did not start");
  return port;
}

std::string serviceFor(uint16_t launcherPort) {
  return "!@127.0.0.1#nexil:" + std::to_string(launcherPort) + "!vellnetobject";
}

void setService(const std::string &service) {
  char err[1024];
  if (!TwkSetNetEx_(nullptr, nullptr, nullptr, service.c_str(), 0, err, sizeof err)) die(err);
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 7;
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  if (!TwkInit()) die("TwkInit");
  TwkSetLogger(nullptr);
  constexpr OopType kSeven = 7 * 8 + 2;
  std::vector<BenchRow> rows;
  bool rawOk = true;
  for (const BenchPlacement &p : BenchPlacements()) {
    if (!BenchPlace(p)) continue;
    pid_t tlsChild = 0, plainChild = 0;
    const uint16_t tlsPort = startStandIn("1", &tlsChild);
    const uint16_t plainPort = startStandIn("0", &plainChild);
    std::vector<double> libLogin, rawLogin_;
    std::vector<double> lib[2], raw[2];  // round trips: [0] TLS kept, [1] TLS shut down
    for (int round = 0; round < rounds; round++) {
      const std::string tlsService = serviceFor(tlsPort);
      setService(tlsService);
      // The side that goes first alternates with the round, so that neither
      // always meets a warmer stand-in.
      double l = 0, r = 0;
      BenchTimeBoth(
          round,
          [&] {
            for (int i = 0; i < kLoginsPerRound; i++) {
              if (!TwkLogin(kUser, kPassword)) die("TwkLogin");
              TwkLogout();
            }
            return true;
          },
          [&] {
            for (int i = 0; i < kLoginsPerRound; i++) {
              // The library makes a TLS context for each connection (the
              // launcher's and the session's): so does this side.
              makeContexts();
              Raw rl;
              rawLogin(tlsPort, tlsService, rl);
              rl.write(simpleRequest(3, 36));
              rl.readEvents(1);
              rl.close();
              freeContexts();
            }
            return true;
          },
          &l, &r);
      libLogin.push_back(l);
      rawLogin_.push_back(r);
      // Round trips, with the session inside TLS and in the clear.  A
      // stand-in serves one session at a time: one side's session ends
      // before the other's begins, in alternating order.
      for (int plain = 0; plain < 2; plain++) {
        double loginsToo[2];
        const uint16_t port = plain ? plainPort : tlsPort;
        const std::string service = serviceFor(port);
        setService(service);
        BenchTimeBoth(
            round + plain,
            [&] {
              if (!TwkLogin(kUser, kPassword)) die("TwkLogin");
              const auto t0 = Clock::now();
              for (int i = 0; i < kCallsPerRound; i++) {
                if (TwkExecuteStr("3+4", 0x14) != kSeven) die("TwkExecuteStr");
              }
              l = BenchSecondsSince(t0);
              TwkLogout();
              return true;
            },
            [&] {
              makeContexts();
              Raw rr;
              rawLogin(port, service, rr);
              if (plain) rr.endTls();
              uint16_t seq = 3;
              const auto t0 = Clock::now();
              peer::PeerEvent last;
              for (int i = 0; i < kCallsPerRound; i++) {
                rr.write(executeRequest(seq++));
                last = rr.readEvents(1);
              }
              r = BenchSecondsSince(t0);
              // The reply's value, not only its framing.
              rawOk = rawOk && last.item.scalar == kSeven;
              rr.close();
              freeContexts();
              return true;
            },
            &loginsToo[0], &loginsToo[1]);
        // BenchTimeBoth timed the logins too: the calls' own times count.
        lib[plain].push_back(l);
        raw[plain].push_back(r);
      }
    }
    rows.push_back(BenchRowOf(BenchPlacedName("login and logout x10 (TLS-SRP)", p), libLogin,
                              rawLogin_, true));
    rows.push_back(
        BenchRowOf(BenchPlacedName("TwkExecuteStr x500, TLS kept", p), lib[0], raw[0], rawOk));
    rows.push_back(
        BenchRowOf(BenchPlacedName("TwkExecuteStr x500, TLS shut down", p), lib[1], raw[1], rawOk));
    for (pid_t child : {tlsChild, plainChild}) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }
  printf("login and small calls through the library against the same exchange by hand, pinned\n");
  return BenchPrintTable(rows, rounds) ? 0 : 1;
}
