// The socket trace level of TW_DEBUG_SOCKETS.
#include "host_debug_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/env_guard.h"

namespace {

TEST(HostDebugEnvTest, LevelRule) {
  struct Case {
    const char *value;
    int level;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"0", 1},
      {"1", 1},
      {"2", 2},
      {"17", 17},
      {"yes", 1},
      {"-3", 1},
      {"3abc", 3},
      {" 5", 5},
      {"99999999999", 2147483647},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(HostParseDebugLevel(c.value), c.level);
  }
}

TEST(HostDebugEnvTest, ReadOnceWhenTheLibraryIsLoaded) {
  std::string saved = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A freshly started copy of this program sees 4 at load; a later change
  // of the variable is not seen.
  ScopedEnv level("TW_DEBUG_SOCKETS", "4");
  EXPECT_EXIT(
      {
        setenv("TW_DEBUG_SOCKETS", "9", 1);
        exit(HostDebugSocketsLevel());
      },
      testing::ExitedWithCode(4), "");
  GTEST_FLAG_SET(death_test_style, saved);
}

}  // namespace
