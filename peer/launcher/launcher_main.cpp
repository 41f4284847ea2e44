// tw_launcher_peer: the stand-in launcher on its own, for a person trying the
// client by hand.  Every option is checked before it serves (status 2 with
// the reason), and a port file it cannot write ends it with status 1 and
// the reason.  Prints "port N" once it listens and serves until it is
// stopped (SIGINT, SIGTERM) or has served --connections, and then reports
// the connections it served on standard error (status 0).
#include <signal.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "launcher_scenario.h"
#include "launcher_stand_in.h"
#include "peer_stand_in_program.h"

namespace {

// How many connections were served, and (unless --no-records) each one's
// request and how it ended.
void report(const peer::Launcher &launcher) {
  fprintf(stderr, "connections: %d\n", launcher.served());
  for (const peer::LauncherRecord &r : launcher.records()) {
    fprintf(stderr, "connection: request \"%s\"", r.request.c_str());
    if (!r.failure.empty()) fprintf(stderr, ", failed: %s", r.failure.c_str());
    if (!r.silence.empty()) fprintf(stderr, ", silent until: %s", r.silence.c_str());
    fputc('\n', stderr);
  }
}

}  // namespace

int main(int argc, char **argv) {
  peer::LauncherOptions opts;
  const int status = peer::LauncherParseArgs(argc, argv, &opts);
  if (status >= 0) return status;
  peer::LauncherConfig config;
  std::string error;
  if (!peer::LauncherConfigFromOptions(opts, &config, &error)) {
    fprintf(stderr, "tw_launcher_peer: %s\n%s", error.c_str(), peer::kLauncherUsage);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const sigset_t stops = peer::PeerStandInBlockStops();
  std::unique_ptr<peer::Launcher> launcher;
  try {
    launcher = std::make_unique<peer::Launcher>(config);
  } catch (const std::exception &e) {
    fprintf(stderr, "tw_launcher_peer: %s\n", e.what());
    return 1;
  }
  if (!opts.portFile.empty() && !peer::LauncherWritePortFile(opts.portFile, launcher->port())) {
    return 1;
  }
  printf("port %u\n", launcher->port());
  fflush(stdout);
  const int connections = opts.connections;
  peer::PeerStandInServe(
      stops, [&] { return connections > 0 && launcher->served() >= connections; }, false);
  // A connection being served sees the stop at its next step: a kept or a
  // silent one at once, a conversation within its step's time-out.
  launcher->stop();
  report(*launcher);
  return 0;
}
