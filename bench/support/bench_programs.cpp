// Starting the stand-in session program and running the interpreter.
#include "bench_programs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

pid_t BenchStartStandIn(const char *path, const std::string &dir,
                        const std::vector<std::string> &args, bool quiet, int *port) {
  const std::string portFile = dir + "/port";
  std::vector<const char *> argv{path, "--port-file", portFile.c_str()};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);  // else the child would write the parent's buffer again
  pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr ||
        (quiet && freopen("/dev/null", "w", stderr) == nullptr)) {
      _exit(126);
    }
    execv(path, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  for (int i = 0; i < 60000 && access(portFile.c_str(), R_OK) != 0; ++i) {
    usleep(1000);
  }
  FILE *f = std::fopen(portFile.c_str(), "r");
  if (f == nullptr || std::fscanf(f, "%d", port) != 1) {
    return -1;
  }
  std::fclose(f);
  return pid;
}

bool BenchRunVantor(const char *path, const std::string &dir, const char *script) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    setenv("HOME", dir.c_str(), 1);
    execl(path, path, "-q", "-i", "-S", script, static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
