// A short tour of what the client libraries do today: the banner and host
// facts, the TLS library found and bound at run time, and Smalltalk executed
// in a session process -- here the stand-in peer on loopback, since no real
// session process exists on this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_env.h"
#include "host_ident.h"
#include "host_version.h"
#include "peer_session.h"
#include "rpc_session_table.h"
#include "ssl_library.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"

namespace {

int connectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    perror("connect");
    exit(1);
  }
  return fd;
}

constexpr uint64_t smallInteger(int64_t n) {
  return static_cast<uint64_t>(n) * 8 + 2;
}

void printError(const char *what) {
  TwkErrorSType err;
  if (TwkErr(&err)) {
    printf("%s failed: error %d, %s\n", what, err.number, err.message);
  } else {
    printf("%s answered no error\n", what);
  }
}

}  // namespace

int main() {
  VerBanner(stdout, "twdemo", "Tarnwell client library demo", 0);
  VerEndEdge(stdout);

  char id[512];
  HostIdString(id, sizeof id);
  printf("Host: %s\n", id);

  // The TLS library is found by its system name beside the libraries.
  if (!HostEnvIsSet("TARNWELL_LIB")) HostSetEnv("TARNWELL_LIB", TW_DEMO_LIB_DIR);
  printf("TLS library bound: %s\n", SslStateInit() ? "yes" : "no");

  // The stand-in session process: request 13 (execute a string) is answered
  // with SmallInteger 7 the first time and with a compile error the second.
  peer::PeerSessionConfig config;
  config.clientSwapped = false;  // the session starts as a login would leave it
  peer::PeerSession session(config);
  int calls = 0;
  session.on(13, 7, [&calls](const peer::PeerCommand &, peer::PeerReply &reply) {
    if (calls++ == 0) {
      reply.out.oop(smallInteger(7));
      return;
    }
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 1001;
    err.context = 0x14;
    err.message = "a CompileError occurred (error 1001), undefined symbol";
    reply.out.errorPacket(err);
  });
  peer::Server server(session.script());

  const int sessionId = TwkSupAttachConnectedSession(connectLoopback(server.port()), 0, 0);
  printf("Session %d attached to the session process on port %u\n", sessionId, server.port());

  const OopType seven = TwkExecuteStr("3+4", 0x14);
  if (seven == smallInteger(7)) {
    printf("TwkExecuteStr(\"3+4\") = SmallInteger %" PRId64 "\n",
           static_cast<int64_t>((seven - 2) / 8));
  } else {
    printError("TwkExecuteStr(\"3+4\")");
  }
  const OopType bad = TwkExecuteStr("3 +* 4", 0x14);
  printf("TwkExecuteStr(\"3 +* 4\") = 0x%" PRIx64 " (nil)\n", static_cast<uint64_t>(bad));
  printError("TwkExecuteStr(\"3 +* 4\")");

  printf("The session process received %zu commands; first request code %u\n",
         session.commands().size(),
         session.commands().empty() ? 0u : static_cast<unsigned>(session.commands()[0].code));
  // No logout yet: releasing the slot closes the connection, which ends the
  // stand-in session process's script.
  TwkSupReleaseSession(sessionId);
  server.waitDone(5000);
  return seven == smallInteger(7) ? 0 : 1;
}
