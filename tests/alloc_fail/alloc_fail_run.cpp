// The scheduler of the fail-the-Nth-allocation run: stand-ins in processes
// of their own (one per worker, as each serves one connection at a time), a
// child per N, and the judgement of how each child ended.
#include "alloc_fail_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "alloc_fail_peer_process.h"
#include "common/open_descriptors.h"
#include "alloc_interpose.h"

#if defined(TW_ALLOC_FAIL_ASAN)
#include <sanitizer/lsan_interface.h>

// Leaks are looked for by each child where its exports have returned; a
// child that ends through the allocation wrapper's exit leaves its blocks to
// the process's end, as that exit means to.
extern "C" const char *__lsan_default_options() {
  return "leak_check_at_exit=0";
}
#endif

namespace {

// A child that has not ended by then is taken as hung (the stand-in gives
// up on a silent client after ten seconds, so a child never waits on it
// that long).
constexpr unsigned kChildSeconds = 120;
constexpr int kChildClean = 0;
constexpr int kChildFault = 1;
constexpr int kChildWrapperExit = 3;
constexpr int kChildStartUpKept = 4;
constexpr int kChildNotReached = 10;
constexpr size_t kMaxFaults = 20;
constexpr size_t kFaultKindLength = 64;

[[noreturn]] void childFails(const char *what, const char *text) {
  dprintf(2, "%s%s\n", what, text);
  _exit(kChildFault);
}

// leakCheck: whether the child looks for blocks left behind (under
// AddressSanitizer).
[[noreturn]] void runChild(const AllocFailPlan &plan, uint16_t port, int64_t n, int errFd,
                           bool leakCheck) {
  dup2(errFd, 2);
  const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(nullFd, 1);
  close(nullFd);
  close(errFd);
  // TW_ALLOC_FAIL_PAUSE: five seconds for a debugger to attach to the child
  // (gdb -p, then catch throw).
  if (getenv("TW_ALLOC_FAIL_PAUSE") != nullptr) sleep(5);
  alarm(kChildSeconds);
  const int fdsBefore = OpenDescriptorEntries();
  AllocFailNote note;
  AllocFailNote again;
  // An exception that left an export would otherwise unwind into the test
  // framework of this forked child.
  try {
    plan.sequence(port, n, note);
  } catch (...) {
    AllocFailDisarm();
    childFails("", "a C++ exception left an export");
  }
  const bool injected = AllocFailInjected();
  if (!note.clean()) childFails("", note.text);
  try {
    plan.sequence(port, 0, again);
  } catch (...) {
    childFails("", "a C++ exception left an export with nothing failing");
  }
  if (!again.clean()) childFails("afterwards, with nothing failing: ", again.text);
  if (again.startUpKept && !injected) childFails("", "a start-up failed with nothing failing");
  const int fdsAfter = OpenDescriptorEntries();
  if (fdsAfter != fdsBefore) {
    char text[80];
    snprintf(text, sizeof text, "%d descriptors open before, %d after", fdsBefore, fdsAfter);
    childFails("", text);
  }
#if defined(TW_ALLOC_FAIL_ASAN)
  if (leakCheck && __lsan_do_recoverable_leak_check() != 0) {
    childFails("", "blocks leaked (report above)");
  }
#else
  (void)leakCheck;
#endif
  if (again.startUpKept) _exit(kChildStartUpKept);
  _exit(injected ? kChildClean : kChildNotReached);
}

// A cold run's measure: the sequence's allocations in a fresh child with
// nothing failing, then again in the same child once started.  false when
// the child did not get through both clean.
bool measureCold(const AllocFailPlan &plan, uint16_t port, int64_t *cold, int64_t *warm,
                 std::string *why) {
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "no pipe";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nullFd, 1);
    close(nullFd);
    alarm(kChildSeconds);
    int64_t counts[2] = {0, 0};
    for (int64_t &count : counts) {
      AllocFailNote note;
      plan.sequence(port, 0, note);
      count = AllocFailDisarm();
      if (!note.clean()) childFails("", note.text);
    }
    if (write(fds[1], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  int64_t counts[2] = {0, 0};
  const ssize_t got = pid > 0 ? read(fds[0], counts, sizeof counts) : -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid < 0 || got != static_cast<ssize_t>(sizeof counts) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *why = "the measuring child failed (status " + std::to_string(status) + ")";
    return false;
  }
  *cold = counts[0];
  *warm = counts[1];
  return true;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (text.size() > 4000) text = text.substr(0, 4000) + "...";
  return text;
}

// How a child ended, or "" when that is a clean outcome; counts it.
std::string judge(int status, const std::string &errText, AllocFailReport &report, bool *end) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + ": " + errText;
  }
  switch (WEXITSTATUS(status)) {
    case kChildClean:
      report.runs++;
      report.returned++;
      return "";
    case kChildNotReached:
      *end = true;
      return "";
    case kChildStartUpKept:
      report.runs++;
      report.returned++;
      report.startUpKept++;
      return "";
    case kChildWrapperExit:
      // Only the wrapper's own exit, which names the failed allocation.
      if (errText.find("alloc failure allocating") == std::string::npos) {
        return "exit status 3 without the wrapper's message: " + errText;
      }
      report.runs++;
      report.exited++;
      return "";
    default:
      return "exit status " + std::to_string(WEXITSTATUS(status)) + ": " + errText;
  }
}

}  // namespace

