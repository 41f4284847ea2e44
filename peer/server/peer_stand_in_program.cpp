#include "peer_stand_in_program.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace peer {

int PeerStandInArgs(
    const char *program, const char *usage, int argc, char **argv,
    const std::function<int(const std::string &option, const std::string &value)> &take,
    const std::vector<std::string> &flags) {
  // The first pass finds --help anywhere, even where a value belongs: "--name -h" prints usage. So
  // no value can be -h or --help.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(usage, stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt.compare(0, 2, "--") != 0) {
      fprintf(stderr, "%s: \"%s\" is not an option (options begin with --)\n", program,
              opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
    const bool flag = std::find(flags.begin(), flags.end(), opt) != flags.end();
    // A lone option is refused: skipped, the program would serve as if
    // nothing had been asked, and taking the next option for its value
    // would hide that one.
    if (!flag && (i + 1 == argc || std::string(argv[i + 1]).compare(0, 2, "--") == 0)) {
      fprintf(stderr, "%s: option %s needs a value\n", program, opt.c_str());
      fputs(usage, stderr);
      return 2;
    }
    const int took = take(opt, flag ? "" : argv[++i]);
    // take has already said why it refused, so no usage follows. Any answer other than 0 and 2
    // counts as taken.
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
  // "0x" alone is not hex. It is parsed as decimal, stopping at 'x', and is refused because *end
  // is not the end of the string.
  const bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const char *digits = value.c_str() + (hex ? 2 : 0);
  char *end = nullptr;
  errno = 0;
  // strtoll would skip leading white space and accept '+'. Requiring a digit or '-' first refuses
  // " 5" and "+5", and end then stays null.
  const long long n = (isxdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '-')
                          ? strtoll(digits, &end, hex ? 16 : 10)
                          : 0;
  // "0x10" gives 16. "0x-5" is refused, although strtoll would take it, and an overflow is refused
  // through ERANGE.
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
  // The match is exact and case-sensitive; the refusal lists the words joined by ", ".
  if (std::find(words.begin(), words.end(), value) != words.end()) return true;
  std::string known;
  for (const std::string &w : words) known += (known.empty() ? "" : ", ") + w;
  fprintf(stderr, "%s: %s takes one of: %s; not \"%s\"\n", program, option.c_str(), known.c_str(),
          value.c_str());
  return false;
}

bool PeerStandInName(const char *program, const std::string &option, const std::string &value,
                     const char *what) {
  if (!value.empty()) return true;
  fprintf(stderr, "%s: %s takes a %s, not an empty one\n", program, option.c_str(), what);
  return false;
}

// The mask is per thread, and threads started later inherit it. The returned set is the one
// sigtimedwait waits on.
sigset_t PeerStandInBlockStops() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  return stops;
}

// The 2 ms time-out of sigtimedwait doubles as the interval between looks at done(). A signal that
// comes once done() holds stays pending. The guard is checked only when bounded, and then answers
// 0, like done().
int PeerStandInServe(const sigset_t &stops, const std::function<bool()> &done, bool bounded) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!done()) {
    if (bounded && std::chrono::steady_clock::now() > guard) break;
    timespec tick = {0, 2 * 1000 * 1000};
    const int sig = sigtimedwait(&stops, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) return sig;
  }
  return 0;
}

// The ports are taken now, as the reference for later checks. After interrupt(), shutdown rather
// than close ends the new connection while leaving the descriptor to the script, which still
// closes it.
void PeerStandInConnection::begin(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  ports_ = portsOf(fd);
  if (stopped_) shutdown(fd_, SHUT_RDWR);
}

// Forgetting fd_ is enough: with fd_ at -1, sameConnection() is false whatever ports_ holds.
void PeerStandInConnection::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = -1;
}

// The kernel's TCP state leaves ESTABLISHED once the client has sent FIN or either side has shut
// the socket down.
bool PeerStandInConnection::established() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sameConnection()) return false;
  tcp_info info{};
  socklen_t len = sizeof info;
  return getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
         info.tcpi_state == TCP_ESTABLISHED;
}

// stopped_ never resets, so every later begin() ends its connection too. Shutting down both ways
// gives a script blocked in a read end of stream.
void PeerStandInConnection::interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  if (sameConnection()) shutdown(fd_, SHUT_RDWR);
}

// The local port goes in the high 16 bits, the remote port in the low: local 4000 and remote 51000
// give 4000 << 16 | 51000. A closed, unconnected or non-IPv4 socket gives 0.
uint32_t PeerStandInConnection::portsOf(int fd) {
  sockaddr_in mine{}, theirs{};
  socklen_t a = sizeof mine, b = sizeof theirs;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&mine), &a) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr *>(&theirs), &b) != 0 ||
      mine.sin_family != AF_INET) {
    return 0;
  }
  return uint32_t(ntohs(mine.sin_port)) << 16 | ntohs(theirs.sin_port);
}

// The caller holds mutex_. When the script has closed fd_ and the number now belongs to another
// socket, the ports differ and nothing is done to it.
bool PeerStandInConnection::sameConnection() const {
  return fd_ >= 0 && ports_ != 0 && portsOf(fd_) == ports_;
}

}  // namespace peer
