// Debug trace files: names, first lines, printers and their prefixes.
//
// The trace table lives for the whole process and a trace is never closed,
// so every case runs in a child process of its own and reports what went
// wrong on standard error.
#include "tw_debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Collects failed checks of a child.
class Checks {
 public:
  // A failed check only records its text, so every check in a child still runs and all failures
  // are reported together.
  void operator()(bool ok, const std::string &what) {
    if (!ok) failures_ += what + "\n";
  }
  // _exit skips stdio's own flushing, so the failures are flushed by hand first. The exit code is
  // 0 only when nothing failed, which is what InChild expects. The text on standard error is what
  // shows up when the death test fails.
  [[noreturn]] void finish() {
    fputs(failures_.c_str(), stderr);
    fflush(stderr);
    _exit(failures_.empty() ? 0 : 1);
  }

 private:
  std::string failures_;
};

// Runs body in a child with every trace variable and TW_CFTIME unset.
void InChild(const std::function<void(Checks &)> &body) {
  // The braces run in a child of the test process. Unsetting every kind's variable there keeps the
  // runner's environment from turning a trace on. The empty pattern accepts any standard error, so
  // only the exit code decides.
  EXPECT_EXIT(
      {
        for (int k = 0; k < TW_DEBUG_KIND_COUNT; ++k) unsetenv(TwDebugKindVariable(k));
        unsetenv("TW_CFTIME");
        Checks check;
        body(check);
        check.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// Day and month fields of two digits, a four-digit year, a time with milliseconds, then any text
// up to the closing bracket.
const char kStamp[] = R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} [^\]]+\])";

// Evaluated inside the child, so getpid() is the pid the trace itself writes. There are two spaces
// before the closing stars. The leading ^ ties the line to the start of the text.
std::string FirstLineRegex() {
  return std::string("^") + kStamp + ": \\*\\*\\* Begin Tracing for process " +
         std::to_string(getpid()) + "  \\*\\*\\*\n";
}

// This is a search, not a full match: whole-text checks carry their own ^ and $ anchors.
bool Matches(const std::string &text, const std::string &re) {
  return std::regex_search(text, std::regex(re));
}

// For example, dir "/d", word "SSL" and pid 123 give "/d/TwSSLDebug_123.log". It must be called in
// the child for the pid to be the one in the file's name.
std::string TraceName(const std::string &dir, const char *word) {
  return dir + "/Tw" + word + "Debug_" + std::to_string(getpid()) + ".log";
}