AllocFailReport AllocFailRunAll(const AllocFailPlan &plan) {
  AllocFailReport report;
  signal(SIGPIPE, SIG_IGN);
  char dirTemplate[] = "/tmp/tw_alloc_fail_XXXXXX";
  const std::string dir = mkdtemp(dirTemplate) != nullptr ? dirTemplate : "";
  if (dir.empty()) {
    report.faults.push_back("no temporary folder");
    return report;
  }
  std::vector<AllocFailPeerProcess> peers;
  std::vector<std::string> errFiles;
  for (int w = 0; w < plan.workers; w++) {
    peers.push_back(
        StartAllocFailPeer(plan.peerProgram, plan.client, dir + "/port" + std::to_string(w)));
    errFiles.push_back(dir + "/stderr" + std::to_string(w));
    if (peers.back().port == 0) report.faults.push_back("the stand-in did not start");
  }
  // A cold run's children must find the TLS library not yet started: one
  // loaded here means that this process has started it (another test of the
  // same program run in this process first).
  if (plan.cold && dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD) != nullptr) {
    report.faults.push_back(
        "the TLS library was already loaded in this process: a cold run needs a process of its "
        "own (run the test alone)");
  }
  AllocFailNote startNote;
  if (report.faults.empty() && plan.startUp) plan.startUp(peers[0].port, startNote);
  if (!startNote.clean()) report.faults.push_back(std::string("start-up: ") + startNote.text);
#if defined(TW_ALLOC_FAIL_ASAN)
  // A warm run looks for blocks left behind after the start-up here too,
  // once: the leak checker's own first-time work is then done before the
  // children are forked, each of whose checks took about twice as long
  // without it.
  if (!plan.cold && report.faults.empty() && __lsan_do_recoverable_leak_check() != 0) {
    report.faults.push_back("start-up: blocks leaked (report above)");
  }
#endif
  if (plan.cold && report.faults.empty()) {
    std::string why;
    if (!measureCold(plan, peers[0].port, &report.coldCount, &report.warmCount, &why)) {
      report.faults.push_back("measuring the start-up: " + why);
    }
  }

  struct Running {
    int64_t n;
    int slot;
  };
  std::map<pid_t, Running> running;
  struct Seen {
    int64_t firstN = 0;
    int64_t count = 0;
    std::string text;
  };
  std::map<std::string, Seen> faultsSeen;
  std::vector<bool> busy(plan.workers, false);
  bool end = !report.faults.empty();
  int64_t next = 1;
  // TW_ALLOC_FAIL_N=n runs that N alone, in one child: the way to follow
  // one fault (with TW_ALLOC_FAIL_PAUSE for a debugger).
  const char *only = getenv("TW_ALLOC_FAIL_N");
  if (only != nullptr) {
    next = atoll(only);
    if (plan.workers > 0) {
      busy.assign(plan.workers, true);
      busy[0] = false;
    }
  }
  for (;;) {
    for (int w = 0; w < plan.workers && !end; w++) {
      if (busy[w]) continue;
      const int errFd = open(errFiles[w].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const pid_t pid = fork();
      // A cold run's failed allocation often lands in the TLS library's
      // one-time work (its start-up, its first contexts and handshake),
      // whose failure paths leave blocks of the library's own behind: the
      // cold runs look for crashes and unclear errors, and the warm runs
      // (every N past that one-time work) for blocks left behind.
      const bool leakCheck = !plan.cold;
      if (pid == 0) runChild(plan, peers[w].port, next, errFd, leakCheck);
      close(errFd);
      if (pid < 0) {
        report.faults.push_back("fork failed");
        end = true;
        break;
      }
      running[pid] = {next, w};
      busy[w] = true;
      next += plan.cold && next < plan.denseUpTo ? 1 : plan.stride;
      if (only != nullptr) end = true;
    }
    if (running.empty()) break;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) break;
    const auto it = running.find(pid);
    if (it == running.end()) {
      report.faults.push_back("a stand-in ended early");
      end = true;
      continue;
    }
    const Running done = it->second;
    running.erase(it);
    busy[done.slot] = false;
    bool reachedEnd = false;
    const std::string fault = judge(status, readFile(errFiles[done.slot]), report, &reachedEnd);
    if (reachedEnd) {
      end = true;
      if (report.lastN == 0 || done.n < report.lastN) report.lastN = done.n;
    }
    if (!fault.empty()) {
      // Faults of one kind begin alike; the details (the TLS library's
      // queue of errors, say) differ from N to N.
      auto &seen = faultsSeen[fault.substr(0, kFaultKindLength)];
      if (seen.count++ == 0) {
        seen.firstN = done.n;
        seen.text = fault;
      }
    }
  }
  // One line for each kind of fault, its first N and how often it came.
  for (const auto &[kind, seen] : faultsSeen) {
    if (report.faults.size() == kMaxFaults) break;
    report.faults.push_back("N=" + std::to_string(seen.firstN) + " (and " +
                            std::to_string(seen.count - 1) + " more like it): " + seen.text);
  }
  for (const AllocFailPeerProcess &p : peers) {
    if (p.pid <= 0) continue;
    kill(p.pid, SIGTERM);
    waitpid(p.pid, nullptr, 0);
  }
  for (int w = 0; w < plan.workers; w++) {
    unlink((dir + "/port" + std::to_string(w)).c_str());
    unlink(errFiles[w].c_str());
  }
  rmdir(dir.c_str());
  return report;
}
