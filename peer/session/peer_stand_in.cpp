#include "peer_stand_in.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "peer_ts_client.h"

namespace peer {

int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options) {
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      fputs(usage, stdout);
      return 0;
    }
    if (i + 1 == argc) {
      // A lone option is refused: skipped, the program would serve as if
      // nothing had been asked.
      fprintf(stderr, "%s: %s needs a value\n", program, opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
    const std::string value = argv[i + 1];
    if (opt == "--port-file") {
      options->portFile = value;
    } else if (opt == "--user") {
      options->user = value;
    } else if (opt == "--password") {
      options->password = value;
    } else if (opt == "--connections") {
      options->connections = atoi(value.c_str());
    } else if (opt == "--client") {
      options->threadSafeClient = value == "ts";
    } else if (opt == "--keep-tls") {
      options->keepTls = atoi(value.c_str()) != 0;
    } else {
      fprintf(stderr, "%s: unknown option %s\n", program, opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
  }
  return -1;
}

PeerLoginConfig PeerStandInLogin(const PeerStandInOptions &options) {
  PeerLoginConfig lc;
  lc.user = options.user;
  lc.password = options.password;
  lc.vellProcessId = static_cast<int32_t>(getpid());
  lc.clientInThisProcess = false;
  if (!options.keepTls) lc.finalFlags = kPeerFinalSuccess;
  if (options.threadSafeClient) PeerExpectThreadSafeClient(&lc);
  return lc;
}

int PeerStandInEnd(const PeerLogin &login, const PeerSession &session) {
  for (const std::string &fault : login.faults()) {
    fprintf(stderr, "protocol fault: %s\n", fault.c_str());
  }
  return login.faults().empty() && session.failure().empty() ? 0 : 1;
}

}  // namespace peer