// There is no child here: these lookups are checked without any trace being set up. Both
// out-of-range kinds, 7 and -1, answer "Invalid" and no variable.
TEST(TwDebugKind, WordsAndVariables) {
  struct Case {
    int kind;
    const char *word;
    const char *variable;
  } cases[] = {
      {0, "SSL", "TW_DEBUG_SSL_LOG_DIR"},
      {1, "LDAP", "TW_DEBUG_LDAP_DIR"},
      {2, "SSO", "TW_DEBUG_SSO_LOG_DIR"},
      {3, "ICU", "TW_DEBUG_ICU_LOG_DIR"},
      {4, "SSH", "TW_DEBUG_LIBSSH_DIR"},
      {5, "SSLshutdown", "TW_DEBUG_SSL_SHUTDOWN_DIR"},
      {6, "CURL", "TW_DEBUG_LIBCURL_DIR"},
      {7, "Invalid", nullptr},
      {-1, "Invalid", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_STREQ(TwDebugKindWord(c.kind), c.word);
    EXPECT_STREQ(TwDebugKindVariable(c.kind), c.variable);
  }
}

TEST(TwDebugDeathTest, EveryKindIsOffBeforeTheFirstInit) {
  InChild([](Checks &check) {
    // The loop runs from -1 to TW_DEBUG_KIND_COUNT inclusive, so both out-of-range neighbours are
    // asked too. No query before init turns anything on, gives a stream or prints.
    for (int k = -1; k <= TW_DEBUG_KIND_COUNT; ++k) {
      check(TwDebugIsOn(k) == 0, "on before init: " + std::to_string(k));
      check(TwDebugFile(k) == nullptr, "stream before init: " + std::to_string(k));
      check(TwDebugPrint(k, "x") == 0, "printed before init: " + std::to_string(k));
    }
  });
}

// Each kind's variable opens "<dir>/Tw<word>Debug_<pid>.log", which begins
// with the time-stamped first line; no other kind is turned on.
TEST(TwDebugDeathTest, EachKindOpensItsOwnFile) {
  // Made in the parent so it outlives every child. Each kind gets a child of its own because an
  // opened trace stays open for the process.
  ScratchDir dir;
  for (int kind = 0; kind < TW_DEBUG_KIND_COUNT; ++kind) {
    SCOPED_TRACE(TwDebugKindWord(kind));
    InChild([&](Checks &check) {
      setenv(TwDebugKindVariable(kind), dir.path().c_str(), 1);
      check(TwDebugInit(kind) == 1, "init");
      const std::string name = TraceName(dir.path(), TwDebugKindWord(kind));
      check(fs::exists(name), "no file " + name);
      const std::string text = ReadWholeFile(name);
      check(Matches(text, FirstLineRegex()), "first line: " + text);
      for (int other = 0; other < TW_DEBUG_KIND_COUNT; ++other) {
        check(TwDebugIsOn(other) == (other == kind), "on: " + std::to_string(other));
        // Another kind's variable is unset, so its init answers 0. Calling init again for the kind
        // already on answers 1.
        check(TwDebugInit(other) == (other == kind), "init: " + std::to_string(other));
      }
    });
  }
}

// Every form must put the file at the same "<dir>/TwSSODebug_<pid>.log". The reference case works
// because TW_FILES_TRACE_DIR is set to dir before the kind's variable is read.
TEST(TwDebugDeathTest, DirectoryForms) {
  ScratchDir dir;
  struct Case {
    const char *what;
    std::string value;
  } cases[] = {
      {"no trailing separator", dir.path()},
      {"trailing '/' gets no second one", dir.path() + "/"},
      {"trailing '\\' counts as the separator", dir.path() + "\\"},
      {"environment reference", "$TW_FILES_TRACE_DIR"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    InChild([&](Checks &check) {
      setenv("TW_FILES_TRACE_DIR", dir.path().c_str(), 1);
      setenv("TW_DEBUG_SSO_LOG_DIR", c.value.c_str(), 1);
      check(TwDebugInit(TW_DEBUG_KIND_SSO) == 1, "init");
      check(Matches(ReadWholeFile(TraceName(dir.path(), "SSO")), FirstLineRegex()), "file");
    });
  }
}

TEST(TwDebugDeathTest, AppendsToAnEarlierTraceAndOpensOnce) {
  ScratchDir dir;
  InChild([&](Checks &check) {
    const std::string name = TraceName(dir.path(), "SSL");
    // Seeds the exact name this child will use, so init must append to it rather than truncate.
    dir.write(fs::path(name).filename().string(), "earlier process\n");
    setenv("TW_DEBUG_SSL_LOG_DIR", dir.path().c_str(), 1);
    check(TwDebugInit(TW_DEBUG_KIND_SSL) == 1, "init");
    check(TwDebugInit(TW_DEBUG_KIND_SSL) == 1, "second init");
    // Opening a kind that is already open still answers 1, but must not write a second first line.
    check(TwDebugOpenFile(TW_DEBUG_KIND_SSL, dir.path().c_str()) == 1, "open again");
    // The file is read outside the trace's stdio stream, so buffered text is flushed first.
    TwDebugFlush(TW_DEBUG_KIND_SSL);
    const std::string text = ReadWholeFile(name);
    check(text.rfind("earlier process\n", 0) == 0, "earlier trace lost: " + text);
    // 16 is the length of "earlier process\n". With $ added, the rest must be exactly one first
    // line.
    check(Matches(text.substr(16), FirstLineRegex() + "$"), "exactly one first line: " + text);
  });
}

// The first use may come from several threads at once: the table is set up
// once, every thread finds the trace on, and the file is opened once.
TEST(TwDebugDeathTest, ThreadsStartingTogetherOpenTheTraceOnce) {
  ScratchDir dir;
  InChild([&](Checks &check) {
    setenv("TW_DEBUG_SSO_LOG_DIR", dir.path().c_str(), 1);
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<int> on{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread counts itself in, then spins until all have, so that all eight threads reach
      // their first calls at about the same time.
      threads.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        // These queries race with the other threads' init, which tests setup from the query side
        // too.
        for (int k = 0; k < 200; ++k) TwDebugIsOn(TW_DEBUG_KIND_SSO);
        if (TwDebugInit(TW_DEBUG_KIND_SSO) == 1 && TwDebugIsOn(TW_DEBUG_KIND_SSO) == 1) {
          on.fetch_add(1);
        }
      });
    }
    for (std::thread &t : threads) t.join();
    check(on.load() == kThreads, "threads that found the trace on: " + std::to_string(on.load()));
    TwDebugFlush(TW_DEBUG_KIND_SSO);
    const std::string text = ReadWholeFile(TraceName(dir.path(), "SSO"));
    // A second open would have added a second first line and broken the $ anchor.
    check(Matches(text, FirstLineRegex() + "$"), "exactly one first line: " + text);
  });
}

