// The scheduler of the fail-the-Nth-allocation run: stand-ins in processes
// of their own (one per worker, as each serves one connection at a time),
// the children that run the Ns, and the judgement of how each N ended.
#include "alloc_fail_run.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// A child that has not ended an N by then is taken as hung (the stand-in
// gives up on a silent client after ten seconds, so a child never waits on
// it that long).
constexpr unsigned kChildSeconds = 120;
constexpr int kChildBatchDone = 0;
constexpr int kChildFault = 1;
constexpr int kChildWrapperExit = 3;
constexpr int kChildNotReached = 10;
constexpr size_t kMaxFaults = 20;
constexpr size_t kFaultKindLength = 64;
// Ns a warm run's child takes in turn (below).
constexpr int64_t kWarmBatch = 64;

[[noreturn]] void childFails(const char *what, const char *text) {
  dprintf(2, "%s%s\n", what, text);
  _exit(kChildFault);
}

// What a child writes on its pipe for each N it got through and went on
// from: one byte, the N's outcome.  The N it was at when it ended is then
// the first one it wrote nothing for, judged by how the child ended.
constexpr char kRecordClean = 'c';
constexpr char kRecordStartUpKept = 'k';

// Where the child is at: its stderr (a file) starts empty for each N, so
// that a fault's text is that N's own.
void startN() {
  alarm(kChildSeconds);
  if (ftruncate(2, 0) == 0) lseek(2, 0, SEEK_SET);
}

// The Ns a child runs: first, first + stride, ... (count of them).
struct Range {
  int64_t first;
  int64_t count;
  // The child first runs the sequence once with nothing failing, so that
  // the library is settled (the Ns counted as the settled library makes its
  // allocations); otherwise the Ns are counted as the sequence runs in the
  // child as forked.
  bool settle;
  // Whether an N that the sequence does not reach ends the run (false for
  // the few Ns of the unsettled sequence run beside a settled run).
  bool ends;
};

// What a fault says of where it was met.
std::string whereN(const Range &range, int64_t n) {
  return range.settle || range.ends ? "N=" + std::to_string(n)
                                    : "unsettled N=" + std::to_string(n);
}

