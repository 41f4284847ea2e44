#include "vt_stand_in.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/peer_wait.h"
#include "vt_run.h"

VtStandIn::VtStandIn(const std::string &dir, int connections, const std::string &cacheName,
                     unsigned flags, const std::vector<std::string> &options) {
  std::string portFile = dir + "/stand_in.port";
  errFile_ = dir + "/stand_in.err";
  // A port file left by an earlier stand-in in the same folder would be
  // taken for this one's.
  unlink(portFile.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    if (freopen(errFile_.c_str(), "w", stderr) == nullptr ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    std::string n = std::to_string(connections);
    std::string f = std::to_string(flags);
    std::vector<const char *> argv = {STAND_IN_PATH, "--port-file", portFile.c_str(),
                                      "--cache-name", cacheName.c_str()};
    if (flags != 0) {
      argv.push_back("--flags");
      argv.push_back(f.c_str());
    }
    if (connections > 0) {
      argv.push_back("--connections");
      argv.push_back(n.c_str());
    }
    for (const std::string &option : options) {
      argv.push_back(option.c_str());
    }
    argv.push_back(nullptr);
    execv(STAND_IN_PATH, const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  pid_ = pid;
  // The port file appears (renamed into place whole) once both servers
  // listen; the guard only stops a broken stand-in from hanging the test.
  peer_wait::Until(
      [&] {
        if (VtFileExists(portFile)) {
          port_ = std::atoi(VtReadFile(portFile).c_str());
          return true;
        }
        int raw = 0;
        // A child that ended before writing the port file also ends the wait: port_ stays 0, so
        // started() answers false.
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = raw;
        pid_ = -1;
        return true;
      },
      60000);
}

VtStandIn::~VtStandIn() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
}

std::string VtStandIn::serviceNrs() const {
  return "!@127.0.0.1#nexil:" + std::to_string(port_) + "!vellnetobject";
}

int VtStandIn::stop() {
  return stopWith(SIGTERM);
}

int VtStandIn::interrupt() {
  return stopWith(SIGINT);
}

int VtStandIn::stopWith(int signal) {
  if (pid_ > 0) {
    kill(pid_, signal);
    int raw = 0;
    const bool ended = peer_wait::Until([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; });
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &raw, 0);
    }
    pid_ = -1;
    // As in VtRun: the exit status, or 128 + signal; a SIGKILL after the guard gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  return wait();
}

int VtStandIn::wait() {
  if (pid_ > 0) {
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  // Read after the child has ended, so the file holds everything it wrote.
  err_ = VtReadFile(errFile_);
  return status_;
}
