// The stand-in launcher and session process that the allocation-failure
// tests log in to, in a process of its own so that none of its allocations
// is counted or failed.  It serves logins one after another for ever: the
// password login (TLS with SRP), request 13 evaluating "<integer> <op>
// <integer>", the object requests from its store (which holds the byte
// object kAllocFailBytesOop) and the logout.
//
//   alloc_fail_peer --port-file F --client classic|classic-cache|ts
//
// classic-cache: a classic client that sets the cache name
// kAllocFailCacheName before each login; a login that carries another is
// refused with kAllocFailCacheRefused, so that a name the library lost
// while it answered that it kept it fails the login.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "alloc_fail_peer_data.h"
#include "demo_arithmetic.h"
#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_ts_client.h"
#include "peer_login.h"
#include "peer_object_requests.h"
#include "peer_server.h"
#include "peer_session.h"

int main(int argc, char **argv) {
  std::string portFile;
  std::string client = "classic";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--port-file") {
      portFile = argv[i + 1];
    } else if (opt == "--client") {
      client = argv[i + 1];
    } else {
      fprintf(stderr, "alloc_fail_peer: unknown option %s\n", opt.c_str());
      return 2;
    }
  }

  peer::PeerSessionConfig sc;
  // A client that failed and kept its connection open holds up the next
  // login only this long.
  sc.readTimeoutMs = 10000;
  peer::PeerSession session(sc);
  peer::PeerServeObjectRequests(session);
  peer::PeerObject bytes;
  bytes.oop = kAllocFailBytesOop;
  bytes.objClass = kAllocFailStringClass;
  bytes.isBytes = true;
  bytes.bytes.assign(kAllocFailBytes, kAllocFailBytes + sizeof kAllocFailBytes - 1);
  session.store().insert(bytes);

  peer::PeerLoginConfig lc;
  lc.user = kAllocFailUser;
  lc.password = kAllocFailPassword;
  lc.vellProcessId = static_cast<int32_t>(getpid());
  lc.clientInThisProcess = false;
  if (client == "ts") peer::PeerExpectThreadSafeClient(&lc);
  const bool cacheNamed = client == "classic-cache";
  if (cacheNamed) lc.cacheName = kAllocFailCacheName;
  peer::PeerLogin login(session, lc);
  if (cacheNamed) {
    const peer::PeerHandler loginWithTheName = session.handlerFor(0);
    session.on(0, 9, [loginWithTheName](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
      const std::string name = cmd.items.size() > 4 ? cmd.items[4].asText() : "";
      if (name == kAllocFailCacheName) {
        loginWithTheName(cmd, reply);
        return;
      }
      peer::PeerErrorRecord refusal;
      refusal.category = 231169;
      refusal.number = kAllocFailCacheRefused;
      refusal.message = "the stand-in refuses the cache name '" + name + "', not '" +
                        kAllocFailCacheName + "' that the client set";
      reply.out.errorPacket(refusal);
    });
  }
  session.on(13, 7, [](const peer::PeerCommand &cmd, peer::PeerReply &reply) {
    const std::string source = cmd.items.size() > 2 ? cmd.items[2].asText() : "";
    int64_t value = 0;
    if (DemoEvaluate(source, &value)) {
      reply.out.oop(static_cast<uint64_t>(value) * 8 + 2);
      return;
    }
    peer::PeerErrorRecord err;
    err.category = 231169;
    err.number = 2010;
    err.context = 0x14;
    err.message = "the stand-in cannot evaluate '" + source + "'";
    reply.out.errorPacket(err);
  });
  // Protocol faults of half-made logins are expected here: the client gave
  // up where its allocation failed.
  peer::Server vell(login.script(), 1 << 30);

  peer::Launcher launcher(peer::LauncherToPort(vell.port()));
  if (!peer::LauncherWritePortFile(portFile, launcher.port())) return 1;
  // Ended by the test with SIGTERM.
  for (;;) pause();
}