// Runs range's Ns: each with its Nth allocation failing, then again with
// nothing failing, then the checks.  leakCheck: whether it looks for blocks
// left behind (under AddressSanitizer).  settledCount: how many allocations
// the settled sequence makes with nothing failing; after each N the child
// goes on to the next only while its repeat made exactly that many (the
// library is settled again), and ends there otherwise.
[[noreturn]] void runChild(const AllocFailPlan &plan, uint16_t port, const Range &range,
                           int errFd, int recordFd, bool leakCheck, int64_t settledCount) {
  dup2(errFd, 2);
  const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(nullFd, 1);
  close(nullFd);
  close(errFd);
  // TW_ALLOC_FAIL_PAUSE: five seconds for a debugger to attach to the child
  // (gdb -p, then catch throw).
  if (getenv("TW_ALLOC_FAIL_PAUSE") != nullptr) sleep(5);
  const int fdsBefore = OpenDescriptorEntries();
  if (range.settle) {
    startN();
    AllocFailNote note;
    try {
      plan.sequence(port, 0, note);
    } catch (...) {
      childFails("", "a C++ exception left an export while settling, with nothing failing");
    }
    if (!note.clean()) childFails("settling, with nothing failing: ", note.text);
  }
  for (int64_t i = 0; i < range.count; i++) {
    startN();
    AllocFailNote note;
    AllocFailNote again;
    // An exception that left an export would otherwise unwind into the test
    // framework of this forked child.
    try {
      plan.sequence(port, range.first + i * plan.stride, note);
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
    const int64_t repeatCount = AllocFailDisarm();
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
    if (!injected) _exit(kChildNotReached);
    const char record = again.startUpKept ? kRecordStartUpKept : kRecordClean;
    if (write(recordFd, &record, 1) != 1) _exit(kChildFault);
    // A start-up kept failed stays so for the process's life.
    if (again.startUpKept || repeatCount != settledCount) break;
  }
  _exit(kChildBatchDone);
}

// The sequence with nothing failing, three times running in one child
// forked from this process (for a cold run: a fresh one).
struct Measure {
  int64_t counts[3] = {0, 0, 0};  // its allocations each time
  // The first run's allocations that the second makes too, in the same
  // order and places: the first `samePrefix` and the last `sameSuffix`.
  // The rest (at least the difference of their counts) the first run alone
  // makes: a library's one-time work.
  int64_t samePrefix = 0;
  int64_t sameSuffix = 0;
  // The second and third runs made the same allocations in the same places:
  // the sequence has settled.
  bool settles = false;
};

// false when the child did not get through all three runs clean.
bool measureSequence(const AllocFailPlan &plan, uint16_t port, Measure *measure,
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
    constexpr int64_t kPlaces = 1 << 15;
    static uint64_t places[3][kPlaces];
    Measure m;
    for (int run = 0; run < 3; run++) {
      AllocFailRecordPlaces(places[run], kPlaces);
      AllocFailNote note;
      plan.sequence(port, 0, note);
      m.counts[run] = AllocFailDisarm();
      if (!note.clean()) childFails("", note.text);
    }
    AllocFailRecordPlaces(nullptr, 0);
    const bool known = m.counts[0] <= kPlaces && m.counts[1] <= kPlaces;
    m.settles = known && m.counts[1] == m.counts[2] &&
                memcmp(places[1], places[2], m.counts[1] * sizeof places[1][0]) == 0;
    const int64_t shorter = std::min(m.counts[0], m.counts[1]);
    while (m.settles && m.samePrefix < shorter &&
           places[0][m.samePrefix] == places[1][m.samePrefix]) {
      m.samePrefix++;
    }
    while (m.settles && m.samePrefix + m.sameSuffix < shorter &&
           places[0][m.counts[0] - 1 - m.sameSuffix] ==
               places[1][m.counts[1] - 1 - m.sameSuffix]) {
      m.sameSuffix++;
    }
    if (write(fds[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  const ssize_t got = pid > 0 ? read(fds[0], measure, sizeof *measure) : -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid < 0 || got != static_cast<ssize_t>(sizeof *measure) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *why = "the measuring child failed (status " + std::to_string(status) + ")";
    return false;
  }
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
    case kChildNotReached:
      *end = true;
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
  // A warm run whose sequence settles (it makes as many allocations, in
  // the same places, the second and the third time it runs in a process)
  // counts its Ns as the settled library makes its allocations: each child
  // settles the library once and then takes kWarmBatch Ns in turn, while
  // each repeat shows the library settled again.  The few allocations that
  // only the sequence's first run in a child makes (a library's one-time
  // work) fail each in a child of its own that does not settle first.  A
  // cold run's start-up is once-only: a child for each N, as forked.
  Measure measure;
  bool settles = false;
  if (report.faults.empty()) {
    std::string why;
    if (!measureSequence(plan, peers[0].port, &measure, &why)) {
      report.faults.push_back("measuring the sequence: " + why);
    } else if (plan.cold) {
      report.coldCount = measure.counts[0];
      report.warmCount = measure.counts[1];
    } else {
      settles = measure.settles;
      report.settledCount = settles ? measure.counts[1] : 0;
    }
  }
  const int64_t batch = settles ? kWarmBatch : 1;
  std::deque<Range> ranges;  // to run before any new range of the main count
  if (settles) {
    for (int64_t n = measure.samePrefix + 1; n <= measure.counts[0] - measure.sameSuffix; n++) {
      if ((n - 1) % plan.stride == 0) ranges.push_back({n, 1, false, false});
    }
    report.unsettledRuns = static_cast<int64_t>(ranges.size());
  }

  struct Running {
    Range range;
    int slot;
    int recordFd;
  };
  std::map<pid_t, Running> running;
  struct Seen {
    std::string where;
    int64_t count = 0;
    std::string text;
  };
  std::map<std::string, Seen> faultsSeen;
  std::vector<bool> busy(plan.workers, false);
  bool end = !report.faults.empty();
  int64_t next = 1;
  // The first N of the main count that the sequence no longer reaches: none
  // at or past it runs.
  int64_t limit = INT64_MAX;
  // TW_ALLOC_FAIL_N=n runs that N alone, in one child, as the run would
  // (TW_ALLOC_FAIL_N=unsettled:n one of the unsettled sequence): the way to
  // follow one fault (with TW_ALLOC_FAIL_PAUSE for a debugger).
  const char *only = getenv("TW_ALLOC_FAIL_N");
  if (only != nullptr && !end) {
    const bool unsettled = strncmp(only, "unsettled:", 10) == 0;
    ranges.assign(1, {atoll(unsettled ? only + 10 : only), 1, settles && !unsettled, !unsettled});
    next = limit;
  }
  for (;;) {
    for (int w = 0; w < plan.workers && !end; w++) {
      if (busy[w]) continue;
      while (!ranges.empty() && ranges.front().ends && ranges.front().first >= limit) {
        ranges.pop_front();
      }
      Range range{next, batch, settles, true};
      if (!ranges.empty()) {
        range = ranges.front();
        ranges.pop_front();
      } else if (next >= limit) {
        break;
      } else {
        next += plan.cold && next < plan.denseUpTo ? 1 : batch * plan.stride;
      }
      int recordFds[2];
      if (pipe2(recordFds, O_CLOEXEC) != 0) {
        report.faults.push_back("no pipe");
        end = true;
        break;
      }
      const int errFd = open(errFiles[w].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const pid_t pid = fork();
      // A cold run's failed allocation often lands in the TLS library's
      // one-time work (its start-up, its first contexts and handshake),
      // whose failure paths leave blocks of the library's own behind: the
      // cold runs look for crashes and unclear errors, and the warm runs
      // (every N past that one-time work) for blocks left behind.
      const bool leakCheck = !plan.cold;
      if (pid == 0) {
        close(recordFds[0]);
        runChild(plan, peers[w].port, range, errFd, recordFds[1], leakCheck, report.settledCount);
      }
      close(errFd);
      close(recordFds[1]);
      if (pid < 0) {
        close(recordFds[0]);
        report.faults.push_back("fork failed");
        end = true;
        break;
      }
      report.children++;
      running[pid] = {range, w, recordFds[0]};
      busy[w] = true;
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
    // The Ns it got through; the child has ended, so all it wrote is there.
    int64_t through = 0;
    char records[256];
    ssize_t got;
    while ((got = read(done.recordFd, records, sizeof records)) > 0) {
      for (ssize_t i = 0; i < got; i++) {
        report.runs++;
        report.returned++;
        if (records[i] == kRecordStartUpKept) report.startUpKept++;
      }
      through += got;
    }
    close(done.recordFd);
    const int64_t stoppedAt = done.range.first + through * plan.stride;
    const int64_t rest = done.range.count - through;
    Range after = done.range;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildBatchDone && through > 0) {
      // Through them all, or stopped where the library did not settle again.
      after.first = stoppedAt;
      after.count = rest;
      if (after.count > 0) ranges.push_front(after);
      continue;
    }
    after.first = stoppedAt + plan.stride;
    after.count = rest - 1;
    if (after.count > 0) ranges.push_front(after);
    bool reachedEnd = false;
    std::string fault = judge(status, readFile(errFiles[done.slot]), report, &reachedEnd);
    if (reachedEnd && done.range.ends) limit = std::min(limit, stoppedAt);
    if (reachedEnd && !done.range.ends) {
      fault = "the unsettled sequence did not reach its allocation " + std::to_string(stoppedAt);
    }
    if (!fault.empty()) {
      if (through > 0) {
        fault += " (in a child that ran N=" + std::to_string(done.range.first) + " to N=" +
                 std::to_string(stoppedAt - plan.stride) + " first; TW_ALLOC_FAIL_N=" +
                 std::to_string(stoppedAt) + " runs it alone)";
      }
      // Faults of one kind begin alike; the details (the TLS library's
      // queue of errors, say) differ from N to N.
      auto &seen = faultsSeen[fault.substr(0, kFaultKindLength)];
      if (seen.count++ == 0) {
        seen.where = whereN(done.range, stoppedAt);
        seen.text = fault;
      }
    }
  }
  report.lastN = limit == INT64_MAX ? 0 : limit;
  // One line for each kind of fault, its first N and how often it came.
  for (const auto &[kind, seen] : faultsSeen) {
    if (report.faults.size() == kMaxFaults) break;
    report.faults.push_back(seen.where + " (and " +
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
