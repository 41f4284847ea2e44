// Expansion of file names and the search along a path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host_filename.h"
#include "host_wide_text.h"
#include "support/env_guard.h"
#include "support/scratch_dir.h"

namespace {

// Runs in a scratch directory, with a few variables of known value.
class ExpandFileName : public ::testing::Test {
 protected:
  // Members are initialised in declaration order. scratch_ exists before cwdGuard_ changes into
  // it, and cwd_ is read after that change. In reverse order at destruction, the old directory is
  // restored before the scratch directory is removed.
  ExpandFileName() : cwdGuard_(scratch_.path()), cwd_(CurrentDir()) {}

  // "<cwd>" in a pattern stands for the current directory.
  std::string resolve(const std::string &pattern) const {
    // Only the first "<cwd>" is replaced; each pattern holds at most one.
    std::string s = pattern;
    const size_t at = s.find("<cwd>");
    if (at != std::string::npos) s.replace(at, 5, cwd_);
    return s;
  }

  ScratchDir scratch_;
  ScopedCwd cwdGuard_;
  std::string cwd_;
  // These variables hold their values for the fixture's lifetime. TWX_UNSET is removed and
  // TWX_EMPTY is set to an empty value.
  ScopedEnv dir_{"TWX_DIR", "/home/u"};
  ScopedEnv winDir_{"TWX_WINDIR", "\\srv\\data\\"};
  ScopedEnv rel_{"TWX_REL", "rel"};
  ScopedEnv unset_{"TWX_UNSET", std::nullopt};
  ScopedEnv empty_{"TWX_EMPTY", ""};
};

// Every case answers 1. Relative names get the current directory in front, each '\' becomes '/',
// inner runs of separators collapse while a leading pair stays, and a reference is replaced only
// when its variable is set and not empty.
TEST_F(ExpandFileName, ExpandsReferencesAndMakesNamesAbsolute) {
  struct Case {
    const char *name;
    const char *expected;
  };
  // Example: "%TWX_WINDIR%a.txt" first becomes "\srv\data\a.txt", and the separator step then
  // gives "/srv/data/a.txt".
  const Case cases[] = {
      // Relative and absolute names.
      {"a.txt", "<cwd>/a.txt"},
      {"sub/dir/a.txt", "<cwd>/sub/dir/a.txt"},
      {"/abs/a.txt", "/abs/a.txt"},
      {"\\a.txt", "/a.txt"},
      {"", "<cwd>/"},
      // No drive letters here: "C:" is an ordinary relative name.
      {"C:\\dir\\\\x", "<cwd>/C:/dir/x"},
      // Separators: '\' becomes '/', inner runs become one, leading ones stay.
      {"sub\\dir\\\\x", "<cwd>/sub/dir/x"},
      {"/a//b///c/", "/a/b/c/"},
      {"\\\\server\\share\\x", "//server/share/x"},
      {"//server//share/x", "//server/share/x"},
      // %NAME% references anywhere in the name.
      {"%TWX_DIR%\\a.txt", "/home/u/a.txt"},
      {"x/%TWX_REL%/%TWX_REL%.txt", "<cwd>/x/rel/rel.txt"},
      {"%TWX_WINDIR%a.txt", "/srv/data/a.txt"},
      {"%TWX_UNSET%/a", "<cwd>/%TWX_UNSET%/a"},
      {"%TWX_EMPTY%/a", "<cwd>/%TWX_EMPTY%/a"},
      {"%TWX_UNSET%%TWX_DIR%", "<cwd>/%TWX_UNSET%/home/u"},
      {"100%", "<cwd>/100%"},
      {"%%", "<cwd>/%%"},
      // A leading $NAME, up to '/', ':' or '\'.
      {"$TWX_DIR/x.log", "/home/u/x.log"},
      {"$TWX_DIR", "/home/u"},
      {"$TWX_WINDIR\\x.log", "/srv/data/x.log"},
      {"$TWX_REL:x", "<cwd>/rel:x"},
      {"$TWX_UNSET/x", "<cwd>/$TWX_UNSET/x"},
      {"$TWX_EMPTY/x", "<cwd>/$TWX_EMPTY/x"},
      {"$/x", "<cwd>/$/x"},
      {"a/$TWX_DIR", "<cwd>/a/$TWX_DIR"},
      // A name that went through the % step keeps its $.
      {"%TWX_DIR%/$TWX_REL", "/home/u/$TWX_REL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char out[HOST_PATH_BUF_SIZE];
    EXPECT_EQ(HostExpandFileName(c.name, out, sizeof out), 1);
    EXPECT_EQ(std::string(out), resolve(c.expected));
  }
}

// A $ name of HOST_ENV_REF_NAME_MAX characters is looked up. One character more leaves the
// reference literal, and the name is then made absolute as a relative one.
TEST_F(ExpandFileName, DollarNamesUpToTheLimitAreLookedUp) {
  const std::string at255(HOST_ENV_REF_NAME_MAX, 'V');
  const std::string at256(HOST_ENV_REF_NAME_MAX + 1, 'V');
  ScopedEnv v255(at255, "/long255");
  ScopedEnv v256(at256, "/long256");
  char out[HOST_PATH_BUF_SIZE];
  ASSERT_EQ(HostExpandFileName(("$" + at255 + "/x").c_str(), out, sizeof out), 1);
  EXPECT_STREQ(out, "/long255/x");
  ASSERT_EQ(HostExpandFileName(("$" + at256 + "/x").c_str(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), cwd_ + "/$" + at256 + "/x");
}

// The value is 1 + (HOST_PATH_BUF_SIZE - 1) = HOST_PATH_BUF_SIZE characters, too long for the
// variable buffer. It is not substituted even though out is 8 times that size.
TEST_F(ExpandFileName, AValueTooLongForTheVariableBufferLeavesTheNameAsItIs) {
  ScopedEnv huge("TWX_HUGE", "/" + std::string(HOST_PATH_BUF_SIZE - 1, 'h'));
  std::vector<char> out(8 * HOST_PATH_BUF_SIZE);
  ASSERT_EQ(HostExpandFileName("$TWX_HUGE/x", out.data(), out.size()), 1);
  EXPECT_EQ(std::string(out.data()), cwd_ + "/$TWX_HUGE/x");
}

// The size includes the terminator: "/abcd" needs 6. A name that does not fit answers 0 with an
// empty string, never a shortened name.
TEST_F(ExpandFileName, NeverWritesBeyondTheSizeAndNeverAnswersACutName) {
  ScopedEnv longValue("TWX_LONG", "/" + std::string(99, 'L'));
  const std::string rel = "abc";  // <cwd>/abc
  // "<cwd>/abc" has relLen characters and so needs relLen + 1 bytes.
  const size_t relLen = cwd_.size() + 1 + rel.size();
  struct Case {
    const char *what;
    std::string name;
    size_t size;
    int answer;
    std::string expected;
  };
  // The % cases need cwd + 20 to stay below 101. The 100-character expansion then does not fit,
  // while "<cwd>/%TWX_LONG%" (cwd + 11 characters plus the terminator) does.
  ASSERT_LT(cwd_.size() + 20, 101u) << "the scratch directory's name is too long for this table";
  const Case cases[] = {
      {"absolute name that just fits", "/abcd", 6, 1, "/abcd"},
      {"absolute name one too long", "/abcd", 5, 0, ""},
      {"one byte holds only the terminator", "/", 1, 0, ""},
      {"relative name that just fits", rel, relLen + 1, 1, cwd_ + "/abc"},
      {"relative name one too long", rel, relLen, 0, ""},
      {"$ value that does not fit", "$TWX_LONG/x", 50, 0, ""},
      // The % step's result must fit the buffer, else the name goes on as given.
      {"% result too long goes on unexpanded", "%TWX_LONG%", cwd_.size() + 20, 1,
       cwd_ + "/%TWX_LONG%"},
      {"% result that fits", "%TWX_LONG%", 101, 1, "/" + std::string(99, 'L')},
      {"doubled separators count after reduction", "/a//////b", 5, 1, "/a/b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The 8 '#' bytes after the given size catch any write beyond it.
    std::vector<char> out(c.size + 8, '#');
    EXPECT_EQ(HostExpandFileName(c.name.c_str(), out.data(), c.size), c.answer);
    EXPECT_EQ(std::string(out.data()), c.expected);
    for (size_t i = c.size; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << "overrun at " << i;
  }
  // With size 0 nothing is written, not even a terminator.
  char untouched = '#';
  EXPECT_EQ(HostExpandFileName("/a", &untouched, 0), 0);
  EXPECT_EQ(untouched, '#');
  char out[8] = "junk";
  // A null name answers 0 and leaves out as an empty string.
  EXPECT_EQ(HostExpandFileName(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(ExpandFileNameAtRoot, DoesNotMakeALeadingPairOfTheRoot) {
  // A leading "//" names a network share: the root plus a name is "/name".
  ScopedCwd root("/");
  // With "/" as the current directory, a relative name gets a single '/', not "//".
  char out[HOST_PATH_BUF_SIZE];
  ASSERT_EQ(HostExpandFileName("a.txt", out, sizeof out), 1);
  EXPECT_STREQ(out, "/a.txt");
}

// The wide form writes into a fixed buffer of HOST_WPATH_BUF_SIZE wide characters and expands
// references just as the narrow form does.
TEST_F(ExpandFileName, WideNamesExpandAlikeWithinTheirFixedBuffer) {
  wchar_t out[HOST_WPATH_BUF_SIZE];
  ASSERT_EQ(HostExpandFileNameW(L"%TWX_DIR%\\caf\u00e9.txt", out), 1);
  EXPECT_STREQ(out, L"/home/u/caf\u00e9.txt");
  ASSERT_EQ(HostExpandFileNameW(L"$TWX_DIR/a", out), 1);
  EXPECT_STREQ(out, L"/home/u/a");
  ASSERT_EQ(HostExpandFileNameW(L"r\u00e9l", out), 1);
  EXPECT_EQ(std::wstring(out), HostUtf8ToWide(cwd_.c_str()) + L"/r\u00e9l");

  // 2,047 characters fit, 2,048 do not; é counts once though UTF-8 takes 2 bytes.
  std::wstring fits = L"/" + std::wstring(HOST_WPATH_BUF_SIZE - 2, L'\u00e9');
  // fits has 1 + (HOST_WPATH_BUF_SIZE - 2) characters, which with the terminator fills the buffer
  // exactly.
  ASSERT_EQ(HostExpandFileNameW(fits.c_str(), out), 1);
  EXPECT_EQ(std::wstring(out), fits);
  const std::wstring tooLong = fits + L"x";
  EXPECT_EQ(HostExpandFileNameW(tooLong.c_str(), out), 0);
  EXPECT_STREQ(out, L"");
  // A lone low surrogate cannot be converted, so the expansion answers 0.
  const wchar_t bad[] = {L'/', static_cast<wchar_t>(0xDC00), 0};
  EXPECT_EQ(HostExpandFileNameW(bad, out), 0);
}

// The name is copied unchanged, backslashes included, when it fits with its terminator.
// "/abcdefgh" has 9 characters against 8 bytes, so it answers 0 with an empty string.
TEST(HostCygpathToWindows, IsTheIdentityWithinTheBuffer) {
  char out[8];
  EXPECT_EQ(HostCygpathToWindows("/a/b", out, sizeof out), 1);
  EXPECT_STREQ(out, "/a/b");
  EXPECT_EQ(HostCygpathToWindows("a\\b", out, sizeof out), 1);
  EXPECT_STREQ(out, "a\\b");
  EXPECT_EQ(HostCygpathToWindows("/abcdefgh", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

// d1/lib.so, d2/lib.so, d2/other.txt, d1/dir.so (a directory), d2/dir.so.
class SearchPath : public ::testing::Test {
 protected:
  // d1/dir.so is a directory, so a search for "dir" must pass over it to the file d2/dir.so.
  SearchPath() : cwdGuard_(scratch_.path()), cwd_(CurrentDir()) {
    mkdir("d1", 0700);
    mkdir("d2", 0700);
    mkdir("d1/dir.so", 0700);
    scratch_.write("d1/lib.so", "1");
    scratch_.write("d2/lib.so", "2");
    scratch_.write("d2/other.txt", "3");
    scratch_.write("d2/dir.so", "4");
  }
  ScratchDir scratch_;
  ScopedCwd cwdGuard_;
  std::string cwd_;
};

TEST_F(SearchPath, FindsTheFirstFileAlongTheListAsAnAbsoluteName) {
  struct Case {
    const char *what;
    std::optional<std::string> list;  // nullopt: PATH
    std::string name;
    const char *extension;
    std::string found;
  };
  // List entries are separated by ';' and taken relative to the current directory, and every
  // result comes back absolute.
  const Case cases[] = {
      {"first directory wins", "d1;d2", "lib", ".so", "d1/lib.so"},
      {"order of the list", "d2;d1", "lib", ".so", "d2/lib.so"},
      {"extension not added twice", "d1;d2", "lib.so", ".so", "d1/lib.so"},
      {"a name with an extension keeps it", "d1;d2", "other.txt", ".so", "d2/other.txt"},
      {"no extension given", "d2", "other.txt", nullptr, "d2/other.txt"},
      {"directories are skipped", "d1;d2", "dir", ".so", "d2/dir.so"},
      {"'.' steps and empty entries", ";./d2/.;;", "lib", ".so", "d2/lib.so"},
      {"absolute directory", cwd_ + "/d1", "lib", ".so", "d1/lib.so"},
      {"absolute name ignores the list", "d2", cwd_ + "/d1/lib.so", ".so", "d1/lib.so"},
      {"relative name with a directory", ".", "d2/other", ".txt", "d2/other.txt"},
      {"null list searches PATH", std::nullopt, "other", ".txt", "d2/other.txt"},
  };
  // PATH uses ':' and its first entry does not exist, so the null-list case can only succeed
  // through the d2 entry.
  ScopedEnv path("PATH", "/nonexistent:" + cwd_ + "/d2");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    char out[HOST_PATH_BUF_SIZE];
    HostError err;
    HostErrorClear(&err);
    ASSERT_EQ(HostSearchPath(c.list ? c.list->c_str() : nullptr, c.name.c_str(), c.extension, out,
                             sizeof out, &err),
              1);
    EXPECT_EQ(std::string(out), cwd_ + "/" + c.found);
  }
}

// A name found nowhere answers 0, empties out, sets code 20002, and gives a text that starts with
// "SearchPath(missing) failed with ".
TEST_F(SearchPath, ReportsWhatWasNotFoundAndANameThatDoesNotFit) {
  char out[HOST_PATH_BUF_SIZE] = "junk";
  HostError err;
  HostErrorClear(&err);
  EXPECT_EQ(HostSearchPath("d1;d2", "missing", ".so", out, sizeof out, &err), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(err.errCode, 20002);
  EXPECT_EQ(std::string(HostErrorText(&err)).rfind("SearchPath(missing) failed with ", 0), 0u)
      << HostErrorText(&err);

  const std::string found = cwd_ + "/d1/lib.so";
  HostErrorClear(&err);
  // found.size() leaves no byte for the terminator, so the call answers 0 with code -1. One byte
  // more is enough for it to succeed.
  EXPECT_EQ(HostSearchPath("d1", "lib", ".so", out, found.size(), &err), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(err.errCode, -1);
  EXPECT_EQ(std::string(err.message), "SearchPath(lib) failed because the name found was too int.");
  EXPECT_EQ(HostSearchPath("d1", "lib", ".so", out, found.size() + 1, &err), 1);
  EXPECT_EQ(std::string(out), found);
}

}  // namespace
