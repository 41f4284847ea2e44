// The cost of a poll that finds nothing: TwkNbEnd_ on a call whose reply
// never comes, next to one raw poll(2) with a time-out of 0 on the same
// socket, in the same run.  The session process is a child process that
// swallows what it is sent and answers nothing (it records nothing).  The
// two are timed in turns, nine rounds, and the median ratio printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "rpc_session_table.h"
#include "twk_nb.h"

namespace {

constexpr int kPolls = 200000;
constexpr int kRounds = 9;

// The silent session process: accepts one connection and reads until it ends.
pid_t startSilentPeer(uint16_t *port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len)) {
    return -1;
  }
  *port = ntohs(a.sin_port);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = accept(listener, nullptr, nullptr);
    char buf[4096];
    while (fd >= 0 && read(fd, buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(listener);
  return pid;
}

int connectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}


template <typename F>
double timed(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  uint16_t port = 0;
  const pid_t peer = startSilentPeer(&port);
  if (peer < 0) return 1;
  TwkSupInitCallState();
  const int fd = connectTo(port);
  const int id = fd >= 0 ? TwkSupAttachConnectedSession(fd, 0, 0) : 0;
  if (id == 0) return 1;
  TwkNbExecuteStr("3+4", OOP_NIL);
  int sink = 0;
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; round++) {
    const double library = timed([&] {
      int32_t result;
      for (int i = 0; i < kPolls; i++) sink += TwkNbEnd_(&result);
    });
    const double raw = timed([&] {
      for (int i = 0; i < kPolls; i++) {
        pollfd p = {fd, POLLIN, 0};
        sink += poll(&p, 1, 0);
      }
    });
    ratios.push_back(library / raw);
    printf("round %d: TwkNbEnd_ %.1f ns, poll(2) %.1f ns\n", round, library * 1e9 / kPolls,
           raw * 1e9 / kPolls);
  }
  std::sort(ratios.begin(), ratios.end());
  printf("a poll that finds nothing: median ratio TwkNbEnd_ / poll(2) %.3f (sink %d)\n",
         ratios[kRounds / 2], sink);
  TwkSupReleaseSession(id);
  kill(peer, SIGTERM);
  waitpid(peer, nullptr, 0);
  return 0;
}
