// Every C export of both libraries, called with NULL in each of its pointer
// parameters in turn, each call in a child process of its own, once without a
// session and once logged in to the stand-in: no call may end its process
// with a signal, except the aborts listed below, each with the reason it is
// the right ending.  Under AddressSanitizer a fault is the sanitizer's report
// and the exit code it is given here.
//
// The exports that take a record with pointers inside (the store-then-execute
// and the clamped traversal records) are swept a second time, logged in,
// NULLing each of those pointers in turn while the record keeps its counts: a
// text with sourceSize 5, three arguments, room for four altered objects.
//
// The classic library is started (TwkInit) before the call: a login before
// the start-up is a fatal error of its own, which the login tests keep.  It
// is started here, once, before the children are forked, and each child's
// own TwkInit then answers at once: the start-up loads and starts the TLS
// library, which each child otherwise did again (under emulation, each
// translating that code afresh).  The start-up opens no descriptor and
// starts no thread, so a child begins as it would have after starting the
// library itself.  The calls without a session come first; the logged-in
// calls' children are forked once this process has logged in and out
// (logInAndOutHere).  The records' member functions are left out: their record
// is `this`, not a parameter.  The libraries are opened here, each with its
// own names (RTLD_LOCAL), and the children forked from this process; the
// stand-in runs as a program of its own, one for each worker and library.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fail_peer_data.h"
#include "alloc_fail_peer_process.h"
#include "common/library_exports.h"
#include "common/open_descriptors.h"
#include "null_sweep_tables.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_oop_map.h"
#include "twk_settings.h"
#include "twk_ts.h"

// A sanitizer's report ends the child with this code, so that it is told
// apart from an export's own exit.
constexpr int kSanitizerExit = 86;
extern "C" const char *__asan_default_options() {
  return "exitcode=86:detect_leaks=0";
}
extern "C" const char *__ubsan_default_options() {
  return "exitcode=86:print_stacktrace=1";
}

namespace {

constexpr int kNoInit = 91;
constexpr int kNoLogin = 90;
// Each call ends long before this; only a hung call meets it.
constexpr unsigned kChildSeconds = 60;

enum class Lib { kRpc, kTs };

// The aborts the libraries must keep.  nullAt -1: whichever parameter is
// NULL.  text: what the child must have written before it ended.
struct PrescribedAbort {
  Lib lib;
  const char *name;
  int nullAt;
  const char *text;
  const char *reason;
};

constexpr const char kFatalNotice[] = "Fatal Internal Tarnwell Error";

const PrescribedAbort kAborts[] = {
    {Lib::kRpc, "TwkLongJmp", 0, kFatalNotice,
     "a jump to no buffer cannot return to its caller: the fatal path, with its notice"},
    {Lib::kRpc, "TwkHostCallDebuggerMsg", -1, kFatalNotice,
     "the stop for a debugger is the fatal path whatever its text"},
    {Lib::kRpc, "TwkHostCallDebuggerMsg_fl", -1, kFatalNotice,
     "the stop for a debugger is the fatal path whatever its text and file"},
    {Lib::kTs, "TwkHostCallDebuggerMsg", -1, kFatalNotice,
     "the stop for a debugger is the fatal path whatever its text"},
};

const PrescribedAbort *prescribed(Lib lib, const std::string &name, int nullAt) {
  for (const PrescribedAbort &a : kAborts) {
    if (a.lib == lib && name == a.name && (a.nullAt < 0 || a.nullAt == nullAt)) return &a;
  }
  return nullptr;
}

struct Library {
  Lib lib;
  const char *label;
  const char *path;
  const std::vector<SweepExport> *table;
  void *handle = nullptr;
  std::vector<void *> entries;
  // The calls are made without a session as well as logged in.
  bool withoutSession = true;
};

// What call nullAt of the export makes NULL.
std::string nullDescription(const SweepExport &e, int nullAt) {
  if (e.nullName != nullptr) return e.nullName(nullAt);
  return "parameter " + std::to_string(nullAt) + " NULL";
}

std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (text.size() > 3000) text = text.substr(0, 1000) + "\n...\n" + text.substr(text.size() - 2000);
  return text;
}

template <class F>
F entry(void *handle, const char *name) {
  return reinterpret_cast<F>(dlsym(handle, name));
}

struct Job {
  size_t exportIndex;
  int nullAt;
  bool loggedIn;
};