TEST(TwDebugDeathTest, UnsetOrEmptyVariableLeavesTheKindOff) {
  ScratchDir dir;
  // Covers the variable left unset and set to an empty string. Both must leave the kind off, print
  // nothing and create nothing in dir.
  for (const bool empty : {false, true}) {
    InChild([&](Checks &check) {
      if (empty) setenv("TW_DEBUG_SSL_LOG_DIR", "", 1);
      check(TwDebugInit(TW_DEBUG_KIND_SSL) == 0, "init");
      check(TwDebugIsOn(TW_DEBUG_KIND_SSL) == 0, "on");
      check(TwDebugPrintTsFlush(TW_DEBUG_KIND_SSL, "x") == 0, "printed");
      check(TwDebugInit(7) == 0 && TwDebugInit(-1) == 0, "invalid kinds");
      check(fs::is_empty(dir.path()), "a file was made");
    });
  }
}

// A trace file that cannot be opened leaves its kind off, with a warning on
// standard error that gives the system's reason: each of the TLS binding's
// two traces, one in a folder that is not there, one under a name where a
// link was planted (the link's target is left alone).
TEST(TwDebugDeathTest, AFileThatCannotBeOpenedGivesAWarningWithTheReason) {
  ScratchDir dir;
  struct Case {
    const char *what;
    int kind;
    std::string directory;
    bool plantLink;
    const char *reason;
  };
  const Case cases[] = {
      {"a folder that is not there", TW_DEBUG_KIND_SSL, dir / "absent", false,
       "errno=2,No such file or directory"},
      {"a link planted under the name", TW_DEBUG_KIND_SSL_SHUTDOWN, dir.path(), true,
       "errno=114,Too many levels of symbolic links"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // InChild is not used here because the warning on standard error must itself be matched. The
    // child exits 0 only when init answered 0, the kind is off and the link's target was not
    // created. It exits 2 when the link cannot be planted.
    EXPECT_EXIT(
        {
          const std::string victim = dir / "victim";
          if (c.plantLink &&
              symlink(victim.c_str(), TraceName(dir.path(), TwDebugKindWord(c.kind)).c_str()) != 0)
            _exit(2);
          setenv(TwDebugKindVariable(c.kind), c.directory.c_str(), 1);
          const int on = TwDebugInit(c.kind);
          _exit(on == 0 && TwDebugIsOn(c.kind) == 0 && access(victim.c_str(), F_OK) != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^\\[Warning\\]: failed to open trace file: " + c.directory + "/Tw" +
            TwDebugKindWord(c.kind) + "Debug_[0-9]+\\.log " + c.reason + "\n$");
  }
}

// A link planted where the trace file goes is not followed (the kind stays
// off and the link's target is untouched); a new trace file is private.
TEST(TwDebugDeathTest, APlantedLinkIsNotFollowedAndANewFileIsPrivate) {
  // The same name is opened twice: once through a planted link, which must fail and leave the
  // empty target at size 0, then after the link is removed. lstat makes sure a link could not pass
  // as the file.
  ScratchDir dir;
  InChild([&](Checks &check) {
    const std::string name = TraceName(dir.path(), "SSL");
    const std::string victim = dir.write("victim", "");
    check(symlink(victim.c_str(), name.c_str()) == 0, "symlink");
    check(TwDebugOpenFile(TW_DEBUG_KIND_SSL, dir.path().c_str()) == 0, "opened through a link");
    check(fs::file_size(victim) == 0, "the link's target was written");
    check(unlink(name.c_str()) == 0, "unlink");
    check(TwDebugOpenFile(TW_DEBUG_KIND_SSL, dir.path().c_str()) == 1, "open");
    struct stat st {};
    check(lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode), "no file");
    check((st.st_mode & 0777) == 0600, "mode " + std::to_string(st.st_mode & 0777));
  });
}

TEST(TwDebugDeathTest, StandardStreamsAreUsedAsTheyAre) {
  ScratchDir dir;
  // A variable holding "stdout" or "stderr" makes the trace write to that process stream instead
  // of a file in a directory.
  for (const char *which : {"stdout", "stderr"}) {
    SCOPED_TRACE(which);
    InChild([&](Checks &check) {
      const std::string captured = dir / (std::string(which) + ".txt");
      const int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int target = std::string(which) == "stdout" ? 1 : 2;
      const int saved = dup(target);
      // Redirected before init so that the first line, written when the trace opens, is captured
      // as well.
      dup2(fd, target);
      setenv("TW_DEBUG_SSO_LOG_DIR", which, 1);
      const bool on = TwDebugInit(TW_DEBUG_KIND_SSO) == 1;
      FILE *stream = TwDebugFile(TW_DEBUG_KIND_SSO);
      TwDebugPrintFlush(TW_DEBUG_KIND_SSO, "hello %s\n", which);
      // Flushed before the descriptor is restored; otherwise buffered text would go to the real
      // stream instead of the capture file.
      fflush(nullptr);
      dup2(saved, target);
      check(on, "init");
      check(stream == (target == 1 ? stdout : stderr), "not the standard stream");
      const std::string text = ReadWholeFile(captured);
      check(Matches(text, FirstLineRegex() + "hello " + which + "\n$"), "output: " + text);
      // No file whose name starts with "Tw" may appear in dir, which shows the stream was used and
      // no trace file was made.
      for (const auto &e : fs::directory_iterator(dir.path())) {
        check(e.path().filename().string().rfind("Tw", 0) != 0, "a trace file was made");
      }
    });
  }
}

// Every printer's prefixes, and its answer: the number of characters written.
TEST(TwDebugDeathTest, PrinterPrefixes) {
  ScratchDir dir;
  InChild([&](Checks &check) {
    // Opened directly, without any variable. The tid regex uses gettid() because the child's main
    // thread is the one printing.
    check(TwDebugOpenFile(TW_DEBUG_KIND_CURL, dir.path().c_str()) == 1, "open");
    const std::string name = TraceName(dir.path(), "CURL");
    const std::string tid = "\\[" + std::to_string(gettid()) + "\\]";
    using Printer = int (*)(int, const char *, ...);
    struct Case {
      const char *what;
      Printer print;
      std::string expected;  // regex of the whole output
    } cases[] = {
        {"TwDebugPrint", TwDebugPrint, "^msg 42$"},
        {"TwDebugPrintFlush", TwDebugPrintFlush, "^msg 42$"},
        {"TwDebugPrintTsFlush", TwDebugPrintTsFlush, std::string("^") + kStamp + ": msg 42$"},
        {"TwDebugPrintNlFlush", TwDebugPrintNlFlush, "^\nmsg 42$"},
        {"TwDebugPrintTid", TwDebugPrintTid, "^" + tid + ": msg 42$"},
        {"TwDebugPrintTidFlush", TwDebugPrintTidFlush, "^" + tid + ": msg 42$"},
        {"TwDebugPrintNlTid", TwDebugPrintNlTid, "^\n" + tid + ": msg 42$"},
        {"TwDebugPrintNlTsTid", TwDebugPrintNlTsTid,
         std::string("^\n") + kStamp + tid + ": msg 42$"},
    };
    for (const Case &c : cases) {
      // Flushing before taking the size keeps text buffered from earlier cases out of this case's
      // added part.
      TwDebugFlush(TW_DEBUG_KIND_CURL);
      const size_t before = ReadWholeFile(name).size();
      const int answer = c.print(TW_DEBUG_KIND_CURL, "msg %d", 42);
      TwDebugFlush(TW_DEBUG_KIND_CURL);
      const std::string added = ReadWholeFile(name).substr(before);
      check(Matches(added, c.expected), std::string(c.what) + " wrote: " + added);
      // The answer must equal the bytes added, prefixes included. For example, "msg 42" alone
      // answers 6.
      check(answer == static_cast<int>(added.size()), std::string(c.what) + " answer");
      // Kind 7 is out of range and SSL was never opened in this child, so both must print nothing
      // and answer 0.
      check(c.print(7, "x") == 0 && c.print(TW_DEBUG_KIND_SSL, "x") == 0,
            std::string(c.what) + " printed for a kind that is off");
    }
  });
}

TEST(TwDebugDeathTest, MessagesLongerThanTheLineBufferAreWrittenWhole) {
  ScratchDir dir;
  InChild([&](Checks &check) {
    check(TwDebugOpenFile(TW_DEBUG_KIND_SSH, dir.path().c_str()) == 1, "open");
    const std::string name = TraceName(dir.path(), "SSH");
    // The lengths sit just below, at and far past 2048, so a prefix plus the message overruns a
    // fixed buffer in several ways.
    for (const size_t length : {2020u, 2047u, 2048u, 5000u, 100000u}) {
      const std::string message(length, 'm');
      const size_t before = ReadWholeFile(name).size();
      const int answer = TwDebugPrintNlTsTid(TW_DEBUG_KIND_SSH, "%s|", message.c_str());
      TwDebugFlush(TW_DEBUG_KIND_SSH);
      const std::string added = ReadWholeFile(name).substr(before);
      const std::string what = "length " + std::to_string(length);
      check(added.size() == static_cast<size_t>(answer), what + ": answer");
      // Requiring more than length + 1 bytes means some prefix was written. The tail must be the
      // whole message and its '|', uncut.
      check(added.size() > length + 1 && added.substr(added.size() - length - 1) == message + "|",
            what + ": message cut");
    }
  });
}

}  // namespace
