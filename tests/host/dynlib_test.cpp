// Library kinds and names, loading by name and by kind, and the TLS library's
// search with its reports.  Every search runs in a child: the TLS library is
// loaded once per process, and the search reads the environment.
#include "dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "exe_dir.h"
#include "support/child_run.h"
#include "support/env_guard.h"
#include "support/scratch_dir.h"
#include "tw_debug.h"

namespace {

// Pointer width picks the "64" or "32" suffix in every expected library name. On a 64-bit build
// kSslName reads libssl-4.0.0.a8-64.so, which is 21 characters.
const std::string kBits = sizeof(void *) == 8 ? "64" : "32";
const std::string kSslName = "libssl-4.0.0.a8-" + kBits + ".so";
// The build supplies TW_HOST_FIXTURE_DIR. Per the tests below, its current, old and foreign
// folders hold a library of this name that loads, one refused as too old, and one refused as not
// the TLS library.
const std::string kFixtures = TW_HOST_FIXTURE_DIR;
const std::string kCurrentDir = kFixtures + "/current";
const std::string kOldDir = kFixtures + "/old";
const std::string kForeignDir = kFixtures + "/foreign";
const std::string kTarnwellHome = kFixtures + "/tarnwell";
// Matches the $TARNWELL layout the tests expect: a 64-bit build looks under bin/ and a 32-bit one
// under bin32/. The trailing slash lets kSslName be appended directly.
const std::string kTarnwellBin = kTarnwellHome + (kBits == "64" ? "/bin/" : "/bin32/");

// DynLibGetOwnDir fills dir with a slash-ended directory and answers 0 when it cannot. The empty
// string then makes every expectation built on it fail visibly.
std::string ownDir() {
  char dir[2048];
  return DynLibGetOwnDir(dir, sizeof dir) ? dir : "";
}

// Clears what could steer a search from the test's own environment.
void clearLoaderEnv() {
  // Each child starts from the parent's environment. Without this, a developer's own TARNWELL_LIB
  // or debug switches would change which library is found and what gets printed.
  unsetenv("TARNWELL_LIB");
  unsetenv("TARNWELL");
  unsetenv("TW_DEBUG_SHARED_LIBS");
  unsetenv("TW_DEBUG_SSL_LOG_DIR");
}

// Only kinds 2, 7, 11, 12 and 13 have names here. Every other kind in the table, including 0, a
// negative and those past the named ones, must answer 0 with the platform error text.
TEST(DynLibNames, FileNameOfEachKind) {
  struct Case {
    int kind;
    const char *expected;  // null: not a nameable kind
  } cases[] = {
      {2, "libtwkrpc"},       {7, "libssl"}, {11, "libtwkts"}, {12, "libtwklnk_slow"},
      {13, "libtwklnk_noop"}, {1, nullptr},  {3, nullptr},     {24, nullptr},
      {0, nullptr},           {25, nullptr}, {-7, nullptr},
  };
  for (const Case &c : cases) {
    // Both buffers start as valid strings, so the comparisons below read defined text even if a
    // call writes nothing.
    char name[256] = "unchanged";
    char err[256] = "";
    int ok = DynLibFileName(c.kind, name, sizeof name, err, sizeof err, nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(ok, 1) << c.kind;
      // A name is the base plus "-<version>-<bits>.so". A null last argument uses the default
      // version 4.0.0.a8.
      EXPECT_EQ(std::string(name), std::string(c.expected) + "-4.0.0.a8-" + kBits + ".so");
    } else {
      EXPECT_EQ(ok, 0) << c.kind;
      EXPECT_EQ(std::string(err), "[Internal error]: invalid library kind " +
                                      std::to_string(c.kind) + " for platform");
    }
  }
  char name[256];
  // The last argument replaces the default version: kind 7 with "9.9.9" gives libssl-9.9.9-64.so
  // on a 64-bit build.
  ASSERT_EQ(DynLibFileName(7, name, sizeof name, nullptr, 0, "9.9.9"), 1);
  EXPECT_EQ(std::string(name), "libssl-9.9.9-" + kBits + ".so");
  // No error buffer: still answers 0 without writing one.
  EXPECT_EQ(DynLibFileName(99, name, sizeof name, nullptr, 0, nullptr), 0);
}

TEST(DynLibNames, TranslationSkipsLeadingBlanksAndIsOtherwiseTheIdentity) {
  // Home-related variables are set so that any translation keyed on them would show up. The cases
  // expect every name back unchanged apart from its leading blanks.
  ScopedEnv user("USER", "u");
  ScopedEnv drive("HOMEDRIVE", "C:");
  ScopedEnv homePath("HOMEPATH", "\\Users\\u");
  struct Case {
    const char *name;
    const char *translated;
  };
  const Case cases[] = {
      {"/cygdrive/c//lib/x.dll", "/cygdrive/c//lib/x.dll"},
      {"/home/u/lib/x.dll", "/home/u/lib/x.dll"},
      {"C:/lib/x.dll", "C:/lib/x.dll"},
      {"libx.so", "libx.so"},
      {"  /lib/libx.so", "/lib/libx.so"},
      {"\t \tlibx.so ", "libx.so "},  // only leading blanks go
      {" \t ", ""},
      {"", ""},
  };
  for (const Case &c : cases) {
    char out[64];
    // The call answers its own output buffer. The bracketed name in the failure message shows
    // blanks that would otherwise be invisible.
    EXPECT_EQ(DynLibTranslateName(out, sizeof out, c.name), out);
    EXPECT_STREQ(out, c.translated) << "[" << c.name << "]";
  }
  // A 6-byte buffer keeps the first 5 characters plus the terminator, so "/usr/lib/libx.so" is cut
  // to "/usr/".
  char small[6];
  DynLibTranslateName(small, sizeof small, "/usr/lib/libx.so");
  EXPECT_STREQ(small, "/usr/");
}

TEST(DynLibNames, SlashesToBackslashes) {
  // Each forward slash becomes one backslash in place. The doubled "//" becomes two backslashes,
  // and the existing backslash is kept as it is.
  char text[] = "a/b//c\\d";
  HostSlashesToBackslashes(text);
  EXPECT_STREQ(text, "a\\b\\\\c\\d");
}

// DynLibSetQuiet answers the previous flag, and any negative argument only reads it. Trace: read
// the original; setting 1 answers the original; -1 and -5 both read 1; restoring the original
// answers 1, so later tests see the flag unchanged.
TEST(DynLibQuiet, NegativeValueOnlyReads) {
  int original = DynLibSetQuiet(-1);
  EXPECT_EQ(DynLibSetQuiet(1), original);
  EXPECT_EQ(DynLibSetQuiet(-1), 1);
  EXPECT_EQ(DynLibSetQuiet(-5), 1);
  EXPECT_EQ(DynLibSetQuiet(original), 1);
}

TEST(DynLibLoad, FailureTextAndDebugLines) {
  ChildOutcome r = RunInChild([] {
    clearLoaderEnv();
    setenv("TW_DEBUG_SHARED_LIBS", "1", 1);
    // A non-null sentinel proves that the failed load writes null into the handle rather than
    // leaving it as it was.
    void *h = reinterpret_cast<void *>(1);
    char err[2048];
    int ok = DynLibLoad("/nonexistent-dir/libnothing.so", &h, err, sizeof err);
    printf("ok=%d null=%d err=%s\n", ok, h == nullptr, err);
    return 0;
  });
  ASSERT_TRUE(r.exited);
  // The debug lines come first, then the failure line. The same failure text, number included, is
  // expected to land in err as well.
  const std::string expectedErr =
      "LoadLibrary(/nonexistent-dir/libnothing.so) failed with errcode 126: ";
  const std::string head =
      "[Debug]: Translated library name\n from '/nonexistent-dir/libnothing.so'\n"
      "   to  '/nonexistent-dir/libnothing.so'\nFailed to load /nonexistent-dir/libnothing.so: " +
      expectedErr;
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  // The printf line must start a line of its own after the debug output and repeat the failure
  // text taken from err.
  EXPECT_NE(r.out.find("\nok=0 null=1 err=" + expectedErr), std::string::npos) << r.out;
  // dlerror's reason follows the number.
  EXPECT_NE(r.out.find("No such file"), std::string::npos) << r.out;
}

TEST(DynLibLoad, SuccessDebugLineAndSymbols) {
  const std::string path = kCurrentDir + "/" + kSslName;
  ChildOutcome r = RunInChild([&] {
    clearLoaderEnv();
    // Any non-empty value, here "yes", turns the debug lines on, unlike the empty value in the
    // quiet test below.
    setenv("TW_DEBUG_SHARED_LIBS", "yes", 1);
    void *h = nullptr;
    if (!DynLibLoad(path.c_str(), &h, nullptr, 0) || h == nullptr) return 1;
    char err[256] = "";
    // An exported symbol must resolve. A made-up one must answer null and leave its failure text
    // in err, which is printed as the last expected line.
    if (DynLibGetSymbol(h, "OpenSSL_version_num", err, sizeof err) == nullptr) return 2;
    if (DynLibGetSymbol(h, "no_such_function", err, sizeof err) != nullptr) return 3;
    printf("%s\n", err);
    return 0;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0);
  // This is an exact match: the translation lines, the success line, then the symbol failure.
  // Nothing else may be printed on a successful load.
  EXPECT_EQ(r.out, "[Debug]: Translated library name\n from '" + path + "'\n   to  '" + path +
                       "'\n[DEBUG]: Successfully loaded: " + path +
                       "\nGetProcAddress(no_such_function) failed with errocde=127\n");
}

// A name given with leading blanks loads the library that the rest names.
TEST(DynLibLoad, ABlankLedNameLoads) {
  const std::string path = kCurrentDir + "/" + kSslName;
  ChildOutcome r = RunInChild([&] {
    clearLoaderEnv();
    // The name translation strips the leading spaces and tab, so this loads the same file as path.
    const std::string blankLed = " \t  " + path;
    void *h = nullptr;
    char err[2048] = "";
    if (!DynLibLoad(blankLed.c_str(), &h, err, sizeof err) || h == nullptr) {
      printf("%s\n", err);
      return 1;
    }
    // Resolving a known symbol confirms that the right library was loaded, not just that some
    // handle came back.
    return DynLibGetSymbol(h, "OpenSSL_version_num", nullptr, 0) != nullptr ? 0 : 2;
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(DynLibLoad, QuietWithoutDebugVariable) {
  ChildOutcome r = RunInChild([] {
    clearLoaderEnv();
    setenv("TW_DEBUG_SHARED_LIBS", "", 1);  // set but empty: off
    void *h = nullptr;
    // The answer becomes the exit code, so exit code 0 confirms the load failed. Empty out and err
    // then show that nothing was printed without debug on and without an error buffer.
    return DynLibLoad("/nonexistent-dir/libnothing.so", &h, nullptr, 0);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// One DynLibLoadTwLib call of kind 7 in a fresh child; prints what it answered.
struct TwLibCall {
  // An empty string leaves the variable unset, because clearLoaderEnv has already removed it in
  // the child.
  std::string tarnwellLib;  // empty: unset
  std::string tarnwell;     // empty: unset
  std::string explicitDir;  // empty: none
  // Passed to DynLibSetQuiet before the search; 1 silences failure text when reporting to a
  // console stream.
  int quiet = 0;
};

ChildOutcome loadTwLib(const TwLibCall &call) {
  return RunInChild([&] {
    clearLoaderEnv();
    if (!call.tarnwellLib.empty()) setenv("TARNWELL_LIB", call.tarnwellLib.c_str(), 1);
    if (!call.tarnwell.empty()) setenv("TARNWELL", call.tarnwell.c_str(), 1);
    DynLibSetQuiet(call.quiet);
    void *h = nullptr;
    char err[2048] = "";
    char path[2048] = "";
    // Reports go to stdout and the loaded or tried path goes into path, while the child's result
    // line goes to stderr. Each test can then check the two streams separately.
    int ok = DynLibLoadTwLib(7, nullptr, &h, err, sizeof err, stdout, 0, path, sizeof path,
                             call.explicitDir.empty() ? nullptr : call.explicitDir.c_str());
    // A success must come with a handle and a failure without one. Exit code 9 marks a mismatch,
    // apart from the normal 0 and 1.
    if (ok != (h != nullptr)) return 9;
    fprintf(stderr, "=> %d %s\n", ok, path);
    return ok ? 0 : 1;
  });
}

TEST(DynLibLoadTwLib, FromTarnwellLibWithReport) {
  const std::string path = kCurrentDir + "/" + kSslName;
  // Fields run tarnwellLib, tarnwell, explicitDir, quiet. Both variables are set here, and the
  // report shows TARNWELL_LIB being used.
  ChildOutcome r = loadTwLib({kCurrentDir, kTarnwellHome, "", 0});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "DynLibLoadTwLib using $TARNWELL_LIB=" + kCurrentDir +
                       "\nDynLibLoadTwLib attempting to load " + path + "\n[Info]: Loaded " + path +
                       "\n");
  EXPECT_EQ(r.err, "=> 1 " + path + "\n");
}

TEST(DynLibLoadTwLib, FromTarnwellBinReportsOnlyTheResult) {
  const std::string path = kTarnwellBin + kSslName;
  // With only TARNWELL set, the file comes from its bin folder. The report holds just the loaded
  // line, without the "using" and "attempting" lines.
  ChildOutcome r = loadTwLib({"", kTarnwellHome, "", 0});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[Info]: Loaded " + path + "\n");
  EXPECT_EQ(r.err, "=> 1 " + path + "\n");
}

TEST(DynLibLoadTwLib, TarnwellLibFailureFallsBackAndReportsBoth) {
  // A directory that exists but is empty makes the first attempt fail, so the search moves on.
  ScratchDir empty;
  const std::string tried = empty.path() + "/" + kSslName;
  const std::string path = kTarnwellBin + kSslName;
  ChildOutcome r = loadTwLib({empty.path(), kTarnwellHome, "", 0});
  EXPECT_EQ(r.exitCode, 0);
  const std::string head = "DynLibLoadTwLib using $TARNWELL_LIB=" + empty.path() +
                           "\nDynLibLoadTwLib attempting to load " + tried + "\nLoadLibrary(" +
                           tried + ") failed with errcode 126: ";
  // Only the start is compared, because dlerror's reason follows the code. The tail then shows the
  // fallback to $TARNWELL succeeding.
  EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
  const std::string tail = "DynLibLoadTwLib using $TARNWELL=" + kTarnwellHome +
                           "\nDynLibLoadTwLib attempting to load " + path + "\n[Info]: Loaded " +
                           path + "\n";
  // Guards the substr below, which would throw if out were shorter than tail.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
}

TEST(DynLibLoadTwLib, ExplicitDirectoryFailureDoesNotFallBack) {
  ScratchDir empty;
  const std::string tried = empty.path() + "/" + kSslName;
  // An explicit directory overrides both variables. Neither of their paths may appear, and the
  // only attempt is in the empty directory.
  ChildOutcome r = loadTwLib({kCurrentDir, kTarnwellHome, empty.path(), 0});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.find(kTarnwellHome), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kCurrentDir), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DynLibLoadTwLib attempting to load " + tried + "\n"), std::string::npos);
  EXPECT_EQ(r.err, "=> 0 " + tried + "\n");
}

TEST(DynLibLoadTwLib, FailureGoesToStandardErrorUnlessQuiet) {
  ScratchDir empty;
  // Only TARNWELL is set, pointing at an empty directory. Nothing goes to the stdout report
  // stream, and the failure text on stderr starts with the tried path.
  ChildOutcome loud = loadTwLib({"", empty.path(), "", 0});
  EXPECT_EQ(loud.exitCode, 1);
  EXPECT_EQ(loud.out, "");
  EXPECT_EQ(loud.err.rfind("LoadLibrary(" + empty.path(), 0), 0u) << loud.err;

  // Quiet and reporting to a console stream: nothing at all is written.
  ChildOutcome quiet = loadTwLib({empty.path(), empty.path(), "", 1});
  // Here both variables point at the empty directory and quiet is 1. stdout stays empty and stderr
  // holds only the child's own result line.
  EXPECT_EQ(quiet.exitCode, 1);
  EXPECT_EQ(quiet.out, "");
  // rfind with position 0 acts as a starts-with test.
  EXPECT_EQ(quiet.err.rfind("=> 0 ", 0), 0u) << quiet.err;
  EXPECT_EQ(quiet.err.find("LoadLibrary"), std::string::npos) << quiet.err;
}

TEST(DynLibLoadTwLib, PathsThatDoNotFitAreNeverLoadedCut) {
  // A directory whose path with the file name would be cut inside the name.
  const std::string longDir = kCurrentDir + "/" + std::string(2048 - kCurrentDir.size() - 6, 'x');
  ChildOutcome r = RunInChild([&] {
    clearLoaderEnv();
    void *h = nullptr;
    char err[4096] = "";
    // The report stream and path buffer are null, so only the answer and err carry the outcome.
    int ok =
        DynLibLoadTwLib(7, nullptr, &h, err, sizeof err, nullptr, 0, nullptr, 0, longDir.c_str());
    printf("%d|%s\n", ok, err);
    // A 3000-character bare name cannot be loaded at all, with no directory in front of it.
    std::string longName(3000, 'n');
    ok = DynLibLoad(longName.c_str(), &h, err, sizeof err);
    // Skips "LoadLibrary(", the 3000 n's and ")", so only the text after the name is printed.
    printf("%d|%s\n", ok, err + 3000 + strlen("LoadLibrary()"));
    return 0;
  });
  // The first failure names the directory prefix. Both failures must report the too-long code and
  // text instead of trying a cut path.
  EXPECT_EQ(r.out.rfind("0|LoadLibrary(" + kCurrentDir + "/xxx", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(") failed with errcode 206: The file name is too long.\n0| failed with "
                       "errcode 206: The file name is too long.\n"),
            std::string::npos)
      << r.out;
}

// Kind 0 with an explicit file name loads that file from the given directory, here the old
// library. SSLeay is a symbol it exports.
TEST(DynLibLoadTwLib, NamedFileFromExplicitDirectory) {
  ChildOutcome r = RunInChild([] {
    clearLoaderEnv();
    void *h = nullptr;
    int ok = DynLibLoadTwLib(0, kSslName.c_str(), &h, nullptr, 0, nullptr, 0, nullptr, 0,
                             kOldDir.c_str());
    return ok && DynLibGetSymbol(h, "SSLeay", nullptr, 0) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(r.exitCode, 0);
}

// The TLS search in a child: TARNWELL_LIB / TARNWELL as given, the SSL trace
// on standard error; prints "=> <answer> <error text>" on standard error.
ChildOutcome loadSsl(const std::string &tarnwellLib, const std::string &tarnwell, int quiet,
                     int calls = 1, const std::string &traceDir = "stderr") {
  // Calls DynLibUtlLoadSSL calls times in one child, so a second call meets the library the first
  // one loaded.
  return RunInChild([&] {
    clearLoaderEnv();
    if (!tarnwellLib.empty()) setenv("TARNWELL_LIB", tarnwellLib.c_str(), 1);
    if (!tarnwell.empty()) setenv("TARNWELL", tarnwell.c_str(), 1);
    // "stderr" as the trace directory sends the SSL trace to standard error. TwDebugInit comes
    // after setenv so it reads the value.
    setenv("TW_DEBUG_SSL_LOG_DIR", traceDir.c_str(), 1);
    TwDebugInit(TW_DEBUG_KIND_SSL);
    int ok = 0;
    void *first = nullptr;
    for (int i = 0; i < calls; ++i) {
      void *h = nullptr;
      char err[2048] = "";
      ok = DynLibUtlLoadSSL(&h, err, sizeof err, quiet);
      if (ok != (h != nullptr)) return 9;
      if (i == 0) first = h;
      // Every call must answer the same handle as the first; exit code 8 marks a different one.
      if (h != first) return 8;
      fprintf(stderr, "=> %d %s\n", ok, err);
    }
    // Whatever quiet value was passed, the flag must read 0 again once the search returns; exit
    // code 7 marks it left changed.
    if (DynLibSetQuiet(-1) != 0) return 7;  // the caller's flag is put back
    return ok ? 0 : 1;
  });
}

// Positions of the lines in text, in the given order; fails on a missing one.
void expectInOrder(const std::string &text, const std::vector<std::string> &lines) {
  // Each search starts after the end of the previous match, so the lines must appear in the given
  // order without overlapping. Other text may lie between them.
  size_t at = 0;
  for (const std::string &line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n--- in:\n" << text;
    at = found + line.size();
  }
}

TEST(DynLibUtlLoadSsl, SearchOrderReportsAndLoadOnce) {
  const std::string path = kCurrentDir + "/" + kSslName;
  // The first place tried is beside the module holding the host layer, which for this program
  // holds no such library.
  const std::string own = ownDir() + kSslName;
  ChildOutcome r = loadSsl(kCurrentDir, "", 0, 2);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "DynLibLoadTwLib using $TARNWELL_LIB=" + kCurrentDir +
                       "\nDynLibLoadTwLib attempting to load " + path + "\n[Info]: Loaded " + path +
                       "\n");
  // The trace shows the failed attempt beside the host layer, then DynLibLoadTwLib finding the
  // library through TARNWELL_LIB. The second call reports it already loaded and answers 1 with an
  // empty error.
  expectInOrder(r.err, {
                           "   loadSslFromPath: attempting to open file " + own + "\n",
                           "     load of " + own + " using twk lib path: failed\n",
                           "     err=LoadLibrary(" + own + ") failed with errcode 126: ",
                           "     Trying DynLibLoadTwLib()\n",
                           "libssl: loaded " + path + "\n",
                           "=> 1 \n",
                           "[Debug]: DynLibUtlLoadSSL: SSL library was already loaded.\n",
                           "=> 1 \n",
                       });
}

TEST(DynLibUtlLoadSsl, QuietSearchReportsToATraceFileOnly) {
  const std::string path = kCurrentDir + "/" + kSslName;
  ScratchDir traces;
  // With quiet 1 and a trace directory, the SSL trace is written to files inside traces.
  ChildOutcome r = loadSsl(kCurrentDir, "", 1, 1, traces.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "=> 1 \n");
  std::string trace;
  // Every file in the directory is read, because the debug layer chooses the trace file's name.
  for (const auto &entry : std::filesystem::directory_iterator(traces.path())) {
    trace += ReadWholeFile(entry.path().string());
  }
  // Quiet: the loader's progress goes to the SSL trace file instead.
  expectInOrder(trace, {"     Trying DynLibLoadTwLib()\n",
                        "DynLibLoadTwLib using $TARNWELL_LIB=" + kCurrentDir + "\n",
                        "DynLibLoadTwLib attempting to load " + path + "\n",
                        "libssl: loaded " + path + "\n"});
  // The [Info] loaded line is not copied into the trace.
  EXPECT_EQ(trace.find("[Info]: Loaded"), std::string::npos);

  // A quiet search whose trace is a console stream writes no progress there.
  ChildOutcome console = loadSsl(kCurrentDir, "", 1);
  // The default trace target is "stderr", a console stream, so quiet leaves both streams free of
  // the loader's progress.
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err.find("DynLibLoadTwLib using"), std::string::npos) << console.err;
}

TEST(DynLibUtlLoadSsl, RefusesOldAndForeignLibraries) {
  struct Case {
    std::string dir;
    std::string message;
  } cases[] = {
      {kOldDir, "OpenSSL shared library (" + kOldDir + "/" + kSslName +
                    ") is version 'OpenSSL 1.0.2u  20 Dec 2019', which is not supported. "
                    "Minimum supported version is 1.1.0"},
      {kForeignDir, kForeignDir + "/" + kSslName + " is not an OpenSSL shared library"},
  };
  for (const Case &c : cases) {
    // A refused library fails the search with exit code 1. Its message is printed to stdout as an
    // error, appears in the debug trace, and comes back in err.
    ChildOutcome r = loadSsl(c.dir, "", 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("[Error]: " + c.message + "\n"), std::string::npos) << r.out;
    expectInOrder(r.err, {"[Debug]: DynLibUtlLoadSSL: " + c.message, "=> 0 " + c.message + "\n"});
  }
}

TEST(DynLibUtlLoadSsl, RefusedLibraryIsSearchedForAgain) {
  ChildOutcome r = RunInChild([] {
    clearLoaderEnv();
    void *h = nullptr;
    char err[2048];
    setenv("TARNWELL_LIB", kOldDir.c_str(), 1);
    // The old library is refused, so the call answers 0. After TARNWELL_LIB changes, the next call
    // must search again rather than remember the refusal, and load the current one.
    if (DynLibUtlLoadSSL(&h, err, sizeof err, 1) != 0) return 1;
    setenv("TARNWELL_LIB", kCurrentDir.c_str(), 1);
    if (DynLibUtlLoadSSL(&h, err, sizeof err, 1) != 1) return 2;
    return DynLibGetSymbol(h, "OpenSSL_version", nullptr, 0) != nullptr ? 0 : 3;
  });
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(DynLibUtlLoadSsl, NotFoundAnywhereAndNotInTheCurrentDirectory) {
  ScratchDir empty;
  ChildOutcome r = RunInChild([&] {
    // kCurrentDir holds a loadable library. Working from there checks that the search never tries
    // the current directory.
    ScopedCwd cwd(kCurrentDir);  // a library here must not be picked up
    clearLoaderEnv();
    setenv("TARNWELL_LIB", empty.path().c_str(), 1);
    setenv("TW_DEBUG_SSL_LOG_DIR", "stderr", 1);
    TwDebugInit(TW_DEBUG_KIND_SSL);
    void *h = nullptr;
    char err[2048] = "";
    int ok = DynLibUtlLoadSSL(&h, err, sizeof err, 1);
    printf("%d %s\n", ok, err);
    return 0;
  });
  const std::string tried = empty.path() + "/" + kSslName;
  // The error text names the last attempt, the one in the empty TARNWELL_LIB directory.
  EXPECT_EQ(r.out.rfind("0 LoadLibrary(" + tried + ") failed with errcode 126: ", 0), 0u) << r.out;
  expectInOrder(r.err, {"failed to load SSL library. File name expected is: " + kSslName + "\n",
                        "Error is: LoadLibrary(" + tried + ")"});
  // No attempt in the working directory may appear in the trace.
  EXPECT_EQ(r.err.find(kCurrentDir + "/" + kSslName), std::string::npos) << r.err;
}

// A TLS link that leads nowhere is named with the name it misses (after
// every link of its chain), also when it lies beside the client library,
// whose text then leads the search's later one.  That case runs a program
// that links the host layer as a client library does, in a folder whose
// link leads nowhere; the others plant the link in $TARNWELL_LIB.
TEST(DynLibUtlLoadSsl, ALinkThatLeadsNowhereIsNamedWithWhatItMisses) {
  const std::string besideDir = kFixtures + "/dangling";
  struct Case {
    const char *what;
    // Plants the links in dir (none: the program beside its own link).
    std::function<bool(const ScratchDir &dir)> plant;
    std::string link;     // relative to dir when planted
    std::string missing;  // relative to dir when planted
    std::string tail;     // the search's later text
  };
  // Relative name of the missing target; the link itself is named kSslName.
  const std::string gone = "gone/libssl.so.3";
  const Case cases[] = {
      {"beside the client library", nullptr, besideDir + "/" + kSslName, besideDir + "/" + gone,
       "; " + kSslName + " not loaded: neither $TARNWELL_LIB nor $TARNWELL is set"},
      {"in $TARNWELL_LIB, to an absolute name",
       [&](const ScratchDir &dir) {
         // Absolute target dir/gone/libssl.so.3, whose folder gone never exists.
         return symlink((dir / gone).c_str(), (dir / kSslName).c_str()) == 0;
       },
       kSslName, gone, ""},
      {"in $TARNWELL_LIB, to a relative name",
       [&](const ScratchDir &dir) { return symlink(gone.c_str(), (dir / kSslName).c_str()) == 0; },
       kSslName, gone, ""},
      {"in $TARNWELL_LIB, through a second link",
       [&](const ScratchDir &dir) {
         // kSslName points at step.so, which points at the absolute missing target. The note must
         // name the end of the chain.
         return symlink("step.so", (dir / kSslName).c_str()) == 0 &&
                symlink((dir / gone).c_str(), (dir / "step.so").c_str()) == 0;
       },
       kSslName, gone, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string link = c.link;
    std::string missing = c.missing;
    ChildOutcome r;
    // The first case has no planting function. It runs a separate prebuilt program, whose folder
    // holds a link that leads nowhere, with both variables unset.
    if (c.plant == nullptr) {
      r = RunInChild([] {
        clearLoaderEnv();
        execl(TW_HOST_SSL_BESIDE, TW_HOST_SSL_BESIDE, static_cast<char *>(nullptr));
        // execl returns only if it could not start the program.
        return 127;
      });
    } else {
      ASSERT_TRUE(c.plant(dir));
      // Planted cases hold relative names; here they are made absolute against the scratch
      // directory for the expected text.
      link = dir / link;
      missing = dir / missing;
      r = RunInChild([&] {
        clearLoaderEnv();
        setenv("TARNWELL_LIB", dir.path().c_str(), 1);
        void *h = nullptr;
        char err[2048] = "";
        const int ok = DynLibUtlLoadSSL(&h, err, sizeof err, 1);
        printf("%d %s\n", ok, err);
        return 0;
      });
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // dlerror's own text stands between the head and the note.
    const std::string head = "0 LoadLibrary(" + link + ") failed with errcode 126: ";
    // The note on the missing target follows dlerror's text, then the case's tail, which only the
    // prebuilt-program case has.
    const std::string end = " (a link to " + missing + ", which does not exist)" + c.tail + "\n";
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    ASSERT_GE(r.out.size(), head.size() + end.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
  }
}

TEST(DynLibUtlLoadSsl, InstalledTlsLibraryBesideTheClientLibraries) {
  ChildOutcome r = RunInChild([] {
    clearLoaderEnv();
    // TW_HOST_LIB_DIR, set by the build, is expected to hold the installed TLS library.
    setenv("TARNWELL_LIB", TW_HOST_LIB_DIR, 1);
    void *h = nullptr;
    char err[2048] = "";
    if (!DynLibUtlLoadSSL(&h, err, sizeof err, 1)) {
      printf("%s\n", err);
      return 1;
    }
    using VersionNumFn = unsigned long (*)();
    auto num = reinterpret_cast<VersionNumFn>(DynLibGetSymbol(h, "OpenSSL_version_num", err, 2048));
    // The library's reported version number must reach the threshold set here. A missing symbol
    // and a lower number both give exit code 2.
    return num != nullptr && num() >= 0x30000000UL ? 0 : 2;
  });
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

TEST(UtlExeDir, EmptyUntilSetThenTheExecutablesDirectory) {
  ChildOutcome r = RunInChild([] {
    // Empty in a fresh process before any UtlSetExeDir call.
    if (std::string(UtlExeDir()) != "") return 1;
    // A null argument makes it take the running program's directory. The parent compares that with
    // the folder of /proc/self/exe, which a forked child shares.
    UtlSetExeDir(nullptr);
    printf("%s", UtlExeDir());
    return 0;
  });
  EXPECT_EQ(r.exitCode, 0);
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(r.out, exe);
}

TEST(DynLibGetOwnDir, DirectoryOfTheModuleHoldingTheHostLayer) {
  // Linked statically into this test program: the program's directory.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  // The own directory ends with a slash, unlike the parent_path text.
  EXPECT_EQ(ownDir(), exe + "/");
  char tiny[4];
  // Four bytes cannot hold the directory, so the call answers 0.
  EXPECT_EQ(DynLibGetOwnDir(tiny, sizeof tiny), 0);
}

}  // namespace
