// Runs a program with its standard output closed, as a service manager or
// "prog >&-" starts it, for the tests of the client libraries' descriptors:
// a descriptor a library made then took number 1, and what the program
// printed went into it.  Bounded by a guard far beyond any run's time: a
// program still running then is killed, never waited for.
#ifndef TW_TESTS_STDOUT_CLOSED_RUN_H
#define TW_TESTS_STDOUT_CLOSED_RUN_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_session.h"

extern char **environ;

struct StdoutClosedRun {
  int status = -1;    // exit status, 128 + signal, or -1 when it could not start
  bool hung = false;  // killed by the guard
  std::string err;    // what it wrote on standard error
};

// argv[0] is the program's path.  Standard input is /dev/null; standard
// error goes to a file of its own, read back into the answer.
inline StdoutClosedRun RunWithStdoutClosed(const std::vector<std::string> &argv) {
  constexpr auto kGuard = std::chrono::seconds(60);
  StdoutClosedRun r;
  const char *tmp = getenv("TMPDIR");
  std::string errPath =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tw_stdout_closed_XXXXXX";
  const int errFd = mkstemp(errPath.data());
  if (errFd < 0) return r;
  close(errFd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclose(&actions, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    unlink(errPath.c_str());
    return r;
  }
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= guard) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      r.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.status = 128 + WTERMSIG(raw);
  std::ifstream f(errPath, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  r.err = s.str();
  unlink(errPath.c_str());
  return r;
}

// Runs an application's C program (its arguments: the service, user and
// password it logs in with) with its standard output closed, against a
// login rig of its library (a LoginRig or a TsLoginRig) whose session
// process answers the execution of 3+4 with 7.  The program logs in,
// executes twice printing each result, and logs out: the session process
// must receive exactly those requests and no other byte (a stray byte breaks
// the framing, or inside TLS the records, and the requests end short).
template <typename Rig>
void ExpectOnlyTheProtocolWithStdoutClosed(const char *program) {
  decltype(Rig::options) options;
  options.login.clientInThisProcess = false;
  Rig rig(options);
  rig.session.on(
      peer::kPeerExecuteStrFromContext, 7,
      [](const peer::PeerCommand &, peer::PeerReply &reply) { reply.out.oop(7 * 8 + 2); });
  // The session's server reads the script once the program has connected,
  // an order that ThreadSanitizer cannot see through another process: the
  // lock that the server takes on accepting shows it the script set first.
  (void)rig.vell->lastReceived();
  const StdoutClosedRun run =
      RunWithStdoutClosed({program, rig.serviceNrs(), options.login.user, options.login.password});
  EXPECT_FALSE(run.hung);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(rig.problems(), "");
  std::vector<int> codes;
  for (const peer::PeerCommand &c : rig.session.received()) {
    codes.push_back(c.kind == peer::PeerEventKind::command ? c.code : -1);
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 177, 13, 13, 36}));
}

#endif
