// Status, existence, size, modification time and kind of files.
#include "host_file_info.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

// Widens byte by byte, each char becoming one wchar_t, so the wide name matches the narrow one
// only when every byte is ASCII.
std::wstring FileInfoWide(const std::string &s) {
  return std::wstring(s.begin(), s.end());
}

// Each case goes through the narrow call, which also returns the expanded name, and through the
// wide twin. The wide twin must give the same answer, size, found flag and error code.
TEST(HostFileSize, Cases) {
  ScratchDir dir;
  dir.write("forty", std::string(40, 'x'));
  dir.write("empty", "");
  mkdir((dir / "sub").c_str(), 0700);
  dir.write("secret", "abc");
  // Mode 0 refuses reading to every user except a privileged one, which is why the unreadable case
  // below switches on root.
  chmod((dir / "secret").c_str(), 0);
  const bool root = geteuid() == 0;  // root reads a file of mode 0 all the same
  struct Case {
    const char *what;
    std::string name;
    int answer;
    int64_t size;
    // found records whether the name exists apart from the answer: a file used as a directory
    // answers 0 with found still 1.
    int found;
    int err;
  } cases[] = {
      {"plain file", dir / "forty", 1, 40, 1, 0},
      {"empty file", dir / "empty", 1, 0, 1, 0},
      {"directory has size 0", dir / "sub", 1, 0, 1, 0},
      {"missing file: found 0, error 20002", dir / "absent", 0, -1, 0, 20002},
      {"missing directory on the way", dir / "absent/x", 0, -1, 0, 20002},
      {"a file used as a directory: found stays 1", dir / "forty/x", 0, -1, 1, 20003},
      {"unreadable file: access denied", dir / "secret", root ? 1 : 0, root ? 3 : -1, 1,
       root ? 0 : 20005},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Outputs start at -1 so a value the call never stored stays visible. The failing cases expect
    // size -1, which this start value also meets.
    int64_t size = -1;
    int found = -1, err = -1;
    // 2049 bytes hold the expanded name. None of these names has a reference, so it comes back
    // equal to the input.
    char expanded[2049];
    EXPECT_EQ(HostFileSize(c.name.c_str(), &size, &found, &err, expanded, sizeof expanded),
              c.answer);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(std::string(expanded), c.name);

    size = -1;
    found = err = -1;
    // The wide twin has no expanded-name output, so only the answer, size, found and error are
    // compared.
    EXPECT_EQ(HostFileSizeW(FileInfoWide(c.name).c_str(), &size, &found, &err), c.answer);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(err, c.err);
  }
}

