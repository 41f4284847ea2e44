// A stand-in for a launcher and a session process, for the demo: no real
// session process exists on this machine.  The launcher (anonymous TLS)
// answers the port of the session process, which plays the login (TLS with
// SRP, the user's password checked by SRP) and evaluates the simplest
// Smalltalk: "<integer> <op> <integer>" with op one of + - *.  Anything else
// is answered with a doesNotUnderstand error.  A wrong user or password is
// refused as a session process refuses it (peer::PeerStandInLogin).
//
// It ends once N logins have succeeded (a refused login is not one served,
// so a wrong password does not use up the only login of --connections 1),
// or when it is stopped (SIGINT, SIGTERM), which ends a session still
// logged in; either way with its report on standard error.
//
//   tw_stand_in --port-file F [--user U] [--password P] [--connections N]
//               [--keep-tls 0|1]     (1: the session stays inside TLS)
//               [--client ts]        (quiet logins of the thread-safe library)
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "demo_arithmetic.h"
#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_login.h"
#include "peer_server.h"
#include "peer_session.h"
#include "peer_stand_in.h"

namespace {

constexpr uint64_t kNil = 0x14;

const char kUsage[] =
    "usage: tw_stand_in [--port-file F] [--user U] [--password P] [--connections N]\n"
    "                   [--keep-tls 0|1] [--client ts]\n"
    "  Prints the launcher's and the session process's ports, then serves until N\n"
    "  logins (1 by default) have succeeded and ends; --port-file also writes the\n"
    "  launcher's port to F.  A login as another user or with another password is\n"
    "  refused, as a session process refuses it, and does not count.  Ctrl-C\n"
    "  (SIGINT) or SIGTERM stops it sooner and ends a session still logged in.\n"
    "  It then reports the refused logins, each with why, on standard error.\n";

}  // namespace

int main(int argc, char **argv) {
  peer::PeerStandInOptions o;
  const int status = peer::PeerStandInParse("tw_stand_in", kUsage, argc, argv, &o);
  if (status >= 0) return status;
  const sigset_t stops = peer::PeerStandInBlockStops();

  peer::PeerSessionConfig sc;
  sc.readTimeoutMs = 60000;
  peer::PeerSession session(sc);
  const peer::PeerLoginConfig lc = peer::PeerStandInLogin(o);
  peer::PeerLogin login(session, lc);
  // Request 13: execute a source text.
  session.on(13, 7, [](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    const std::string source = cmd.items.size() > 2 ? cmd.items[2].asText() : "";
    int64_t value = 0;
    if (DemoEvaluate(source, &value)) {
      reply.out.oop(static_cast<uint64_t>(value) * 8 + 2);  // a SmallInteger
      return;
    }
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 2010;
    err.context = kNil;
    err.message = "a MessageNotUnderstood occurred (error 2010), the stand-in cannot evaluate '" +
                  source + "'";
    reply.out.errorPacket(err);
  });
  // A connection counts once its script has returned with one more login
  // answered with success: the session has ended before the program does.
  peer::PeerStandInConnection current;
  std::atomic<int> served{0};
  const peer::Server::Script loginScript = login.script();
  auto vell = std::make_unique<peer::Server>(
      [&](peer::Conn &conn) {
        const int before = login.successes();
        current.begin(conn.fd());
        loginScript(conn);
        current.end();
        if (login.successes() > before) served.fetch_add(1);
      },
      INT_MAX);

  peer::Launcher launcher(peer::LauncherToPort(vell->port()));
  printf("stand-in launcher on port %u, session process on port %u\n", launcher.port(),
         vell->port());
  fflush(stdout);
  if (!o.portFile.empty() && !peer::LauncherWritePortFile(o.portFile, launcher.port())) return 1;
  peer::PeerStandInServe(
      stops, [&] { return served.load() >= o.connections; }, true);
  // A session still logged in ends now; the report is written once the
  // server's thread is done with it.
  current.interrupt();
  vell.reset();
  launcher.stop();
  return peer::PeerStandInEnd(login, session);
}
