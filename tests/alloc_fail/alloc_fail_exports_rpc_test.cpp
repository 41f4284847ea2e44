// The classic library's exports that run C++ outside a call frame (host
// services, the banner, help, launcher queries, settings that parse an NRS,
// the user-action library loader), each with every allocation of its call
// failing in turn: no exception leaves any, and a failure that memory
// caused is answered as the export answers its other failures, with the
// memory error 2208 where the export reports errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fail_checks.h"
#include "alloc_fail_each.h"
#include "alloc_interpose.h"
#include "common/dir_files.h"
#include "twk_host_services.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_server_list.h"
#include "twk_settings.h"
#include "twk_user_action.h"

namespace alloc_fail_exports_rpc_test {

void writeFile(const std::string &path, const char *text) {
  FILE *f = fopen(path.c_str(), "w");
  if (f == nullptr) return;
  fputs(text, f);
  fclose(f);
}

// The check of an export that answered (failed: its failure value): a
// failure only where an allocation failed, and then with 2208 in the error
// record when raisesNoMemory; the record is left clear for the next call.
void expectAnswer(const char *what, bool failed, bool raisesNoMemory, AllocFailNote &note) {
  TwkErrorSType err;
  const bool reported = TwkErr(&err) != 0;
  if (failed && !AllocFailInjected()) {
    note.set("%s failed with nothing failing", what);
  } else if (failed && raisesNoMemory && (!reported || err.number != 2208)) {
    note.set("%s failed for memory with %s %d", what, reported ? "error" : "no error",
             reported ? err.number : 0);
  } else if (!failed && reported) {
    note.set("%s answered success and left error %d", what, err.number);
  }
}

class ExportsUnderFailingAllocations : public ScratchDirTest {
 protected:
  static void SetUpTestSuite() {
    setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
    unsetenv("TARNWELL_NRS_ALL");
    ASSERT_TRUE(TwkInit());
  }
  void TearDown() override {
    unsetenv("TARNWELL_NRS_ALL");
    ScratchDirTest::TearDown();
  }
  // mustAllocate: the call makes allocations to fail, else the row shows
  // nothing; calls whose helpers work on the stack may make none.
  static void expectClean(const char *what, const AllocFailStep &step, bool inChild = false,
                          bool mustAllocate = true) {
    const AllocFailEachReport report = AllocFailEach(step, inChild);
    if (mustAllocate) {
      EXPECT_GT(report.allocations, 0) << what;
    }
    EXPECT_TRUE(report.faults.empty()) << what << ":" << report.text();
  }
};

// Host services without an error text of their own: false (or -1) and
// 2208 in the record where memory ran out, in the host layer's C++ (a name
// longer than a std::string holds in place, the expansion of a relative
// name, a wildcard's listing, a temporary file's name in a long TMPDIR) or
// in the C library (setenv's own copy).
TEST_F(ExportsUnderFailingAllocations, HostServicesAnswerTheMemoryError) {
  const std::string tmpDir = dir_ + "/a_temporary_folder_with_a_long_name";
  ASSERT_EQ(mkdir(tmpDir.c_str(), 0700), 0);
  const std::string doomed = dir_ + "/doomed.tw";
  const std::string doomedPattern = dir_ + "/*.tw";
  char out[2049];
  int answer = 0;
  struct Row {
    const char *what;
    std::function<void()> call;
    std::function<bool()> failed;  // with the counter disarmed; also restores
  } rows[] = {
      {"TwkHostSetEnv NAME=value",
       [&] { answer = TwkHostSetEnv("TW_ALLOC_FAIL_ESCAPES_VARIABLE=value", nullptr); },
       [&] {
         const char *v = getenv("TW_ALLOC_FAIL_ESCAPES_VARIABLE");
         const bool wrong = answer != 0 && (v == nullptr || strcmp(v, "value") != 0);
         unsetenv("TW_ALLOC_FAIL_ESCAPES_VARIABLE");
         return answer == 0 || wrong;
       }},
      {"TwkHostSetEnv NAME, value",
       [&] { answer = TwkHostSetEnv("TW_ALLOC_FAIL_ESCAPES_VARIABLE", "value"); },
       [&] {
         unsetenv("TW_ALLOC_FAIL_ESCAPES_VARIABLE");
         return answer == 0;
       }},
      {"TwkHostExpandFileName",
       [&] { answer = TwkHostExpandFileName("a/relative/name/of/some/length", out, sizeof out); },
       [&] { return answer == 0; }},
      {"TwkPathIsDirectory", [&] { answer = TwkPathIsDirectory("."); },
       [&] { return answer == 0; }},
      {"TwkHostRemoveFile with a wildcard",
       [&] { answer = TwkHostRemoveFile(doomedPattern.c_str()); },
       [&] {
         writeFile(doomed, "x");
         return answer == 0;
       }},
      {"TwkHostOpenTempFile_", [&] { answer = TwkHostOpenTempFile_(out, nullptr, sizeof out); },
       [&] {
         if (answer < 0) return true;
         close(answer);
         unlink(out);
         return false;
       }},
  };
  writeFile(doomed, "x");
  setenv("TMPDIR", tmpDir.c_str(), 1);
  for (const Row &row : rows) {
    expectClean(row.what, {row.call, [&](AllocFailNote &note) {
                             expectAnswer(row.what, row.failed(), true, note);
                           }});
  }
  unsetenv("TMPDIR");
  rmdir(tmpDir.c_str());
}

// Exports with texts of their own or answers that only tell, each over a
// TARNWELL_NRS_ALL whose launcher name is too long to sit in a
// std::string's own room: nothing leaves them, and the launcher query
// answers its failure with the memory error's text.
TEST_F(ExportsUnderFailingAllocations, ExportsThatParseNamesLetNothingOut) {
  unsetenv("TARNWELL");
  setenv("TARNWELL_NRS_ALL", "!#nexil:allocfailescapeslauncher", 1);
  char repository[1024];
  char service[1024];
  char text[1024];
  int answer = 0;
  FILE *opened = nullptr;
  struct Row {
    const char *what;
    std::function<void()> call;
    std::function<void(AllocFailNote &)> check;
  } rows[] = {
      {"TwkGetNet",
       [&] { answer = TwkGetNet(repository, sizeof repository, service, sizeof service); },
       [&](AllocFailNote &note) { expectAnswer("TwkGetNet", answer == 0, false, note); }},
      {"TwkCheckNexilName", [&] { answer = TwkCheckNexilName("allocfailescapeslauncher"); },
       [&](AllocFailNote &note) { expectAnswer("TwkCheckNexilName", answer == 0, false, note); }},
      // TARNWELL unset: derived from this program's path, which is longer
      // than a std::string holds in place.
      {"TwkHostGetEnv TARNWELL", [&] { answer = TwkHostGetEnv("TARNWELL", text, sizeof text); },
       [&](AllocFailNote &note) { expectAnswer("TwkHostGetEnv", false, false, note); }},
      {"TwkUtlOpenFile",
       [&] {
         text[0] = '\0';
         opened = TwkUtlOpenFile("a/relative/name/of/some/length", "r", text, sizeof text);
       },
       [&](AllocFailNote &note) {
         if (opened != nullptr) fclose(opened);
         if (opened == nullptr && text[0] == '\0') note.set("TwkUtlOpenFile failed without a text");
         TwkErr(nullptr);
       }},
      {"TwkDbgEstablishToFile",
       [&] { answer = TwkDbgEstablishToFile("a/relative/name/that/cannot/be/opened"); },
       [&](AllocFailNote &note) {
         if (answer != 0) note.set("tracing to a file in a folder that is not there");
         TwkErr(nullptr);
       }},
      {"TwkServerClean",
       [&] { answer = TwkServerClean("someservice", nullptr, text, sizeof text); },
       [&](AllocFailNote &note) {
         // On this host the launcher is not asked: the platform's answer,
         // or the memory error where memory ran out.
         const bool memory = strcmp(text, kAllocFailNoMemoryText) == 0;
         if (answer != 0 || (strcmp(text, "NetInfoDestroy not supported on Linux") != 0 &&
                             !(memory && AllocFailInjected()))) {
           note.set("TwkServerClean answered %d with '%s'", answer, text);
         }
         TwkErr(nullptr);
       }},
  };
  for (const Row &row : rows) expectClean(row.what, {row.call, row.check}, false, false);
}

// The banner and the help browser: 2208 where memory cut them short.
TEST_F(ExportsUnderFailingAllocations, BannerAndHelpAnswerTheMemoryError) {
  const std::string help = dir_ + "/help.txt";
  writeFile(help, "The help file\n1 TOPIC\n  The topic's text, a line of it.\n2 DETAIL\n  More.\n");
  FILE *sink = fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  int answer = 0;
  auto noLine = [](const char *, char *, int) -> char * { return nullptr; };
  auto nothing = [](const char *) {};
  expectClean("TwkHelp",
              {[&] { answer = TwkHelp(help.c_str(), "TOPIC DETAIL", noLine, nothing, nullptr); },
               [&](AllocFailNote &note) { expectAnswer("TwkHelp", answer == 0, true, note); }});
  for (const bool edge : {false, true}) {
    const char *what = edge ? "TwkVerEndEdge" : "TwkVerBanner";
    expectClean(what, {[&] {
                         if (edge) {
                           TwkVerEndEdge(sink);
                         } else {
                           TwkVerBanner(sink, "allocfail", "The allocation-failure tests");
                         }
                       },
                       [&](AllocFailNote &note) {
                         // Nothing answers: an error only where memory ran out.
                         TwkErrorSType err;
                         if (TwkErr(&err) && (!AllocFailInjected() || err.number != 2208)) {
                           note.set("%s left error %d", what, err.number);
                         }
                       }});
  }
  fclose(sink);
}

// A user-action library loaded with each allocation of the load failing,
// in a child each (a library once loaded stays): the load answers 1, or 0
// with the memory error's text (or the system loader's own report of
// memory); after a failed load nothing of it is left, so that loading it
// again, with nothing failing, answers 1 with its entry point.
TEST_F(ExportsUnderFailingAllocations, UserActionLibraryLoadLeavesNothingHalfDone) {
  setenv("TARNWELL", TW_ALLOC_FAIL_UA_TARNWELL_DIR, 1);
  char msg[2048];
  int answer = 0;
  TwkUserActionLibMainFn entry = nullptr;
  auto load = [&] {
    msg[0] = '\0';
    entry = nullptr;
    answer = TwkLoadUserActionLibrary("tw_ua_one", 1, &entry, msg, sizeof msg);
  };
  expectClean("TwkLoadUserActionLibrary",
              {load,
               [&](AllocFailNote &note) {
                 if (answer != 0) {
                   if (entry == nullptr) note.set("loaded without its entry point");
                   return;
                 }
                 if (!AllocFailInjected()) {
                   note.set("failed with nothing failing: %s", msg);
                 } else if (strstr(msg, kAllocFailNoMemoryText) == nullptr &&
                            strstr(msg, "errcode 8:") == nullptr) {
                   note.set("failed for memory with '%s'", msg);
                 } else {
                   load();
                   if (answer != 1) note.set("loading again after the failure: '%s'", msg);
                 }
               }},
              true);
  unsetenv("TARNWELL");
}

// The texts made once a process (the executable's folder, the version),
// each in a child that has not made them: nothing leaves their first call.
TEST(ExportsUnderFailingAllocationsFresh, OnceOnlyTextsLetNothingOut) {
  const char *version = nullptr;
  FILE *sink = fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  struct Row {
    const char *what;
    std::function<void()> call;
  } rows[] = {
      {"TwkUtlSetExeDir", [] { TwkUtlSetExeDir(nullptr); }},
      {"TwkVersion", [&] { version = TwkVersion(); }},
      {"TwkVerDashVPrint", [&] { TwkVerDashVPrint(sink, "allocfail"); }},
  };
  for (const Row &row : rows) {
    // Made on the stack, they may need no allocation at all.
    const AllocFailEachReport report = AllocFailEach({row.call, [](AllocFailNote &) {}}, true);
    EXPECT_TRUE(report.faults.empty()) << row.what << ":" << report.text();
  }
  fclose(sink);
}

// The interpreter's entry, as its program calls it.
extern "C" int vantorMain(int argc, char **argv, void *libraryHandle, int ferrandelMode,
                          int scriptMode);

// What a child running the interpreter hands over: at its exit (the
// script's EXIT), at vantorMain's return, or when an exception left it.
struct ToolRun {
  int64_t allocations;
  bool injected;
  bool escaped;
};
int gToolReport = -1;

void reportToolRun(bool escaped) {
  const ToolRun run{AllocFailDisarm(), AllocFailInjected(), escaped};
  if (write(gToolReport, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) _exit(125);
}

// vantorMain over script (standard input) with allocation failAt failing,
// its output into out, in a child.
ToolRun runTool(const std::string &script, const std::string &out, int64_t failAt) {
  int fds[2];
  ToolRun run{0, false, false};
  if (pipe(fds) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    gToolReport = fds[1];
    if (freopen(script.c_str(), "r", stdin) == nullptr ||
        freopen(out.c_str(), "w", stdout) == nullptr) {
      _exit(126);
    }
    atexit([] { reportToolRun(false); });
    char *argv[] = {const_cast<char *>("vantor"), const_cast<char *>("-q"),
                    const_cast<char *>("-i"), nullptr};
    AllocFailArm(failAt);
    try {
      vantorMain(3, argv, nullptr, 0, 0);
    } catch (...) {
      reportToolRun(true);
      _exit(0);
    }
    reportToolRun(false);
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run.escaped = true;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return run;
}

// The interpreter with allocations failing across a short script (every
// so many of its allocations, a dozen runs): no exception leaves
// vantorMain, and a command that memory cut short is reported as the
// library's errors are, the memory error's line among them.
TEST_F(ExportsUnderFailingAllocations, InterpreterLetsNothingOut) {
  const std::string script = dir_ + "/script.vtr";
  const std::string out = dir_ + "/out.txt";
  writeFile(script, "SET CACHENAME: allocfailescapes LEVEL: 2\nSET TAB 4\nEXIT 0\n");
  const ToolRun counted = runTool(script, out, 0);
  ASSERT_FALSE(counted.escaped);
  ASSERT_GT(counted.allocations, 0);
  const int64_t step = std::max<int64_t>(1, counted.allocations / 12);
  int reported = 0;
  for (int64_t n = 1; n <= counted.allocations; n += step) {
    const ToolRun run = runTool(script, out, n);
    EXPECT_FALSE(run.escaped) << "N=" << n << " of " << counted.allocations;
    FILE *f = fopen(out.c_str(), "r");
    if (f == nullptr) continue;
    char line[1024];
    while (fgets(line, sizeof line, f) != nullptr) {
      if (strstr(line, kAllocFailNoMemoryText) != nullptr) reported++;
    }
    fclose(f);
  }
  EXPECT_GT(reported, 0);
}

}  // namespace alloc_fail_exports_rpc_test
