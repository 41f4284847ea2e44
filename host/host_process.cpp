// Host start-up, process id, and commands run through the shell.
#include "host_process.h"

#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "host_env.h"
#include "host_exit.h"
#include "host_ident.h"

extern char **environ;

namespace {

constexpr const char *kShell = "/bin/sh";

std::atomic<bool> hostStarted{false};

// Runs program with argv (the environment and descriptors of this process)
// and waits for it.
int runProgram(const char *program, char *const argv[]) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid;
  int rc = posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

void HostInit() {
  if (hostStarted.load()) return;
  // Ends the process (status 1) when the kernel cannot be asked.
  HostGetOsVersion();
  UtlRegisterExitHandler(HostShutdown);
  hostStarted.store(true);
}

void HostShutdown() {
  hostStarted.store(false);
}

bool HostIsStarted() {
  return hostStarted.load();
}

int HostGetPid(int *pid) {
  *pid = static_cast<int>(getpid());
  return 1;
}

int HostSystem(const char *command) {
  if (command == nullptr) return access(kShell, X_OK) == 0 ? 1 : 0;
  char arg0[] = "sh";
  char arg1[] = "-c";
  char *const argv[] = {arg0, arg1, const_cast<char *>(command), nullptr};
  return runProgram(kShell, argv);
}

int HostSpawn(const char *command) {
  int status;
  if (command == nullptr || command[0] == '\0') {
    // The shell is started by its path, so its value is never read as
    // shell text.
    char shell[PATH_MAX];
    if (!HostGetEnv("SHELL", shell, sizeof shell)) {
      snprintf(shell, sizeof shell, "%s", kShell);
    }
    char *const argv[] = {shell, nullptr};
    status = runProgram(shell, argv);
  } else {
    status = HostSystem(command);
  }
  return status == 0 ? 1 : 0;
}
