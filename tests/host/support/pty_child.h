// Runs a piece of a test in a forked child whose standard input, output and
// error are a new pseudo-terminal, so that terminal reads, echo and Ctrl-C
// can be driven from the test through the master side.  Every wait is
// bounded: a child that overstays is killed and reported.
#ifndef TW_TESTS_HOST_PTY_CHILD_H
#define TW_TESTS_HOST_PTY_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/emulation.h"

class PtyChild {
 public:
  // body runs in the child (its answer is the exit status); the child is
  // killed by SIGALRM after limitSeconds whatever it is doing.
  explicit PtyChild(const std::function<int()> &body, unsigned limitSeconds = 120) {
    fflush(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      alarm(limitSeconds);
      int status = body();
      fflush(nullptr);
      _exit(status);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyChild(const PtyChild &) = delete;
  PtyChild &operator=(const PtyChild &) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  // Everything the terminal showed so far: the child's output and the echo
  // of what was typed (with the terminal's "\r\n" line ends).
  const std::string &output() const { return output_; }

  // Waits until the output holds text after position from; answers whether
  // it came in time.
  bool waitFor(const std::string &text, int timeoutMs = 30000, size_t from = 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (output_.find(text, from) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollOutput(static_cast<int>(left > 50 ? 50 : left));
    }
  }

  // Waits until the child's main thread is blocked reading descriptor 0, so
  // that what is typed next meets a read in progress.  The kernel names the
  // call that the thread is in by the number of the thread's own system
  // calls: under a user-mode emulator that is the emulator's, read on an
  // x86-64 host.
  bool waitUntilReading(int timeoutMs = 30000) {
    std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
    const long readNumber = EmulatorMachine() == EM_X86_64 ? kX8664Read : SYS_read;
    std::string want = std::to_string(readNumber) + " 0x0 ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(path);
      std::string line;
      std::getline(in, line);
      if (line.rfind(want, 0) == 0) {
        // Seen once it has entered the call; give it a moment to sleep there.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      }
      pollOutput(5);
    }
    return false;
  }

  void type(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollOutput(5);
      }
    }
  }

  // Waits for the child to end, collecting its output.  Answers the exit
  // status, 128 + signal when a signal ended it, or -1 when it had to be
  // killed after timeoutMs.
  int finish(int timeoutMs = 60000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      pollOutput(20);
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        return -1;
      }
    }
    reaped_ = true;
    while (pollOutput(20)) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  }

 private:
  static constexpr long kX8664Read = 0;  // read's number on x86-64

  // Reads what the master has; answers whether anything came.
  bool pollOutput(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
};

#endif
