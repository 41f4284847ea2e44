#include "vt_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/peer_wait.h"

namespace {

[[noreturn]] void execVantor(const VtRunOptions &o) {
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) {
    _exit(126);
  }
  if (o.noTerminal && setsid() < 0) {
    _exit(126);
  }
  if (!o.stdinFile.empty()) {
    int fd = open(o.stdinFile.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) {
      _exit(126);
    }
    close(fd);
  }
  for (const auto &name : o.unsetEnv) {
    unsetenv(name.c_str());
  }
  for (const auto &kv : o.env) {
    setenv(kv.first.c_str(), kv.second.c_str(), 1);
  }
  const char *program = o.program.empty() ? VANTOR_PATH : o.program.c_str();
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program));
  for (const auto &a : o.args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execv(program, argv.data());
  _exit(127);
}

// How long a VtTty waits for a text, or for the program's end, and a test
// for a file that the program leaves.
constexpr std::chrono::seconds kGuard{60};
constexpr int kGuardMs = static_cast<int>(std::chrono::milliseconds(kGuard).count());

int decodeStatus(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  if (WIFSIGNALED(raw)) {
    return 128 + WTERMSIG(raw);
  }
  return -1;
}

}  // namespace

VtRunResult VtRun(const VtRunOptions &o) {
  // vantor may end before it has read its whole input (a failed start, an
  // EXIT): the rest of the write then fails with EPIPE instead of killing
  // the test, whichever of the two gets there first.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (o.closedFd >= 0) close(o.closedFd);
    execVantor(o);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  VtRunResult r;
  size_t written = 0;
  int inFd = in[1];
  if (o.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(o.guardSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (!outOpen) fds[0].fd = -1;
    if (!errOpen) fds[1].fd = -1;
    int waitMs = -1;
    if (o.guardSeconds > 0 && !r.hung) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          guard - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // Killed, its pipes close and the loop ends.
        kill(pid, SIGKILL);
        r.hung = true;
        continue;
      }
      waitMs = static_cast<int>(left.count());
    }
    const int ready = poll(fds, 3, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    if (fds[0].revents) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        outOpen = false;
      else
        r.out.append(buf, static_cast<size_t>(n));
    }
    if (fds[1].revents) {
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n <= 0)
        errOpen = false;
      else
        r.err.append(buf, static_cast<size_t>(n));
    }
    if (inFd >= 0 && fds[2].revents) {
      ssize_t n = write(inFd, o.input.data() + written, o.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == o.input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = decodeStatus(raw);
  return r;
}

std::string VtScratchDir() {
  static std::atomic<int> counter{0};
  const char *base = std::getenv("TMPDIR");
  std::string dir = std::string(base != nullptr ? base : "/tmp") + "/vt_test_" +
                    std::to_string(getpid()) + "_" + std::to_string(counter++);
  VtRemoveDir(dir);
  mkdir(dir.c_str(), 0700);
  return dir;
}

void VtRemoveDir(const std::string &dir) {
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
}

void VtWriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

std::string VtReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool VtFileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool VtFileAppears(const std::string &path) {
  return peer_wait::Until([&] { return VtFileExists(path); }, kGuardMs);
}

VtTty::VtTty(const VtRunOptions &o) {
  signal(SIGPIPE, SIG_IGN);  // as for VtRun: a tool that has ended is no fault of the test
  struct winsize ws = {};
  ws.ws_row = 50;
  ws.ws_col = 200;
  pid_t pid = forkpty(&fd_, nullptr, nullptr, &ws);
  if (pid == 0) {
    execVantor(o);
  }
  pid_ = pid;
}

VtTty::~VtTty() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool VtTty::readSome(int timeoutMs) {
  pollfd p = {fd_, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs);
  if (n < 0 && errno == EINTR) {
    return true;  // a signal to this process: nothing read yet
  }
  if (n <= 0) {
    if (n < 0) ending_ = std::string("poll failed: ") + std::strerror(errno);
    return n == 0;  // nothing yet
  }
  char buf[4096];
  ssize_t got = read(fd_, buf, sizeof buf);
  if (got <= 0) {
    // The program has gone (EIO on the master once the terminal's last
    // descriptor is closed).
    ending_ = got == 0 ? std::string("end of file") : std::strerror(errno);
    return false;
  }
  output_.append(buf, static_cast<size_t>(got));
  return true;
}

// Why an expect failed, on standard error beside the test's own message:
// whether the program ended, and how.
void VtTty::reportEnding(const std::string &text) {
  std::string how = "still running";
  // An ending that the last read saw is given two seconds to show in the
  // program's status; without one there is nothing to wait for.
  peer_wait::Until(
      [&] {
        int raw = 0;
        if (status_ < 0 && waitpid(pid_, &raw, WNOHANG) == pid_) {
          status_ = decodeStatus(raw);
          how = WIFSIGNALED(raw) ? "killed by signal " + std::to_string(WTERMSIG(raw))
                                 : "ended with status " + std::to_string(status_);
        }
        return status_ >= 0 || ending_.empty();
      },
      2000, 10);
  std::fprintf(stderr, "VtTty: \"%s\" did not come (%s); the program: %s\n", text.c_str(),
               ending_.empty() ? "waited for in vain" : ending_.c_str(), how.c_str());
}

bool VtTty::expect(const std::string &text) {
  // The guard only stops a broken test from hanging the suite; the
  // program is expected to answer long before.  It is a time, not a count
  // of reads: a program that keeps writing (a display that an interrupt has
  // not reached yet on a busy machine) makes each read answer at once.
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < guard) {
    size_t at = output_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    if (!readSome(100)) {
      at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      reportEnding(text);
      return false;
    }
  }
  reportEnding(text);
  return false;
}

bool VtTty::waitUntilReading() {
  std::string statPath =
      "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat";
  return peer_wait::Until(
      [&] {
        const std::string stat = VtReadFile(statPath);
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
      },
      kGuardMs);
}

void VtTty::send(const std::string &text) {
  (void)!write(fd_, text.data(), text.size());
}

int VtTty::wait() {
  const auto guard = std::chrono::steady_clock::now() + kGuard;
  while (std::chrono::steady_clock::now() < guard && readSome(100)) {
  }
  if (status_ >= 0) {
    return status_;  // reaped when an expect failed
  }
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = decodeStatus(raw);
  return status_;
}
