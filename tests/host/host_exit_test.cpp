// Exit handlers, UtlExit and the deletion of the child log file.  Every case
// ends a process, so each runs as a death test in a freshly started copy of
// this program (the handler stack and the cached log name start empty).
#include "host_exit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "host_process.h"
#include "support/env_guard.h"
#include "support/scratch_dir.h"

namespace {

class FreshProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle_); }

 private:
  std::string savedStyle_;
};

template <int N>
void printingHandler() {
  fprintf(stderr, "%d,", N);
}

template <int... N>
constexpr std::array<UtlExitHandler, sizeof...(N)> makeHandlers(std::integer_sequence<int, N...>) {
  return {printingHandler<N>...};
}

constexpr auto kHandlers = makeHandlers(std::make_integer_sequence<int, 101>());

using ExitHandlerTest = FreshProcessTest;

TEST_F(ExitHandlerTest, HundredHandlersRunMostRecentFirstAndTheHundredFirstIsRefused) {
  std::string order;
  for (int i = 99; i >= 0; i--) order += std::to_string(i) + ",";
  EXPECT_EXIT(
      {
        for (int i = 0; i < 100; i++) {
          if (UtlRegisterExitHandler(kHandlers[i]) != 0) _exit(10);
        }
        if (UtlRegisterExitHandler(kHandlers[100]) != 1) _exit(11);
        fprintf(stderr, "[");
        UtlExit(4, __LINE__, 0);
      },
      testing::ExitedWithCode(4), "\\[" + order + "$");
}

void reenteringHandler() {
  int first = UtlExit(7, __LINE__, 0);
  int second = UtlExit(0, __LINE__, 0);
  fprintf(stderr, "again:%d,%d;", first, second);
}

TEST_F(ExitHandlerTest, UtlExitFromAnExitHandlerReturnsAndTheFirstStatusStands) {
  EXPECT_EXIT(
      {
        UtlRegisterExitHandler(kHandlers[1]);
        UtlRegisterExitHandler(reenteringHandler);
        UtlExit(3, __LINE__, 0);
        _exit(12);  // not reached: the first call ends the process
      },
      testing::ExitedWithCode(3), "^again:1,2;1,$");
}

void registeringHandler() {
  fprintf(stderr, "r,");
  UtlRegisterExitHandler(kHandlers[5]);
}

