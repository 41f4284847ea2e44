// Starting the stand-in session program and running the interpreter.
#include "bench_programs.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "bench_placement.h"

namespace {

// A stand-in ends with the benchmark that started it, however the
// benchmark ends: one that serves a million connections would otherwise
// outlive a benchmark that gave up early.
void endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
}

}  // namespace

pid_t BenchStartStandIn(const char *path, const std::string &dir,
                        const std::vector<std::string> &args, const char *errorOutput, int *port) {
  const std::string portFile = dir + "/port";
  unlink(portFile.c_str());  // a stand-in started before in dir left its own
  std::vector<const char *> argv{path, "--port-file", portFile.c_str()};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);  // else the child would write the parent's buffer again
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    endWithParent(parent);
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        (errorOutput != nullptr && freopen(errorOutput, "w", stderr) == nullptr)) {
      _exit(126);
    }
    setenv("HOME", dir.c_str(), 1);
    execv(path, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  if (pid < 0) return -1;
  for (int i = 0; i < 60000 && access(portFile.c_str(), R_OK) != 0; ++i) {
    usleep(1000);
  }
  FILE *f = std::fopen(portFile.c_str(), "r");
  const bool read = f != nullptr && std::fscanf(f, "%d", port) == 1;
  if (f != nullptr) std::fclose(f);
  if (!read) {
    // The caller gets no pid to stop, so a stand-in that is still starting
    // (or hung) must not be left running behind the failed benchmark.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

uint16_t BenchStartLauncherStandIn(const char *path, const std::vector<std::string> &args,
                                   pid_t *child, int pair) {
  char portFile[] = "/tmp/tw_bench_stand_in_XXXXXX";
  close(mkstemp(portFile));
  unlink(portFile);
  std::vector<const char *> argv{path, "--port-file", portFile};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  *child = fork();
  if (*child == 0) {
    endWithParent(parent);
    BenchPinThread(BenchPeerCpu(pair));  // kept across exec, inherited by its sessions
    execv(path, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  uint16_t port = 0;
  for (int i = 0; i < 400 && port == 0; i++) {
    if (FILE *f = fopen(portFile, "r")) {
      unsigned p = 0;
      if (fscanf(f, "%u", &p) == 1) port = static_cast<uint16_t>(p);
      fclose(f);
    }
    if (port == 0) usleep(20000);
  }
  unlink(portFile);
  if (port == 0 && *child > 0) {
    // No port means no benchmark: the stand-in must not outlive it.
    kill(*child, SIGKILL);
    waitpid(*child, nullptr, 0);
    *child = -1;
  }
  return port;
}

bool BenchRunVantor(const char *path, const std::string &dir, const char *script) {
  return BenchRunProgram(path, dir, {"-q", "-i", "-S", script});
}

bool BenchRunProgram(const char *path, const std::string &dir,
                     const std::vector<std::string> &args) {
  std::vector<const char *> argv{path};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    setenv("HOME", dir.c_str(), 1);
    execv(path, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
