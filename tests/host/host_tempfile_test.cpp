// Temporary files: created exclusively, private, never through a planted link.
#include "host_tempfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Points TMPDIR at a value for one test and puts the old value back.
class TmpDirVariable {
 public:
  // Remembers whether TMPDIR was set and what it held before changing it. A null value unsets the
  // variable rather than setting it to empty text.
  explicit TmpDirVariable(const char *value) {
    const char *old = getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  // Puts back the exact earlier state: the old value, or no variable at all if there was none.
  ~TmpDirVariable() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // had_ tells an unset variable from one set to empty text, and old_ is only meaningful when had_
  // is true.
  bool had_ = false;
  std::string old_;
};

// Compares only the first prefix.size() characters. A string shorter than the prefix gives a
// non-zero result, so it does not match.
bool StartsWith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// lstat reports a link itself rather than its target. The mask keeps the permission bits together
// with the setuid, setgid and sticky bits.
mode_t Permissions(const std::string &path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(HostGetWindowsTempFileName, CreatesAPrivateFileBeforeAnsweringItsName) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  // With the umask at zero, a 0600 mode can only come from the function itself. The old mask is
  // restored right after both calls.
  const mode_t oldMask = umask(0);  // the mode must not depend on the umask
  char a[HOST_TEMP_NAME_MIN], b[HOST_TEMP_NAME_MIN];
  ASSERT_EQ(HostGetWindowsTempFileName(a, sizeof a), 1);
  ASSERT_EQ(HostGetWindowsTempFileName(b, sizeof b), 1);
  umask(oldMask);
  EXPECT_STRNE(a, b);
  for (const std::string &name : {std::string(a), std::string(b)}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(StartsWith(name, dir.path() + "/TWK"));
    // symlink_status keeps a link with the file's name from passing as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(Permissions(name), 0600u);
  }
}

// A buffer one byte below the minimum and a null buffer must both fail. The empty directory shows
// that nothing was created before the refusal.
TEST(HostGetWindowsTempFileName, RefusesSmallBuffersAndCreatesNothing) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  char name[HOST_TEMP_NAME_MIN];
  EXPECT_EQ(HostGetWindowsTempFileName(name, HOST_TEMP_NAME_MIN - 1), 0);
  EXPECT_EQ(HostGetWindowsTempFileName(nullptr, 300), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// TMPDIR is used when it names an existing directory, with a trailing separator dropped so no
// doubled slash appears. Otherwise, when TMPDIR is unset, missing or a plain file, /tmp is used.
TEST(HostGetWindowsTempFileName, TemporaryDirectoryChoice) {
  ScratchDir dir;
  const std::string file = dir.write("not-a-dir", "");
  struct Case {
    const char *what;
    bool set;
    std::string tmpdir;
    std::string expectedDir;
  } cases[] = {
      {"TMPDIR", true, dir.path(), dir.path()},
      {"TMPDIR with a trailing separator", true, dir.path() + "/", dir.path()},
      {"TMPDIR unset", false, "", "/tmp"},
      {"TMPDIR missing", true, dir / "absent", "/tmp"},
      {"TMPDIR a plain file", true, file, "/tmp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TmpDirVariable tmp(c.set ? c.tmpdir.c_str() : nullptr);
    char name[HOST_TEMP_NAME_MIN];
    ASSERT_EQ(HostGetWindowsTempFileName(name, sizeof name), 1);
    EXPECT_TRUE(StartsWith(name, c.expectedDir + "/TWK")) << name;
    // Each name is removed so the files do not pile up in the scratch directory or in /tmp across
    // cases.
    unlink(name);
  }
}

TEST(HostReopenTempFile, OpensTheFileButNeverALinkOrAnotherKind) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  char name[HOST_TEMP_NAME_MIN];
  ASSERT_EQ(HostGetWindowsTempFileName(name, sizeof name), 1);

  // What is written through the reopened stream must land in the file that was created earlier.
  FILE *f = HostReopenTempFile(name, "wc");
  ASSERT_NE(f, nullptr);
  fputs("stack trace", f);
  fclose(f);
  EXPECT_EQ(ReadWholeFile(name), "stack trace");

  // Someone replaces the file with a link to a file of theirs.
  const std::string victim = dir.write("victim", "precious");
  unlink(name);
  ASSERT_EQ(symlink(victim.c_str(), name), 0);
  // errno is cleared so the ELOOP check reflects only this call. ELOOP together with the victim's
  // unchanged content shows the link was refused rather than followed.
  errno = 0;
  EXPECT_EQ(HostReopenTempFile(name, "w"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(ReadWholeFile(victim), "precious");

  // A FIFO in its place is refused without blocking; a missing file is not made.
  unlink(name);
  ASSERT_EQ(mkfifo(name, 0600), 0);
  // The FIFO must be refused without waiting for a writer, or this call would hang the test.
  EXPECT_EQ(HostReopenTempFile(name, "r"), nullptr);
  unlink(name);
  // Reopening a file that is gone must fail without creating it.
  EXPECT_EQ(HostReopenTempFile(name, "w"), nullptr);
  EXPECT_FALSE(fs::exists(name));
  // The mode "x" is refused even for an existing regular file.
  EXPECT_EQ(HostReopenTempFile(victim.c_str(), "x"), nullptr);
}

TEST(HostOpenTempFile, AnswersAStreamOpenForWriting) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  char name[HOST_TEMP_NAME_MIN];
  char text[2048] = "";
  // Created files get the "twtmp" prefix inside TMPDIR and mode 0600. On failure, text carries the
  // message that the assertion prints.
  FILE *f = HostOpenTempFile(name, sizeof name, text, sizeof text);
  ASSERT_NE(f, nullptr) << text;
  EXPECT_TRUE(StartsWith(name, dir.path() + "/twtmp"));
  EXPECT_EQ(Permissions(name), 0600u);
  fputs("abc", f);
  fclose(f);
  EXPECT_EQ(ReadWholeFile(name), "abc");

  // The descriptor variant reuses the same name buffer and must also give a fresh file under the
  // same prefix.
  const int fd = HostOpenTempFileFd(name, sizeof name, text, sizeof text);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(StartsWith(name, dir.path() + "/twtmp"));
  EXPECT_EQ(write(fd, "xy", 2), 2);
  close(fd);
  EXPECT_EQ(ReadWholeFile(name), "xy");
}

TEST(HostOpenTempFile, FailuresCreateNothing) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  // Eight bytes cannot hold the directory and file name, so both variants must fail without
  // creating a file, and the error text must carry an errno field.
  char name[8];
  char text[2048] = "";
  EXPECT_EQ(HostOpenTempFile(name, sizeof name, text, sizeof text), nullptr);
  EXPECT_EQ(HostOpenTempFileFd(name, sizeof name, nullptr, 0), -1);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_NE(strstr(text, "errno=38,"), nullptr) << text;  // name too long
}

TEST(HostOpenPrefixedTempFile, CarriesThePrefixAndReadsBackWhatWasWritten) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  char name[HOST_TEMP_NAME_MIN];
  char text[2048] = "";
  // The stream must also be open for reading, since rewind followed by fread has to give back the
  // written bytes.
  FILE *f = HostOpenPrefixedTempFile("vantortmp", name, sizeof name, text, sizeof text);
  ASSERT_NE(f, nullptr) << text;
  EXPECT_TRUE(StartsWith(name, dir.path() + "/vantortmp"));
  EXPECT_EQ(Permissions(name), 0600u);
  fputs("abc", f);
  rewind(f);
  char back[4] = "";
  EXPECT_EQ(fread(back, 1, 3, f), 3u);
  EXPECT_STREQ(back, "abc");
  fclose(f);
  char small[8];
  // A buffer too small fails. After the first file is removed the directory is empty, which shows
  // the failed call left nothing behind.
  EXPECT_EQ(HostOpenPrefixedTempFile("vantortmp", small, sizeof small, nullptr, 0), nullptr);
  unlink(name);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Runs for every user, where the unwritable directory above cannot.
TEST(HostOpenTempFileDeathTest, ReportsWhenTheNameDoesNotFit) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  // The body runs in a child process. The anchored pattern requires the message to be the only
  // stderr output, and exit code 0 confirms the call returned null.
  EXPECT_EXIT(
      {
        char name[8];
        FILE *f = HostOpenTempFile(name, sizeof name, nullptr, 0);
        exit(f == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^HostTempFileSpec failed. error=206\n$");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(HostOpenTempFileDeathTest, ReportsWhenNoFileCanBeMade) {
  ScratchDir dir;
  TmpDirVariable tmp(dir.path().c_str());
  // The directory becomes read-only. A user who can still write into it makes the case
  // meaningless, so permissions are restored and the test is skipped.
  chmod(dir.path().c_str(), 0500);
  if (access(dir.path().c_str(), W_OK) == 0) {
    chmod(dir.path().c_str(), 0700);
    GTEST_SKIP() << "this user may write into any directory";
  }
  EXPECT_EXIT(
      {
        char name[HOST_TEMP_NAME_MIN];
        FILE *f = HostOpenTempFile(name, sizeof name, nullptr, 0);
        exit(f == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "HostTempFileSpec failed. error=5\n");
  // Write permission comes back so the scratch directory can be removed afterwards.
  chmod(dir.path().c_str(), 0700);
}

}  // namespace
