#include "peer_stand_in.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "peer_ts_client.h"

namespace peer {

int PeerStandInArgs(
    const char *program, const char *usage, int argc, char **argv,
    const std::function<int(const std::string &option, const std::string &value)> &take) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(usage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt.compare(0, 2, "--") != 0) {
      fprintf(stderr, "%s: \"%s\" is not an option (options begin with --)\n", program,
              opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
    // A lone option is refused: skipped, the program would serve as if
    // nothing had been asked, and taking the next option for its value
    // would hide that one.
    if (i + 1 == argc || std::string(argv[i + 1]).compare(0, 2, "--") == 0) {
      fprintf(stderr, "%s: option %s needs a value\n", program, opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
    const int took = take(opt, argv[i + 1]);
    if (took == 2) return 2;
    if (took == 0) {
      fprintf(stderr, "%s: unknown option %s\n", program, opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
  }
  return -1;
}

bool PeerStandInNumber(const char *program, const std::string &option, const std::string &value,
                       long long min, long long max, long long *out) {
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char *digits = value.c_str() + (hex ? 2 : 0);
  char *end = nullptr;
  errno = 0;
  const long long n = (isxdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')
                          ? strtoll(digits, &end, hex ? 16 : 10)
                          : 0;
  if (end == nullptr || end == digits || *end != '\0' || errno != 0 || (hex && digits[0] == '-') ||
      n < min || n > max) {
    fprintf(stderr, "%s: %s takes a whole number from %lld to %lld, not \"%s\"\n", program,
            option.c_str(), min, max, value.c_str());
    return false;
  }
  *out = n;
  return true;
}

bool PeerStandInChoice(const char *program, const std::string &option, const std::string &value,
                       const std::vector<std::string> &words) {
  if (std::find(words.begin(), words.end(), value) != words.end()) return true;
  std::string known;
  for (const std::string &w : words) known += (known.empty() ? "" : ", ") + w;
  fprintf(stderr, "%s: %s takes one of: %s; not \"%s\"\n", program, option.c_str(), known.c_str(),
          value.c_str());
  return false;
}

int PeerStandInParse(const char *program, const char *usage, int argc, char **argv,
                     PeerStandInOptions *options) {
  return PeerStandInArgs(program, usage, argc, argv,
                         [&](const std::string &opt, const std::string &value) {
                           long long n = 0;
                           if (opt == "--port-file") {
                             options->portFile = value;
                           } else if (opt == "--user") {
                             options->user = value;
                           } else if (opt == "--password") {
                             options->password = value;
                           } else if (opt == "--connections") {
                             if (!PeerStandInNumber(program, opt, value, 1, INT_MAX, &n)) return 2;
                             options->connections = static_cast<int>(n);
                           } else if (opt == "--client") {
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
  return login.faults().empty() && failure.empty() ? 0 : 1;
}

}  // namespace peer
