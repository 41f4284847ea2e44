// What the login stand-in programs (the demo's tw_stand_in and the
// benchmarks' bench_stand_in) share: their options, the login those options
// ask for, and how they end.
#ifndef TW_PEER_STAND_IN_H
#define TW_PEER_STAND_IN_H

#include <functional>
#include <string>
#include <vector>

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
// to go on, else the status to end with, as PeerStandInArgs does.
int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options);

// A stand-in program's command line: "--option value" pairs.  --help or -h
// anywhere prints usage on standard output and answers 0.  Otherwise each
// pair goes to take(option, value), which answers 1 when it took it, 0 for
// an option it does not know, and 2 for a value it refused (after saying
// why, as PeerStandInNumber and PeerStandInChoice do).  A word where an
// option belongs, an option without its value (the next word is another
// option) and an unknown option are refused with the reason and usage on
// standard error.  Answers -1 to go on, else the status to end with (2).
int PeerStandInArgs(
    const char *program, const char *usage, int argc, char **argv,
    const std::function<int(const std::string &option, const std::string &value)> &take);

// The value of a number option: decimal, or hexadecimal after 0x, whole and
// within [min, max].  False after the reason on standard error.
bool PeerStandInNumber(const char *program, const std::string &option, const std::string &value,
                       long long min, long long max, long long *out);
// The value of an option that takes one of a few words.  False after the
// reason on standard error.
bool PeerStandInChoice(const char *program, const std::string &option, const std::string &value,
                       const std::vector<std::string> &words);

// The login the options ask for, played by a session process of this pid
// that refuses a wrong user or password as a session process does.
PeerLoginConfig PeerStandInLogin(const PeerStandInOptions &options);

// Reports on standard error the logins refused (a count, then each with
// why), the login's protocol faults and the session's failure; the exit
// status: 0 when there were no faults and the session did not fail.
int PeerStandInEnd(const PeerLogin &login, const PeerSession &session);

}  // namespace peer

#endif
