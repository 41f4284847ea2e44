#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "twk_ts.h"

extern "C" int twkTsCapiProbeBadPointers(int32_t *numbers, int count);

TEST(TwkTsCapiTest, ProbesFromCRefusePointersThatNameNoSession) {
  int32_t numbers[4] = {};
  ASSERT_EQ(twkTsCapiProbeBadPointers(numbers, 4), 1);
  EXPECT_EQ(numbers[0], 4100);
  EXPECT_EQ(numbers[1], 4100);
  EXPECT_EQ(numbers[2], 4100);
  EXPECT_EQ(numbers[3], -1);
}

// The first session's start-up binds the TLS library quietly: an
// application's standard output gets no line of the loader's.  Run in a
// child whose standard output is a pipe (the start-up is once per process).
TEST(TwkTsCapiTest, StartUpWritesNothingOnStandardOutput) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    TwkErrorSType err;
    std::memset(&err, 0, sizeof err);
    // Nothing listens on port 1: the start-up runs, the login fails.
    TwkSession *s =
        TwkTsLogin("tarnwell", nullptr, nullptr, nullptr, "!@127.0.0.1#nexil:1!vellnetobject",
                   "DataCurator", "swordfish", 0, 0, nullptr, &err);
    std::fflush(stdout);
    _exit(s == nullptr && err.number != 0 ? 0 : 1);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
  EXPECT_EQ(text, "");
}
