// Commands run through the shell, the interactive shell of HostSpawn, and
// the process id.
#include "host_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/child_run.h"
#include "support/env_guard.h"
#include "support/scratch_dir.h"

namespace {

// Each command's exit status is the answer. A command killed by a signal answers 128 plus the
// signal number, here 128 + 15 for TERM. A missing program answers 127, and the empty command
// answers 0.
TEST(HostSystemTest, AnswersTheCommandsStatus) {
  struct Case {
    const char *command;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"true && false", 1},
      {"kill -TERM $$", 128 + 15},
      {"", 0},
      {"test \"a b\" = 'a b'", 0},
      {"/no/such/program 2>/dev/null", 127},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(HostSystem(c.command), c.status);
  }
  // A null command only asks whether a shell is available, and 1 means it is.
  EXPECT_EQ(HostSystem(nullptr), 1) << "the shell is there";
}

TEST(HostSystemTest, WhatTheProgramPrintedComesBeforeTheCommandsOutput) {
  // The child's standard output is captured. The expected order shows that the program's buffered
  // output is flushed before the command writes to the same output.
  ChildOutcome r = RunInChild([] {
    printf("before;");
    HostSystem("printf 'during;'");
    printf("after");
    return 0;
  });
  EXPECT_EQ(r.out, "before;during;after");
}

// The shell's status becomes a yes or no: 1 only for exit status 0, and 0 for any other status,
// including a missing program.
TEST(HostSpawnTest, AnswersOneOnlyForStatusZero) {
  EXPECT_EQ(HostSpawn("true"), 1);
  EXPECT_EQ(HostSpawn("exit 3"), 0);
  EXPECT_EQ(HostSpawn("/no/such/program 2>/dev/null"), 0);
}

TEST(HostSpawnTest, AnEmptyCommandStartsTheUsersShellByItsPath) {
  ScratchDir dir;
  // A shell whose path a command shell would misread: if SHELL's value were
  // run as shell text, "touch" would make the file "injected".
  const std::string shellDir = dir / "my shell;touch injected";
  ASSERT_EQ(mkdir(shellDir.c_str(), 0700), 0);
  const std::string marker = dir / "ran";
  const std::string okShell = shellDir + "/ok";
  const std::string failShell = shellDir + "/fail";
  // The ok shell writes its argument count to the marker file, so "0\n" shows it was started with
  // no arguments.
  dir.write("my shell;touch injected/ok", "#!/bin/sh\necho \"$#\" > '" + marker + "'\nexit 0\n");
  dir.write("my shell;touch injected/fail", "#!/bin/sh\nexit 4\n");
  ASSERT_EQ(chmod(okShell.c_str(), 0700), 0);
  ASSERT_EQ(chmod(failShell.c_str(), 0700), 0);
  // From here the scratch directory is the working directory, so a SHELL value run as shell text
  // would create "injected" where the final stat looks for it.
  ScopedCwd cwd(dir.path());

  {
    ScopedEnv shell("SHELL", okShell);
    EXPECT_EQ(HostSpawn(""), 1);
    EXPECT_EQ(ReadWholeFile(marker), "0\n") << "started without arguments";
    EXPECT_EQ(HostSpawn(nullptr), 1);
  }
  {
    ScopedEnv shell("SHELL", failShell);
    EXPECT_EQ(HostSpawn(""), 0);
  }
  struct stat st;
  EXPECT_NE(stat((dir / "injected").c_str(), &st), 0);
}

// With SHELL unset, the standard shell reads commands from the pipe on standard input. The answer
// of HostSpawn becomes the child's exit code, so "exit 5\n" gives shell status 5 and answer 0.
TEST(HostSpawnTest, WithoutShellTheStandardShellReadsStandardInput) {
  struct Case {
    const char *input;
    int answer;
  } cases[] = {{"exit 0\n", 1}, {"exit 5\n", 0}, {"true\n", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    ChildOutcome r = RunInChild([&c] {
      int fds[2];
      if (pipe(fds) != 0) return 100;
      if (write(fds[1], c.input, strlen(c.input)) < 0) return 101;
      // The write end is closed before the pipe becomes standard input, so the shell meets end of
      // input after the text instead of waiting.
      close(fds[1]);
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
      unsetenv("SHELL");
      return HostSpawn("");
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, c.answer) << r.err;
  }
}

TEST(HostGetPidTest, AnswersThisProcess) {
  int pid = 0;
  // The function answers 1 and stores the process id through the pointer.
  EXPECT_EQ(HostGetPid(&pid), 1);
  EXPECT_EQ(pid, static_cast<int>(getpid()));
}

}  // namespace
