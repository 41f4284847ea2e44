/*
 * Parses the command-line options, builds the login configuration from them, and reports how a run
 * ended. PeerStandInParse passes each option and its value to a callback that fills
 * PeerStandInOptions. PeerStandInLogin turns the filled options into a PeerLoginConfig, so it must
 * run after parsing. PeerStandInEnd prints the refused logins, protocol faults and session failure
 * to standard error and returns the exit status.
 */
#include "peer_stand_in.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "peer_ts_client.h"

namespace peer {

int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options) {
  // The callback answers 1 when it took the option, 2 when the option's value was rejected, and 0
  // when the option is none of these six.
  return PeerStandInArgs(program, usage, argc, argv,
                         [&](const std::string &opt, const std::string &value) {
                           long long n = 0;
                           if (opt == "--port-file") {
                             if (!PeerStandInName(program, opt, value, "file name")) return 2;
                             options->portFile = value;
                           } else if (opt == "--user") {
                             options->user = value;
                           } else if (opt == "--password") {
                             options->password = value;
                           } else if (opt == "--connections") {
                             // The value must lie between 1 and INT_MAX, so the cast to int below
                             // cannot truncate.
                             if (!PeerStandInNumber(program, opt, value, 1, INT_MAX, &n)) return 2;
                             options->connections = static_cast<int>(n);
                           } else if (opt == "--client") {
                             // Only the value ts is accepted, and it can only turn the thread-safe
                             // client on.
                             if (!PeerStandInChoice(program, opt, value, {"ts"})) return 2;
                             options->threadSafeClient = true;
                           } else if (opt == "--keep-tls") {
                             if (!PeerStandInChoice(program, opt, value, {"0", "1"})) return 2;
                             options->keepTls = value == "1";
                           } else {
                             return 0;
                           }
                           return 1;
                         });
}

PeerLoginConfig PeerStandInLogin(const PeerStandInOptions &options) {
  PeerLoginConfig lc;
  lc.user = options.user;
  lc.password = options.password;
  lc.vellProcessId = static_cast<int32_t>(getpid());
  lc.clientInThisProcess = false;
  lc.refuseWrongCredentials = true;
  // Without --keep-tls 1, finalFlags is set to kPeerFinalSuccess; with it, finalFlags keeps
  // whatever PeerLoginConfig starts with.
  if (!options.keepTls) lc.finalFlags = kPeerFinalSuccess;
  if (options.threadSafeClient) PeerExpectThreadSafeClient(&lc);
  return lc;
}

int PeerStandInEnd(const PeerLogin &login, const PeerSession &session) {
  const std::vector<std::string> refusals = login.refusals();
  fprintf(stderr, "refused logins: %zu\n", refusals.size());
  for (const std::string &why : refusals) {
    fprintf(stderr, "refused login: %s\n", why.c_str());
  }
  for (const std::string &fault : login.faults()) {
    fprintf(stderr, "protocol fault: %s\n", fault.c_str());
  }
  const std::string failure = session.failure();
  if (!failure.empty()) fprintf(stderr, "session failure: %s\n", failure.c_str());
  // Refused logins alone never fail the run: the status is 1 only when there is a protocol fault
  // or a session failure.
  return login.faults().empty() && failure.empty() ? 0 : 1;
}

}  // namespace peer
