// What the login stand-in programs (the demo's tw_stand_in and the
// benchmarks' bench_stand_in) share: their options, the login those options
// ask for, and how they end.  The command-line and stop helpers of every
// stand-in program are peer_stand_in_program.h's, included here.
#ifndef TW_PEER_STAND_IN_H
#define TW_PEER_STAND_IN_H

#include <functional>
#include <string>
#include <vector>

#include "peer_login.h"
#include "peer_session.h"
#include "peer_stand_in_program.h"

namespace peer {

struct PeerStandInOptions {
  std::string portFile;  // also write the launcher's port here
  std::string user = "DataCurator";
  std::string password = "swordfish";
  // tw_stand_in: logins that succeed before it ends (a refused one does not
  // count); bench_stand_in: connections served before it ends.
  int connections = 1;
  bool keepTls = true;            // the session stays inside TLS after the login
  bool threadSafeClient = false;  // the thread-safe library's quiet login
};

// Reads "--port-file F --user U --password P --connections N --keep-tls 0|1
// --client ts" into options, which hold the program's defaults (an empty F
// is refused).  Answers -1 to go on, else the status to end with, as
// PeerStandInArgs does.
int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options);

// The login the options ask for, played by a session process of this pid
// that refuses a wrong user or password as a session process does.
PeerLoginConfig PeerStandInLogin(const PeerStandInOptions &options);

// Reports on standard error the logins refused (a count, then each with
// why), the login's protocol faults and the session's failure; the exit
// status: 0 when there were no faults and the session did not fail.
int PeerStandInEnd(const PeerLogin &login, const PeerSession &session);

}  // namespace peer

#endif
