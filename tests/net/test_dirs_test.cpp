// The tests' temporary folders (MakeTestDir) do not outlive the process that
// made them.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_certs.h"

namespace {

bool testDirExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(TestDirs, AFolderGoesWithItsFilesWhenItsProcessEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  // The child makes the folder so that its own exit has to remove it; exit runs static
  // destructors, which _exit would skip.
  if (pid == 0) {
    close(fds[0]);
    const std::string dir = MakeTestDir();
    WriteTestFile(dir, "a.pem", "text");
    const bool written = write(fds[1], dir.c_str(), dir.size()) == static_cast<ssize_t>(dir.size());
    exit(written ? 0 : 1);
  }
  close(fds[1]);
  char path[256] = "";
  // path starts zeroed and the read leaves its last byte unused, so the text stays terminated.
  const ssize_t n = read(fds[0], path, sizeof path - 1);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Checked only after waitpid, so the folder is looked for once the child's exit handlers have
  // run.
  ASSERT_GT(n, 0);
  EXPECT_FALSE(testDirExists(path)) << path << " outlived the process that made it";
}

TEST(TestDirs, AForkedChildsEndLeavesItsParentsFolder) {
  const std::string dir = MakeTestDir();
  const std::string file = WriteTestFile(dir, "b.pem", "text");
  const pid_t pid = fork();
  // The child's exit runs its copy of the registry; the recorded pid is the parent's, so the
  // folder is kept.
  if (pid == 0) exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(testDirExists(file));
}

}  // namespace
