// What the login stand-in programs (the demo's tw_stand_in and the
// benchmarks' bench_stand_in) share: their options, the login those options
// ask for, and how they end.
#ifndef TW_PEER_STAND_IN_H
#define TW_PEER_STAND_IN_H

#include <string>

#include "peer_login.h"
#include "peer_session.h"

namespace peer {

struct PeerStandInOptions {
  std::string portFile;  // also write the launcher's port here
  std::string user = "DataCurator";
  std::string password = "swordfish";
  int connections = 1;            // logins served before the program ends
  bool keepTls = true;            // the session stays inside TLS after the login
  bool threadSafeClient = false;  // the thread-safe library's quiet login
};

// Reads "--port-file F --user U --password P --connections N --keep-tls 0|1
// --client ts" into options, which hold the program's defaults.  Answers -1
// to go on, else the status to end with: 0 after --help or -h (usage on
// standard output), 2 for an unknown option or one without its value (the
// reason, then usage, on standard error).
int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options);

// The login the options ask for, played by a session process of this pid.
PeerLoginConfig PeerStandInLogin(const PeerStandInOptions &options);

// Reports the login's protocol faults on standard error; the exit status:
// 0 when there were none and the session did not fail.
int PeerStandInEnd(const PeerLogin &login, const PeerSession &session);

}  // namespace peer

#endif
