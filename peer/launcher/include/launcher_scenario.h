// Options of the stand-in launcher program, from its command line or from a
// scenario file (one option a line, without its "--": "success 50001").
#ifndef PEER_LAUNCHER_SCENARIO_H
#define PEER_LAUNCHER_SCENARIO_H

#include <string>
#include <vector>

#include "launcher_peer.h"

namespace peer {

struct LauncherService {
  std::string name;
  int status = 9;
  int kind = 4;
  int port = 0;
};

struct LauncherOptions {
  std::string bindAddress = "127.0.0.1";
  int port = 0;
  std::string portFile;  // the chosen port is written here as well
  std::string replyLine = "Anon=Ready";
  std::string tls = "anon";  // anon, cert or none
  std::string certFile, keyFile;
  int answerByte = 1;
  std::string success = "50001";          // the port answered to a start request
  std::string error;                      // when set: "ERROR  <text>" to every start request
  std::vector<LauncherService> services;  // what a listing shows
  std::string hostId = "77";
  size_t segment = 0;   // reply written in pieces of this size
  long oversized = 0;   // > 0: the reply is that many bytes with no NUL
  long sizeLies = -1;   // >= 0: listings announce this size
  bool stay = false;    // keep the connection after the reply and echo
  bool silent = false;  // never answer a request
  LauncherSilence silentAt = LauncherSilence::kNone;  // where every connection falls silent
  bool noRecords = false;                             // keep no record of the connections
  int connections = 0;  // end after this many connections (0: when stopped)
};

extern const char *const kLauncherUsage;

// Reads tw_launcher_peer's command line into opts, through
// peer::PeerStandInArgs: "--name value" pairs, the flags --stay, --silent
// and --no-records, and "--scenario FILE", whose lines are options too.
// Every value is checked (a number within its range, a word among its
// choices, a port file's name not empty).  Answers -1 to go on, else the
// status to end with: 0 after --help, 2 after the reason on standard error.
int LauncherParseArgs(int argc, char **argv, LauncherOptions *opts);
// The listener's configuration for the options; false with why (a file
// that cannot be read).
bool LauncherConfigFromOptions(const LauncherOptions &opts, LauncherConfig *config,
                               std::string *error);

}  // namespace peer

#endif