// truncate64 grows one empty file to each size without writing data. 0xFFFFFFFE is answered with
// its size; 0xFFFFFFFF and 6 << 30 = 6442450944 answer 0 with found still 1.
TEST(HostFileSize, SizesBeyondThirtyTwoBitsAreAFailure) {
  ScratchDir dir;
  const std::string path = dir.write("sparse", "");
  struct Case {
    int64_t size;
    int answer;
  } cases[] = {{0xFFFFFFFE, 1}, {0xFFFFFFFF, 0}, {int64_t{6} << 30, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(truncate64(path.c_str(), c.size), 0);  // sparse: no disk space used
    int64_t size = -1;
    int found = -1, err = -1;
    EXPECT_EQ(HostFileSize(path.c_str(), &size, &found, &err, nullptr, 0), c.answer);
    EXPECT_EQ(found, 1);
    // On failure the size output is not checked, only the error code.
    if (c.answer == 1) {
      EXPECT_EQ(size, c.size);
    } else {
      EXPECT_EQ(err, 20223);  // file too large
    }
  }
}

// Answer 6 means the name could not be examined, with err set. A symbolic link is judged by its
// target, and a trailing separator is accepted.
TEST(HostIsDirectory, AnswersOneZeroOrSix) {
  ScratchDir dir;
  dir.write("file", "x");
  mkdir((dir / "sub").c_str(), 0700);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  struct Case {
    const char *what;
    std::string name;
    int answer;
    int err;
  } cases[] = {
      {"directory", dir / "sub", 1, 0},
      {"directory with a trailing separator", dir / "sub/", 1, 0},
      {"link to a directory", dir / "link", 1, 0},
      {"plain file", dir / "file", 0, 0},
      {"missing", dir / "absent", 6, 20002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int err = -1;
    EXPECT_EQ(HostIsDirectory(c.name.c_str(), &err), c.answer);
    EXPECT_EQ(err, c.err);
    err = -1;
    EXPECT_EQ(HostIsDirectoryW(FileInfoWide(c.name).c_str(), &err), c.answer);
    EXPECT_EQ(err, c.err);
  }
}

// HostIsDirectory takes "$TW_FILES_TEST_DIR/sub" literally and finds nothing, while
// HostPathIsDirectory expands the variable first and finds the directory.
TEST(HostIsDirectory, DoesNotExpandTheName) {
  ScratchDir dir;
  mkdir((dir / "sub").c_str(), 0700);
  setenv("TW_FILES_TEST_DIR", dir.path().c_str(), 1);
  int err = 0;
  EXPECT_EQ(HostIsDirectory("$TW_FILES_TEST_DIR/sub", &err), 6);
  EXPECT_EQ(err, 20002);
  int found = -1;
  EXPECT_EQ(HostPathIsDirectory("$TW_FILES_TEST_DIR/sub", &found), 1);  // this one does
  EXPECT_EQ(found, 1);
  // Removed so the variable does not reach later tests in this process.
  unsetenv("TW_FILES_TEST_DIR");
}

// Neither an ordinary file nor a missing name is a directory, so both answer 0, and only found
// tells them apart (1 versus 0).
TEST(HostPathIsDirectory, FoundFlag) {
  ScratchDir dir;
  dir.write("file", "x");
  struct Case {
    std::string name;
    int answer;
    int found;
  } cases[] = {{dir.path(), 1, 1}, {dir / "file", 0, 1}, {dir / "absent", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int found = -1;
    EXPECT_EQ(HostPathIsDirectory(c.name.c_str(), &found), c.answer);
    EXPECT_EQ(found, c.found);
  }
}

TEST(HostFileModTime, SecondsSince1970OrARecordedFailure) {
  ScratchDir dir;
  const std::string path = dir.write("f", "x");
  // The first timeval is the access time and the second the modification time; only the second may
  // come back.
  const struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  int64_t seconds = 0;
  HostError err;
  HostErrorClear(&err);
  EXPECT_EQ(HostFileModTime(path.c_str(), &seconds, &err), 1);
  EXPECT_EQ(seconds, 1234567890);
  seconds = 0;
  EXPECT_EQ(HostFileModTimeW(FileInfoWide(path).c_str(), &seconds, &err), 1);
  EXPECT_EQ(seconds, 1234567890);

  const std::string absent = dir / "absent";
  // A failure answers 0 and records errno 2, with a text that names the stat call and the path.
  EXPECT_EQ(HostFileModTime(absent.c_str(), &seconds, &err), 0);
  EXPECT_EQ(err.errCode, 2);
  EXPECT_EQ(std::string(HostErrorText(&err)),
            "stat(" + absent + ") failed with errno=2,No such file or directory");

  // Cleared first so that the empty message checked below can only come from the wide call.
  HostErrorClear(&err);
  EXPECT_EQ(HostFileModTimeW(FileInfoWide(absent).c_str(), &seconds, &err), 0);
  EXPECT_EQ(err.errCode, 2);
  EXPECT_STREQ(err.message, "");  // the wide twin records only the code
}

// The $ reference is expanded before the existence check, and the expanded name is handed back. A
// null buffer with size 0 is accepted.
TEST(HostFileExists, AnswersAndExpands) {
  ScratchDir dir;
  dir.write("f", "x");
  setenv("TW_FILES_TEST_DIR", dir.path().c_str(), 1);
  int err = -1;
  char expanded[2049] = "";
  EXPECT_TRUE(HostFileExists("$TW_FILES_TEST_DIR/f", &err, expanded, sizeof expanded));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::string(expanded), dir / "f");
  EXPECT_FALSE(HostFileExists("$TW_FILES_TEST_DIR/g", &err, nullptr, 0));
  EXPECT_EQ(err, 20002);
  unsetenv("TW_FILES_TEST_DIR");
}

// On failure the text buffer receives "errno=N,text". A null buffer with size 0 is also accepted
// and still answers 0.
TEST(HostStat, FillsTheRecordOrTheErrnoText) {
  ScratchDir dir;
  const std::string path = dir.write("f", "12345");
  HostStatRecord st = {};
  char text[256] = "";
  EXPECT_EQ(HostStat(path.c_str(), &st, text, sizeof text), 1);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(HostStat((dir / "absent").c_str(), &st, text, sizeof text), 0);
  EXPECT_STREQ(text, "errno=2,No such file or directory");
  EXPECT_EQ(HostStat((dir / "absent").c_str(), &st, nullptr, 0), 0);
}

}  // namespace