TEST_F(ExitHandlerTest, HandlersRunOnceAndARunFindsThoseRegisteredDuringIt) {
  EXPECT_EXIT(
      {
        UtlRegisterExitHandler(kHandlers[0]);
        UtlRegisterExitHandler(registeringHandler);
        UtlRunExitHandlers();
        fprintf(stderr, "|");
        UtlRunExitHandlers();
        fprintf(stderr, "|");
        // The stack is whole again: all 100 slots can be taken.
        for (int i = 0; i < 100; i++) {
          if (UtlRegisterExitHandler(kHandlers[2]) != 0) _exit(13);
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "^r,5,0,\\|\\|$");
}

using HostStartupTest = FreshProcessTest;

TEST_F(HostStartupTest, ShutdownThroughTheExitHandlersLetsHostInitRunAgain) {
  EXPECT_EXIT(
      {
        HostInit();
        if (!HostIsStarted()) _exit(20);
        HostInit();  // a second start-up changes nothing
        UtlRunExitHandlers();
        if (HostIsStarted()) _exit(21);
        HostInit();
        if (!HostIsStarted()) _exit(22);
        UtlExit(0, __LINE__, 0);
      },
      testing::ExitedWithCode(0), "");
}

// One row of the child-log rules: the process's state at exit and whether
// the log file survives.
struct LogRow {
  const char *name;
  int status;
  std::optional<std::string> forceDelete;   // TW_FORCE_CLEAN_LOG_FILE_DELETE
  bool keepBit;                             // UtlKeepLogFile was called
  std::optional<std::string> debugSockets;  // TW_DEBUG_SOCKETS (read at load)
  std::optional<std::string> keepAll;       // TW_KEEP_ALL_LOGS
  bool deleted;
};

const LogRow kLogRows[] = {
    {"forced, nothing keeps it", 0, "1", false, std::nullopt, std::nullopt, true},
    {"not forced", 0, std::nullopt, false, std::nullopt, std::nullopt, false},
    {"forced by an empty value", 0, "", false, std::nullopt, std::nullopt, false},
    {"keep-log bit", 0, "1", true, std::nullopt, std::nullopt, false},
    {"socket tracing on", 0, "1", false, "1", std::nullopt, false},
    {"socket tracing empty is off", 0, "1", false, "", std::nullopt, true},
    {"keep all logs", 0, "1", false, std::nullopt, "yes", false},
    {"status 2", 2, "1", false, std::nullopt, std::nullopt, false},
    {"status 1", 1, "1", false, std::nullopt, std::nullopt, false},
};

// Child log files in a scratch directory.  The copy of a test that a death
// test starts finds the directory's name in its environment instead of making
// another one.
class ChildLogTest : public FreshProcessTest {
 protected:
  void SetUp() override {
    FreshProcessTest::SetUp();
    if (getenv(kDirVar) == nullptr) {
      dir_.emplace();
      dirVar_.emplace(kDirVar, dir_->path());
    }
  }
  static std::string logDir() { return getenv(kDirVar); }

 private:
  static constexpr const char *kDirVar = "TW_TEST_CHILD_LOG_DIR";
  std::optional<ScratchDir> dir_;
  std::optional<ScopedEnv> dirVar_;
};

TEST_F(ChildLogTest, DeletionFollowsStatusSwitchesAndTheKeepBit) {
  const std::string base = logDir();
  int index = 0;
  for (const LogRow &row : kLogRows) {
    SCOPED_TRACE(row.name);
    const std::string log = base + "/child" + std::to_string(index++) + ".log";
    FILE *f = fopen(log.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("log\n", f);
    fclose(f);
    ScopedEnv force("TW_FORCE_CLEAN_LOG_FILE_DELETE", row.forceDelete);
    ScopedEnv sockets("TW_DEBUG_SOCKETS", row.debugSockets);
    ScopedEnv keepAll("TW_KEEP_ALL_LOGS", row.keepAll);
    // After a deletion standard error is closed: the line never shows.
    EXPECT_EXIT(
        {
          setenv(("TARNWELL_CHILD_LOG_" + std::to_string(getpid())).c_str(), log.c_str(), 1);
          if (row.keepBit) UtlKeepLogFile();
          UtlExitCleanup(row.status);
          fprintf(stderr, "streams-open");
          fflush(stderr);
          _exit(0);
        },
        testing::ExitedWithCode(0), row.deleted ? "^$" : "^streams-open$");
    struct stat st;
    EXPECT_EQ(stat(log.c_str(), &st) == 0, !row.deleted);
  }
}

TEST_F(ChildLogTest, UtlExitWithStatusZeroDeletesTheLog) {
  const std::string log = logDir() + "/exit.log";
  FILE *f = fopen(log.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ScopedEnv force("TW_FORCE_CLEAN_LOG_FILE_DELETE", "1");
  ScopedEnv sockets("TW_DEBUG_SOCKETS", std::nullopt);
  ScopedEnv keepAll("TW_KEEP_ALL_LOGS", std::nullopt);
  EXPECT_EXIT(
      {
        setenv(("TARNWELL_CHILD_LOG_" + std::to_string(getpid())).c_str(), log.c_str(), 1);
        UtlRegisterExitHandler(kHandlers[3]);
        UtlExit(0, __LINE__, 0);
      },
      testing::ExitedWithCode(0), "^3,$");
  struct stat st;
  EXPECT_NE(stat(log.c_str(), &st), 0);
}

TEST(UtlKeepLogFileTest, SetsOnlyTheKeepBit) {
  unsigned before = UtlExitFlags();
  UtlKeepLogFile();
  EXPECT_EQ(UtlExitFlags(), before | UTL_EXIT_FLAG_KEEP_LOG);
  UtlKeepLogFile();
  EXPECT_EQ(UtlExitFlags(), before | UTL_EXIT_FLAG_KEEP_LOG);
}

}  // namespace