// A login to the stand-in at port: for the classic library the current
// session, for the thread-safe one *session.
bool logIn(const Library &l, uint16_t port, TwkSession **session) {
  char service[128];
  snprintf(service, sizeof service, "!@127.0.0.1#nexil:%u!vellnetobject",
           static_cast<unsigned>(port));
  if (l.lib == Lib::kRpc) {
    char text[512];
    return entry<decltype(&TwkSetNetEx_)>(l.handle, "TwkSetNetEx_")(
               nullptr, nullptr, nullptr, service, 0, text, sizeof text) &&
           entry<decltype(&TwkLogin)>(l.handle, "TwkLogin")(kAllocFailUser, kAllocFailPassword);
  }
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  *session = entry<decltype(&TwkTsLogin)>(l.handle, "TwkTsLogin")(
      nullptr, nullptr, nullptr, nullptr, service, kAllocFailUser, kAllocFailPassword,
      TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
  return *session != nullptr;
}

// Before the first logged-in call's child: one login and logout here, so
// that those children start from a process whose TLS library has made its
// contexts and handshake code ready (the thread-safe library starts here
// then), as a client's second login does.  Under emulation each child
// otherwise translated all that code afresh.  The calls without a session
// were all made before it, from a process that had never logged in.  ""
// when the process is left as it was: no session, no descriptor more.
std::string logInAndOutHere(const Library &l, uint16_t port) {
  const int fdsBefore = OpenDescriptorEntries();
  TwkSession *session = nullptr;
  if (!logIn(l, port, &session)) return "the sweep's own login failed";
  if (l.lib == Lib::kRpc) {
    entry<decltype(&TwkLogout)>(l.handle, "TwkLogout")();
  } else {
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    if (!entry<decltype(&TwkTsLogout)>(l.handle, "TwkTsLogout")(session, &err)) {
      return "the sweep's own logout failed";
    }
  }
  if (OpenDescriptorEntries() != fdsBefore)
    return "the sweep's own login and logout left a descriptor open";
  return "";
}

// The child: the library's start-up, a login when asked, the one call.
[[noreturn]] void runChild(const Library &l, const Job &job, uint16_t port, int outFd) {
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, 0);
  dup2(outFd, 1);
  dup2(outFd, 2);
  alarm(kChildSeconds);
  const SweepExport &e = (*l.table)[job.exportIndex];
  SweepContext c;
  c.integer = e.integer;
  c.heapBlocks = e.heapBlocks;
  c.stream = fopen("/dev/null", "r+");
  if (l.lib == Lib::kRpc) {
    if (!entry<decltype(&TwkInit)>(l.handle, "TwkInit")()) _exit(kNoInit);
    c.oopMap = entry<decltype(&TwkOopMapCreate)>(l.handle, "TwkOopMapCreate")();
  }
  if (job.loggedIn && !logIn(l, port, &c.session)) _exit(kNoLogin);
  fprintf(stderr, "[calling %s, %s]\n", e.name, nullDescription(e, job.nullAt).c_str());
  e.call(l.entries[job.exportIndex], job.nullAt, c);
  _exit(0);
}

// What went wrong with the child's ending, or "".
std::string judge(const Library &l, const Job &job, int status, const std::string &out) {
  const SweepExport &e = (*l.table)[job.exportIndex];
  const PrescribedAbort *a = prescribed(l.lib, e.name, job.nullAt);
  std::string what;
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (a != nullptr && sig == SIGABRT) {
      if (out.find(a->text) == std::string::npos) {
        what = std::string("aborted without its notice (") + a->reason + ")";
      }
    } else if (sig == SIGALRM) {
      what = "did not end within " + std::to_string(kChildSeconds) + " s";
    } else {
      what = std::string("ended by signal ") + strsignal(sig);
    }
  } else if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == kNoInit) what = "TwkInit failed before the call";
    if (code == kNoLogin) what = "the login before the call failed";
    if (code == kSanitizerExit || out.find("Sanitizer") != std::string::npos ||
        out.find("runtime error:") != std::string::npos) {
      what = "a sanitizer's report";
    }
    if (what.empty() && a != nullptr) what = "returned where an abort is prescribed";
  }
  if (what.empty()) return "";
  return std::string(l.label) + " " + e.name + " with " + nullDescription(e, job.nullAt) + ", " +
         (job.loggedIn ? "logged in" : "no session") + ": " + what + "\n" + out;
}

