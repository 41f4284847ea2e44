// The time from a SIGINT to the soft-break byte at the session process:
// vantor during a long RUN, next to this program calling TwkSoftBreak from
// a signal thread of its own during a long TwkExecuteStr.  Each side has
// its own stand-in (in its own process), which notes when each break
// arrives on the monotonic clock shared by all processes.  Batches of the
// two alternate, each in turn first; the median of the batches' median
// ratios is printed.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "bench_programs.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_login.h"

namespace {

constexpr int kBatch = 10;
// The host's interrupt thread offers each interrupt to terminal readers for
// up to 100 ms before it takes the next one: interrupts closer together
// than that measure the offer, not the break.  Ctrl-Cs typed by a person
// are further apart; so are the samples (on both sides alike).
constexpr useconds_t kApartUs = 150000;
constexpr int kRounds = 5;

long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

std::vector<long long> readTimes(const std::string &path) {
  std::vector<long long> times;
  std::ifstream in(path);
  long long t = 0;
  while (in >> t) times.push_back(t);
  return times;
}

// A stand-in that answers a soft break with 6019 and notes its arrival.
struct StandIn {
  std::string dir, mark, times, service;
  pid_t pid = -1;

  StandIn() = default;
  StandIn(const StandIn &) = delete;
  StandIn &operator=(const StandIn &) = delete;
  // It answers breaks until it is killed, also when the benchmark ends early.
  ~StandIn() {
    if (pid < 0) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  bool start(const std::string &folder) {
    dir = folder;
    mark = dir + "/long.mark";
    times = dir + "/break.times";
    int port = 0;
    pid = BenchStartStandIn(
        STAND_IN_PATH, dir,
        {"--flags", "0x230", "--breaks", "soft", "--mark", mark, "--break-times", times},
        "/dev/null", &port);
    if (pid < 0) return false;
    service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
    return true;
  }

  // Waits until the long execution has arrived (the caller removed the
  // mark before starting it).
  bool awaitLong() const {
    for (int i = 0; i < 10000000 && !exists(mark); ++i) usleep(20);
    return exists(mark);
  }

  // Sends the signal and answers the nanoseconds until the break arrived.
  long long timeBreak(pid_t target) const {
    usleep(kApartUs);
    const size_t before = readTimes(times).size();
    const long long sent = monotonicNs();
    kill(target, SIGINT);
    for (int i = 0; i < 10000000; ++i) {
      std::vector<long long> all = readTimes(times);
      if (all.size() > before) return all.back() - sent;
      usleep(20);
    }
    return -1;
  }
};

// vantor reading its commands from a pipe.
struct Vantor {
  pid_t pid = -1;
  int in = -1;

  bool start(const std::string &dir, const std::string &service) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::fflush(stdout);
    pid = fork();
    if (pid == 0) {
      // This process blocks SIGINT for its signal thread; vantor must not
      // inherit that.
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "w", stdout) == nullptr ||
          freopen("/dev/null", "w", stderr) == nullptr) {
        _exit(126);
      }
      setenv("HOME", dir.c_str(), 1);
      execl(VANTOR_PATH, VANTOR_PATH, "-q", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    in = fds[1];
    return send(
        "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\nSET VELLNETID: " +
        service + "\nLOGIN\n");
  }
  bool send(const std::string &text) const {
    return write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void finish() {
    send("EXIT 0\n");
    close(in);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

// The library side: a thread making long executions on request, and a
// thread that turns each SIGINT into TwkSoftBreak.
struct Library {
  std::mutex m;
  std::condition_variable cv;
  int wanted = 0, done = 0;
  bool stop = false;

  void executions() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [this] { return stop || wanted > done; });
      if (stop) return;
      lock.unlock();
      TwkExecuteStr("long", 0x14);  // ends with the soft break's error
      TwkErr(nullptr);
      lock.lock();
      ++done;
      cv.notify_all();
    }
  }
  void startOne() {
    std::lock_guard<std::mutex> lock(m);
    ++wanted;
    cv.notify_all();
  }
  void awaitDone() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done == wanted; });
  }
};

}  // namespace

int main() {
  // SIGINT reaches this process's signal thread only.
  sigset_t sigint;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  pthread_sigmask(SIG_BLOCK, &sigint, nullptr);
  // Only its folder and the library's start: each side's stand-in is
  // started below.
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_break_bench")) return 1;
  const std::string &dir = rig.dir();
  const std::string toolDir = dir + "/tool", libDir = dir + "/lib";
  mkdir(toolDir.c_str(), 0700);
  mkdir(libDir.c_str(), 0700);
  StandIn toolPeer, libPeer;
  if (!toolPeer.start(toolDir) || !libPeer.start(libDir)) {
    std::fprintf(stderr, "a stand-in did not start\n");
    return 1;
  }
  if (!BenchLibraryLogin(libPeer.service)) return 1;
  Vantor vantor;
  if (!vantor.start(toolDir, toolPeer.service)) return 1;
  std::thread signals([] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    for (;;) {
      int got = 0;
      if (sigwait(&set, &got) != 0) continue;
      if (got == SIGINT) TwkSoftBreak();
    }
  });
  signals.detach();
  Library library;
  std::thread runner([&library] { library.executions(); });

  std::vector<double> ratios;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    std::vector<double> tool, base;
    const auto toolBatch = [&] {
      for (int i = 0; i < kBatch && ok; ++i) {
        std::remove(toolPeer.mark.c_str());
        ok = vantor.send("RUN\nlong\n%\n") && toolPeer.awaitLong();
        const long long ns = ok ? toolPeer.timeBreak(vantor.pid) : -1;
        ok = ok && ns > 0;
        tool.push_back(static_cast<double>(ns));
      }
    };
    const auto libraryBatch = [&] {
      for (int i = 0; i < kBatch && ok; ++i) {
        std::remove(libPeer.mark.c_str());
        library.startOne();
        ok = libPeer.awaitLong();
        const long long ns = ok ? libPeer.timeBreak(getpid()) : -1;
        library.awaitDone();
        ok = ok && ns > 0;
        base.push_back(static_cast<double>(ns));
      }
    };
    // Which side's batch goes first alternates by round.
    if (round % 2 == 0) {
      toolBatch();
      libraryBatch();
    } else {
      libraryBatch();
      toolBatch();
    }
    if (!ok) break;
    const double t = BenchMedian(tool), b = BenchMedian(base);
    std::printf("round %d: vantor %.1f us, library %.1f us\n", round, t / 1000, b / 1000);
    ratios.push_back(t / b);
  }
  {
    std::lock_guard<std::mutex> lock(library.m);
    library.stop = true;
    library.cv.notify_all();
  }
  runner.join();
  TwkLogout();
  vantor.finish();
  if (!ok) {
    std::fprintf(stderr, "a break did not arrive\n");
    return 1;
  }
  std::printf("median ratio vantor / library: %.2f\n", BenchMedian(ratios));
  return 0;
}
