// Runs a program to its end, as a test runs a program under test that ends
// by itself: standard input from /dev/null, standard output closed (as a
// service manager or "prog >&-" starts it) or sent to /dev/null, standard
// error kept.  Bounded by a guard far beyond any run's time: a program still
// running then (one that serves where it should have refused) is killed,
// never waited for.
#ifndef TW_TESTS_PROGRAM_RUN_H
#define TW_TESTS_PROGRAM_RUN_H

#include <fcntl.h>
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

extern char **environ;

struct ProgramRun {
  int status = -1;    // exit status, 128 + signal, or -1 when it could not start
  bool hung = false;  // killed by the guard
  std::string err;    // what it wrote on standard error
};

enum class ProgramStdout { kClosed, kDevNull };

// argv[0] is the program's path.
inline ProgramRun RunProgram(const std::vector<std::string> &argv, ProgramStdout out) {
  constexpr auto kGuard = std::chrono::seconds(60);
  ProgramRun r;
  const char *tmp = getenv("TMPDIR");
  std::string errPath =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tw_program_run_XXXXXX";
  const int errFd = mkstemp(errPath.data());
  if (errFd < 0) return r;
  close(errFd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out == ProgramStdout::kClosed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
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

#endif  // TW_TESTS_PROGRAM_RUN_H