struct SweepReport {
  int children = 0;
  std::vector<std::string> faults;
  // The slowest calls, for the log: what bounds the sweep's time.
  std::vector<std::pair<double, std::string>> slowest;
};

SweepReport sweep(Library &l) {
  SweepReport report;
  std::vector<Job> jobs;
  for (bool loggedIn : {false, true}) {
    if (!loggedIn && !l.withoutSession) continue;
    for (size_t i = 0; i < l.table->size(); i++) {
      for (int p = 0; p < (*l.table)[i].pointers; p++) jobs.push_back({i, p, loggedIn});
    }
  }
  char dirTemplate[] = "/tmp/tw_null_sweep_XXXXXX";
  const char *dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    report.faults.push_back("no temporary folder");
    return report;
  }
  const int workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::vector<AllocFailPeerProcess> peers;
  std::vector<std::string> outFiles;
  for (int w = 0; w < workers; w++) {
    peers.push_back(StartAllocFailPeer(TW_NULL_SWEEP_PEER, l.lib == Lib::kRpc ? "classic" : "ts",
                                       std::string(dir) + "/port" + std::to_string(w)));
    outFiles.push_back(std::string(dir) + "/out" + std::to_string(w));
    if (peers.back().port == 0) report.faults.push_back("the stand-in did not start");
  }
  struct Running {
    pid_t pid = -1;
    size_t job = 0;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Running> running(workers);
  size_t next = 0;
  int busy = 0;
  // A call's fault is noted and the sweep goes on; a broken set-up ends it.
  bool broken = !report.faults.empty();
  bool loggedInHere = false;
  while (!broken && (next < jobs.size() || busy > 0)) {
    for (int w = 0; w < workers && next < jobs.size(); w++) {
      if (running[w].pid > 0) continue;
      if (jobs[next].loggedIn && !loggedInHere) {
        // Every call without a session has ended first.
        if (busy > 0) break;
        const std::string why = logInAndOutHere(l, peers[0].port);
        if (!why.empty()) {
          report.faults.push_back(why);
          broken = true;
          break;
        }
        loggedInHere = true;
      }
      const int fd = open(outFiles[w].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      fflush(nullptr);
      const pid_t pid = fork();
      if (pid == 0) runChild(l, jobs[next], peers[w].port, fd);
      close(fd);
      running[w] = {pid, next++, std::chrono::steady_clock::now()};
      busy++;
      report.children++;
    }
    if (broken) break;
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    if (done < 0) break;
    int slot = -1;
    for (int w = 0; w < workers; w++) {
      if (running[w].pid == done) slot = w;
    }
    if (slot < 0) {
      report.faults.push_back("a stand-in ended early");
      broken = true;
      break;
    }
    busy--;
    running[slot].pid = -1;
    const Job &job = jobs[running[slot].job];
    report.slowest.emplace_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - running[slot].start)
            .count(),
        std::string((*l.table)[job.exportIndex].name) + (job.loggedIn ? " (logged in)" : ""));
    const std::string fault = judge(l, jobs[running[slot].job], status, readFile(outFiles[slot]));
    if (!fault.empty()) report.faults.push_back(fault);
  }
  for (const Running &r : running) {
    if (r.pid > 0) {
      kill(r.pid, SIGKILL);
      waitpid(r.pid, nullptr, 0);
    }
  }
  for (const AllocFailPeerProcess &p : peers) {
    if (p.pid > 0) {
      kill(p.pid, SIGTERM);
      waitpid(p.pid, nullptr, 0);
    }
  }
  for (const std::string &f : outFiles) unlink(f.c_str());
  for (int w = 0; w < workers; w++)
    unlink((std::string(dir) + "/port" + std::to_string(w)).c_str());
  rmdir(dir);
  return report;
}

class NullSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TARNWELL_LIB", TW_NULL_SWEEP_LIB_DIR, 0);
    for (std::vector<Library> *list : {&libraries(), &recordLibraries()}) {
      for (Library &l : *list) {
        l.handle = dlopen(l.path, RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) continue;
        for (const SweepExport &e : *l.table) l.entries.push_back(dlsym(l.handle, e.name));
      }
    }
  }
  static std::vector<Library> &libraries() {
    static std::vector<Library> all = {
        {Lib::kRpc, "libtwkrpc", TW_NULL_SWEEP_RPC_LIB, &SweepRpcExports(), nullptr, {}},
        {Lib::kTs, "libtwkts", TW_NULL_SWEEP_TS_LIB, &SweepTsExports(), nullptr, {}},
    };
    return all;
  }
  // The same libraries (the same handles) with the tables of the exports that
  // take records, NULLing the pointers inside them.  Logged in only: a
  // record's texts and lists are read when its request is composed, which
  // needs a session; what an export checks of its records before that is
  // reached without a session by the zeroed records of the first sweep.
  static std::vector<Library> &recordLibraries() {
    static std::vector<Library> all = {
        {Lib::kRpc,
         "libtwkrpc",
         TW_NULL_SWEEP_RPC_LIB,
         &SweepRpcRecordExports(),
         nullptr,
         {},
         false},
        {Lib::kTs, "libtwkts", TW_NULL_SWEEP_TS_LIB, &SweepTsRecordExports(), nullptr, {}, false},
    };
    return all;
  }
  static void expectNoCrash(Library &l, int fewestCalls) {
    ASSERT_NE(l.handle, nullptr) << dlerror();
    if (l.lib == Lib::kRpc) {
      ASSERT_TRUE(entry<decltype(&TwkInit)>(l.handle, "TwkInit")());
    }
    const auto start = std::chrono::steady_clock::now();
    const SweepReport r = sweep(l);
    const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count() /
                         1000.0;
    printf("%s: %d calls, %zu faults, %.1f s; the slowest:", l.label, r.children, r.faults.size(),
           seconds);
    std::vector<std::pair<double, std::string>> slowest = r.slowest;
    std::sort(slowest.rbegin(), slowest.rend());
    for (size_t i = 0; i < slowest.size() && i < 5; i++) {
      printf(" %s %.2f s;", slowest[i].second.c_str(), slowest[i].first);
    }
    printf("\n");
    EXPECT_GE(r.children, fewestCalls);
    for (const std::string &f : r.faults) ADD_FAILURE() << f;
  }
};

// The tables hold exactly the C names each library exports, each once, and
// every entry was found in its library.
TEST_F(NullSweepTest, TheTablesHoldEveryExport) {
  for (Library &l : libraries()) {
    ASSERT_NE(l.handle, nullptr) << dlerror();
    std::set<std::string> inTable;
    for (const SweepExport &e : *l.table) {
      EXPECT_TRUE(inTable.insert(e.name).second) << l.label << ": " << e.name << " twice";
    }
    // The records' member functions take their record as `this`: not C
    // exports with pointer parameters of their own to sweep.
    const std::set<std::string> exported = LibraryExports(l.path);
    EXPECT_GT(exported.size(), 100u);
    EXPECT_EQ(inTable, exported) << l.label;
    for (size_t i = 0; i < l.table->size(); i++) {
      EXPECT_NE(l.entries[i], nullptr) << l.label << ": " << (*l.table)[i].name;
    }
  }
  // The records' tables hold exactly the exports with a record parameter.
  for (size_t k = 0; k < libraries().size(); k++) {
    const Library &all = libraries()[k];
    const Library &records = recordLibraries()[k];
    std::set<std::string> takingRecords;
    for (const SweepExport &e : *all.table) {
      if (e.takesRecord) takingRecords.insert(e.name);
    }
    std::set<std::string> inTable;
    for (const SweepExport &e : *records.table) inTable.insert(e.name);
    EXPECT_EQ(inTable, takingRecords) << records.label;
  }
}

TEST_F(NullSweepTest, NoClassicExportCrashesOnANullArgument) {
  expectNoCrash(libraries()[0], 401);
}

TEST_F(NullSweepTest, NoThreadSafeExportCrashesOnANullArgument) {
  expectNoCrash(libraries()[1], 401);
}

// A NULL array inside a record with its count as the record gives it: the
// export answers as it answers a NULL array with a count as an argument.
TEST_F(NullSweepTest, NoClassicExportCrashesOnANullInsideItsRecords) {
  // 10 exports with a traversal record alone, 2 with a store-then-execute
  // record alone and 4 with both.
  expectNoCrash(recordLibraries()[0], 10 * 1 + 2 * 6 + 4 * 7);
}

TEST_F(NullSweepTest, NoThreadSafeExportCrashesOnANullInsideItsRecords) {
  expectNoCrash(recordLibraries()[1], 1 + 7);
}

}  // namespace
