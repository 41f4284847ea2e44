/*
 * Checks, once per process, whether it may create mount and UTS namespaces, and runs a body inside
 * fresh ones with a temporary hosts file bound over /etc/hosts and a new host name; any failed
 * setup step returns 77 before the body runs.
 */
#include "support/host_names.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

bool HostNamespacesAllowed() {
  // The probe unshares in a forked child, so the test process keeps its own namespaces; the answer
  // is computed once and cached in the static.
  static const bool allowed = [] {
    if (geteuid() != 0) return false;
    pid_t pid = fork();
    if (pid == 0) _exit(unshare(CLONE_NEWNS | CLONE_NEWUTS) == 0 ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return allowed;
}

int RunWithHostNames(const char *hostName, const char *hosts, const std::function<int()> &body) {
  if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) return 77;
  // Marking every mount private keeps the bind over /etc/hosts inside the new mount namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  char file[] = "/tmp/tw_hosts_XXXXXX";
  int fd = mkstemp(file);
  if (fd < 0) return 77;
  bool written = write(fd, hosts, strlen(hosts)) == static_cast<ssize_t>(strlen(hosts));
  close(fd);
  bool bound = written && mount(file, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
  // The file can be unlinked at once, because the bind mount keeps it reachable at /etc/hosts.
  unlink(file);
  if (!bound || sethostname(hostName, strlen(hostName)) != 0) return 77;
  return body();
}
