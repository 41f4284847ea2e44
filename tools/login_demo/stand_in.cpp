// A stand-in for a launcher and a session process, for the demo: no real
// session process exists on this machine.  The launcher (anonymous TLS)
// answers the port of the session process, which plays the login (TLS with
// SRP, the user's password checked by SRP) and evaluates the simplest
// Smalltalk: "<integer> <op> <integer>" with op one of + - *.  Anything else
// is answered with a doesNotUnderstand error.  A wrong user or password is
// refused as a session process refuses it (peer::PeerStandInLogin).
//
//   tw_stand_in --port-file F [--user U] [--password P] [--connections N]
//               [--keep-tls 0|1]     (1: the session stays inside TLS)
//               [--client ts]        (quiet logins of the thread-safe library)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "  Prints the launcher's and the session process's ports, then serves N logins\n"
    "  (1 by default) and ends; --port-file also writes the launcher's port to F.\n"
    "  A login as another user or with another password is refused, as a session\n"
    "  process refuses it, and reported on standard error at the end.\n";

}  // namespace

int main(int argc, char **argv) {
  peer::PeerStandInOptions o;
  const int status = peer::PeerStandInParse("tw_stand_in", kUsage, argc, argv, &o);
  if (status >= 0) return status;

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
  peer::Server vell(login.script(), o.connections);

  peer::Launcher launcher(peer::LauncherToPort(vell.port()));
  printf("stand-in launcher on port %u, session process on port %u\n", launcher.port(),
         vell.port());
  fflush(stdout);
  if (!o.portFile.empty() && !peer::LauncherWritePortFile(o.portFile, launcher.port())) return 1;
  vell.waitDone(600000);
  return peer::PeerStandInEnd(login, session);
}
