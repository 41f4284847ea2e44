// Latency of one launcher call on loopback (connect exchange, anonymous TLS,
// request, answer byte, close-notify and the reply) next to its baseline: a
// raw TCP connect, the same connect line, and one anonymous TLS handshake
// made with OpenSSL directly, against the same stand-in launcher running in
// its own process.  The two alternate in rounds; the median ratio is printed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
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
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "net_launcher.h"
#include "plx_ssl_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr int kCallsPerRound = 20;

// The launcher program as a child process; its first line says its port.
struct LauncherProcess {
  pid_t pid = -1;
  uint16_t port = 0;

  bool start() {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(TW_LAUNCHER_PEER, "tw_launcher_peer", "--port", "0", "--no-records",
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    if (line.rfind("port ", 0) != 0) return false;
    port = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
    return port != 0;
  }
  ~LauncherProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool launcherCall(const std::string &nrs) {
  char port[NET_PORT_TEXT_SIZE], err[HOST_ERRTEXT_SIZE] = "";
  return NetRequestService(nrs.c_str(), port, nullptr, err, nullptr, 10, nullptr, 3) == 1;
}

// The baseline: TCP connect, the connect line and its reply, one anonymous
// TLS handshake, close.
bool rawConnectAndHandshake(SSL_CTX *ctx, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  const char line[] = "StartTls-Anon:nexil\n";
  ok = ok && send(fd, line, sizeof line - 1, MSG_NOSIGNAL) == sizeof line - 1;
  char c = 0;
  while (ok && c != '\n') ok = recv(fd, &c, 1, 0) == 1;
  SSL *ssl = ok ? SSL_new(ctx) : nullptr;
  if (ssl != nullptr) {
    SSL_set_fd(ssl, fd);
    ok = SSL_connect(ssl) == 1;
    SSL_free(ssl);
  }
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  if (SslStateInit() != 1) {
    fprintf(stderr, "TLS library not bound\n");
    return 1;
  }
  LauncherProcess launcher;
  if (!launcher.start()) {
    fprintf(stderr, "the stand-in launcher did not start\n");
    return 1;
  }
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, "aNULL:@SECLEVEL=0");
  const std::string nrs =
      "!@127.0.0.1#nexil:" + std::to_string(launcher.port) + "#task!vellnetobject";

  std::vector<double> calls, raws, ratios;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      if (!launcherCall(nrs)) {
        fprintf(stderr, "launcher call failed\n");
        return 1;
      }
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kCallsPerRound; ++i) {
      if (!rawConnectAndHandshake(ctx, launcher.port)) {
        fprintf(stderr, "baseline handshake failed\n");
        return 1;
      }
    }
    auto t2 = Clock::now();
    const double call = std::chrono::duration<double, std::micro>(t1 - t0).count() / kCallsPerRound;
    const double raw = std::chrono::duration<double, std::micro>(t2 - t1).count() / kCallsPerRound;
    calls.push_back(call);
    raws.push_back(raw);
    ratios.push_back(call / raw);
  }
  SSL_CTX_free(ctx);
  printf("launcher call      median %.1f us\n", BenchMedian(calls));
  printf("raw connect + TLS  median %.1f us\n", BenchMedian(raws));
  printf("median ratio launcher call / baseline: %.2f\n", BenchMedian(ratios));
  return 0;
}
