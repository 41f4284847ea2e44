// Reading and setting variables, the derived TARNWELL, the child log name,
// subdirectory checks and command output.
#include "host_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host_popen.h"
#include "support/env_guard.h"
#include "support/scratch_dir.h"

namespace {

// A variable's value; nullopt when it is unset.
std::optional<std::string> envValue(const char *name) {
  // getenv tells an unset variable (null) from a set but empty one (""). Returning nullopt for the
  // first lets the cases compare the two with EXPECT_EQ.
  const char *value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return value;
}

// One HostGetEnv row: the value put in TWX_GETENV (nullopt removes it), the size passed in, the
// expected answer, and the text the buffer must hold afterwards.
struct GetEnvCase {
  const char *what;
  std::optional<std::string> value;  // nullopt: unset
  size_t size;
  int answer;
  const char *text;
};

// A value of length L is answered only when L + 1 bytes fit in the size. So "123456789" (9
// characters) fits 10 bytes, while "1234567890" needs 11 and is refused with an empty buffer. A
// set but empty value answers 0, just as an unset one does.
TEST(HostGetEnv, AnswersTheValueOnlyWhenItFitsWithItsTerminator) {
  const GetEnvCase cases[] = {
      {"nine characters fit ten bytes", "123456789", 10, 1, "123456789"},
      {"ten characters do not fit ten bytes", "1234567890", 10, 0, ""},
      {"one character in two bytes", "x", 2, 1, "x"},
      {"one character in one byte", "x", 1, 0, ""},
      {"unset", std::nullopt, 10, 0, ""},
      {"set but empty", "", 10, 0, ""},
      {"value with '=' and blanks", "a=b c", 10, 1, "a=b c"},
  };
  for (const GetEnvCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env("TWX_GETENV", c.value);
    // The buffer has 16 bytes and no size exceeds 10, so buf[c.size] stays inside it. The '#' fill
    // lets the last check see any byte written at index size.
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(HostGetEnv("TWX_GETENV", buf, c.size), c.answer);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(buf[c.size], '#') << "wrote beyond the size";
  }
}

// TARNWELL set to "" answers 0 and leaves the buffer empty. The variable keeps its empty value
// rather than being replaced by a derived home.
TEST(HostGetEnv, EmptyTarnwellIsNotDerived) {
  ScopedEnv env("TARNWELL", "");
  char buf[64] = "junk";
  EXPECT_EQ(HostGetEnv("TARNWELL", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_NE(getenv("TARNWELL"), nullptr);
  EXPECT_STREQ(getenv("TARNWELL"), "");
}

TEST(HostGetEnv, UnsetTarnwellStaysUnsetWhereTheExecutableHasNoHome) {
  // The test program's tree has no "bin" and "sys" beside its directory.
  char exe[4096];
  // readlink writes no terminator, so one byte is held back for the one written at index n.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  std::string home(exe);
  // The two cuts at the last '/' drop the file name and then its directory, e.g. /a/b/test becomes
  // /a/b and then /a.
  home.resize(home.rfind('/'));
  home.resize(home.rfind('/'));
  struct stat st;
  // When this home holds both bin and sys, a home would be derived and TARNWELL set, so the test
  // is skipped.
  if (stat((home + "/bin").c_str(), &st) == 0 && stat((home + "/sys").c_str(), &st) == 0) {
    GTEST_SKIP() << "the test program lives in a tree with bin and sys";
  }
  ScopedEnv env("TARNWELL", std::nullopt);
  char buf[64];
  // The lookup uses the lower-case name. The test expects no answer and TARNWELL still unset
  // afterwards.
  EXPECT_EQ(HostGetEnv("tarnwell", buf, sizeof buf), 0);
  EXPECT_EQ(getenv("TARNWELL"), nullptr);
}

TEST(HostDeriveTarnwell, TakesTheParentOfTheExecutableDirectoryWhenItHoldsBinAndSys) {
  ScratchDir root;
  const std::string full = root / "full";
  const std::string binOnly = root / "binonly";
  // The list names each parent before its children, so every mkdir finds its parent already made.
  for (const std::string &d : {full, full + "/bin", full + "/sys", binOnly, binOnly + "/bin"}) {
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
  }
  struct Case {
    const char *what;
    std::string exe;
    size_t size;
    int answer;
    std::optional<std::string> set;  // TARNWELL afterwards
  };
  // The home is the parent of the executable's directory: full/bin/vantor gives full. The "too
  // long" row passes size full.size(), which leaves no room for the terminator. It therefore
  // answers 0, yet TARNWELL is still set to full.
  const Case cases[] = {
      {"home with bin and sys", full + "/bin/vantor", 256, 1, full},
      {"exe in another subdirectory", full + "/sys/prog", 256, 1, full},
      {"home without sys", binOnly + "/bin/vantor", 256, 0, std::nullopt},
      {"home too long for the buffer is set but not answered", full + "/bin/vantor", full.size(), 0,
       full},
      // Every Linux root has a "sys" (and usually a "bin"): never a home.
      {"executable directly below the root", "/bin/prog", 256, 0, std::nullopt},
      {"no directory at all", "prog", 256, 0, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A successful row sets TARNWELL, so each row starts with the variable removed again.
    ScopedEnv env("TARNWELL", std::nullopt);
    char buf[256] = "junk";
    EXPECT_EQ(HostDeriveTarnwell(c.exe.c_str(), buf, c.size), c.answer);
    // Every failing row, the too-long one included, must overwrite the "junk" with an empty
    // string.
    EXPECT_STREQ(buf, c.answer == 1 ? full.c_str() : "");
    EXPECT_EQ(envValue("TARNWELL"), c.set);
  }
}

// Only emptiness counts. Unset and "" answer 0, while "0" answers 1 because its content is not
// read as a number.
TEST(HostEnvIsSet, NeedsANonEmptyValue) {
  {
    ScopedEnv env("TWX_ISSET", std::nullopt);
    EXPECT_EQ(HostEnvIsSet("TWX_ISSET"), 0);
  }
  {
    ScopedEnv env("TWX_ISSET", "");
    EXPECT_EQ(HostEnvIsSet("TWX_ISSET"), 0);
  }
  {
    ScopedEnv env("TWX_ISSET", "0");
    EXPECT_EQ(HostEnvIsSet("TWX_ISSET"), 1);
  }
}

// A name and value, or "NAME=VALUE" with a null value, both set the variable. An empty value in
// either form removes it and still answers 1. Rejected input answers 0 and leaves the variable as
// it was.
TEST(HostSetEnv, SetsAndRemovesInBothForms) {
  struct Case {
    const char *what;
    const char *name;
    const char *value;
    int answer;
    std::optional<std::string> after;  // TWX_SET afterwards
  };
  const Case cases[] = {
      {"name and value", "TWX_SET", "v1", 1, "v1"},
      {"NAME=VALUE form", "TWX_SET=v2", nullptr, 1, "v2"},
      {"value holding '='", "TWX_SET", "a=b", 1, "a=b"},
      {"NAME= removes", "TWX_SET=", nullptr, 1, std::nullopt},
      {"empty value removes", "TWX_SET", "", 1, std::nullopt},
      {"no '=' without a value", "TWX_SET", nullptr, 0, "old"},
      {"empty name", "=v", nullptr, 0, "old"},
      {"name holding '=' with a value", "TWX_SET=x", "v", 0, "old"},
      {"null name", nullptr, "v", 0, "old"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from "old", so a rejected row ("old" kept) can be told from a removal
    // (nullopt).
    ScopedEnv env("TWX_SET", "old");
    EXPECT_EQ(HostSetEnv(c.name, c.value), c.answer);
    EXPECT_EQ(envValue("TWX_SET"), c.after);
  }
}

TEST(HostSetEnv, KeepsNoPointerIntoTheCallersText) {
  ScopedEnv env("TWX_OWNED", std::nullopt);
  char text[] = "TWX_OWNED=first";
  ASSERT_EQ(HostSetEnv(text, nullptr), 1);
  // The caller's array is overwritten after the call, yet the variable still reads "first".
  // HostSetEnv therefore holds its own copy of the text.
  strcpy(text, "TWX_OWNED=other");
  ASSERT_NE(getenv("TWX_OWNED"), nullptr);
  EXPECT_STREQ(getenv("TWX_OWNED"), "first");
}

TEST(HostWideEnv, ConvertsBetweenWideTextsAndTheUtf8Environment) {
  ScopedEnv env("TWX_WIDE", std::nullopt);
  ASSERT_EQ(HostSetEnvW(L"TWX_WIDE", L"caf\u00e9 \u2603"), 1);
  ASSERT_NE(getenv("TWX_WIDE"), nullptr);
  // The wide text is stored as UTF-8: the accented e takes two bytes and the snowman three.
  EXPECT_STREQ(getenv("TWX_WIDE"), "caf\xc3\xa9 \xe2\x98\x83");

  // Six characters, nine UTF-8 bytes: the size counts characters.
  wchar_t buf[16];
  // The size counts wide characters: six plus the terminator need 7, so a size of 6 is refused and
  // the buffer left empty.
  EXPECT_EQ(HostGetEnvW(L"TWX_WIDE", buf, 7), 1);
  EXPECT_STREQ(buf, L"caf\u00e9 \u2603");
  EXPECT_EQ(HostGetEnvW(L"TWX_WIDE", buf, 6), 0);
  EXPECT_STREQ(buf, L"");

  ASSERT_EQ(HostSetEnvW(L"TWX_WIDE=", nullptr), 1);
  EXPECT_EQ(getenv("TWX_WIDE"), nullptr);
  EXPECT_EQ(HostGetEnvW(L"TWX_WIDE", buf, 16), 0);
  // A lone surrogate is no text: nothing is set.
  const wchar_t bad[] = {L'x', static_cast<wchar_t>(0xD800), 0};
  EXPECT_EQ(HostSetEnvW(L"TWX_WIDE", bad), 0);
  EXPECT_EQ(getenv("TWX_WIDE"), nullptr);
}

// The name comes from a variable that includes the process id. An unset variable answers null
// without caching it, since a later value is still read. Once read, the same pointer and text come
// back even after the environment changes. After the clear, null is answered even though the
// variable holds /tmp/other.log.
TEST(HostChildLogName, IsReadOnceAndKeptUntilCleared) {
  const std::string var = "TARNWELL_CHILD_LOG_" + std::to_string(getpid());
  {
    ScopedEnv env(var, std::nullopt);
    EXPECT_EQ(HostChildLogName(), nullptr);
  }
  ScopedEnv env(var, "/tmp/child.log");
  const char *name = HostChildLogName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/tmp/child.log");
  setenv(var.c_str(), "/tmp/other.log", 1);
  EXPECT_EQ(HostChildLogName(), name) << "the name is cached";
  EXPECT_STREQ(HostChildLogName(), "/tmp/child.log");
  HostChildLogNameClear();
  EXPECT_EQ(HostChildLogName(), nullptr);
}

TEST(HostSubdirExists, AnswersOnlyForDirectoriesWithinTheLengthLimit) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  dir.write("file", "x");
  // Only a directory answers true; a regular file or a missing name answers false.
  EXPECT_TRUE(HostSubdirExists(dir.path().c_str(), "sub"));
  EXPECT_FALSE(HostSubdirExists(dir.path().c_str(), "file"));
  EXPECT_FALSE(HostSubdirExists(dir.path().c_str(), "missing"));

  // "/" + 255 characters: 256 in all is allowed, 257 is not.
  const std::string at256(255, 'a');
  const std::string at257(256, 'a');
  // errno is cleared so a leftover ENAMETOOLONG cannot decide the next check.
  errno = 0;
  EXPECT_FALSE(HostSubdirExists("", at256.c_str()));
  EXPECT_NE(errno, ENAMETOOLONG);
  EXPECT_FALSE(HostSubdirExists("", at257.c_str()));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(HostPopenRead, CollectsOutputWithinTheBufferAndCutsTrailingWhiteSpace) {
  struct Case {
    const char *what;
    const char *command;
    size_t size;
    const char *text;
  };
  // Output is cut to size - 1 characters plus a terminator (size 5 gives "abcd"). Trailing blanks,
  // tabs and newlines are then removed, and leading ones kept. The 300-byte row is gathered from
  // several reads into one text.
  const Case cases[] = {
      {"trailing blanks and newlines cut", "printf 'abc \\t\\n\\n'", 64, "abc"},
      {"inner blanks kept", "printf ' a b '", 64, " a b"},
      {"no output", "true", 64, ""},
      {"cut to the buffer", "printf 'abcdefgh'", 5, "abcd"},
      {"more than one 128-byte piece", "head -c 300 /dev/zero | tr '\\0' x", 400, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char buf[512];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(HostPopenRead(c.command, buf, c.size), buf);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
    } else {
      EXPECT_EQ(std::string(buf), std::string(300, 'x'));
    }
    // buf[c.size] lies inside the 512-byte array for every row, including 400, and must still hold
    // '#'.
    EXPECT_EQ(buf[c.size], '#');
  }
  char buf[4];
  // A size of 0 answers null instead of the buffer.
  EXPECT_EQ(HostPopenRead("true", buf, 0), nullptr);
}

}  // namespace
