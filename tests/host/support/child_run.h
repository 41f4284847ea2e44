// Runs a piece of a test in a forked child, so that process-wide state it
// changes (libraries loaded once, signal handlers, the environment) starts
// fresh and dies with the child.  The child's standard output and standard
// error are captured apart.
#ifndef TW_TESTS_HOST_CHILD_RUN_H
#define TW_TESTS_HOST_CHILD_RUN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/scratch_dir.h"

struct ChildOutcome {
  bool exited = false;  // ended through exit; else killed by termSignal
  int exitCode = -1;
  int termSignal = 0;
  std::string out;
  std::string err;
};

// body answers the child's exit status; the streams are flushed before it ends.
inline ChildOutcome RunInChild(const std::function<int()> &body) {
  ScratchDir dir;
  const std::string outPath = dir / "stdout";
  const std::string errPath = dir / "stderr";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (freopen(outPath.c_str(), "w", stdout) == nullptr) _exit(120);
    if (freopen(errPath.c_str(), "w", stderr) == nullptr) _exit(121);
    int status = body();
    fflush(nullptr);
    _exit(status);
  }
  ChildOutcome outcome;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return outcome;
  outcome.exited = WIFEXITED(status);
  if (outcome.exited) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.termSignal = WTERMSIG(status);
  outcome.out = ReadWholeFile(outPath);
  outcome.err = ReadWholeFile(errPath);
  return outcome;
}

#endif
