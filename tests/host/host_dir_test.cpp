// Directories, deletion and directory listings.
#include "host_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Widens each char to one wide character, so only ASCII text converts faithfully. Narrow does the
// reverse, keeping each wide character's value as a char.
std::wstring Wide(const std::string &s) {
  return std::wstring(s.begin(), s.end());
}
std::string Narrow(const std::wstring &s) {
  return std::string(s.begin(), s.end());
}

// directory_iterator leaves out . and .., so these sets hold only real entries.
std::set<std::string> Names(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// The same steps run through the narrow and the wide calls in one scratch directory. Each pass
// removes sub at its end, so the next pass can create it again.
TEST(HostMkdirRmdir, CreateAndRemove) {
  ScratchDir dir;
  struct Case {
    const char *what;
    bool wide;
  } cases[] = {{"narrow", false}, {"wide", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = dir / "sub";
    // Starts at -1, so a call that leaves err untouched is noticed.
    int err = -1;
    auto mk = [&](const std::string &n) {
      return c.wide ? HostMkdirW(Wide(n).c_str(), &err) : HostMkdir(n.c_str(), &err);
    };
    auto rm = [&](const std::string &n) {
      return c.wide ? HostRmdirW(Wide(n).c_str(), &err) : HostRmdir(n.c_str(), &err);
    };
    EXPECT_EQ(mk(sub), 1);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(mk(sub), 0);
    EXPECT_EQ(err, 20183);  // already exists: not a file call's 80
    // write replaces the file, so the second pass finds it as the first left it.
    dir.write("plain", "x");
    EXPECT_EQ(mk(dir / "plain"), 0);
    EXPECT_EQ(err, 20183);  // a file of that name counts alike
    EXPECT_EQ(mk(dir / "no/deeper"), 0);
    EXPECT_EQ(err, 20003);  // a directory on the way is missing: not a file call's 2
    // A file inside makes sub non-empty, so its removal must fail with 20145.
    dir.write("sub/f", "x");
    EXPECT_EQ(rm(sub), 0);
    EXPECT_EQ(err, 20145);  // not empty
    fs::remove(sub + "/f");
    EXPECT_EQ(rm(sub), 1);
    EXPECT_FALSE(fs::exists(sub));
    // Removing a directory that is already gone fails with 20002.
    EXPECT_EQ(rm(sub), 0);
    EXPECT_EQ(err, 20002);
  }
  EXPECT_EQ(HostMkdir((dir / "noerr").c_str(), nullptr), 1);  // no error out parameter
}

TEST(HostDeleteFile, DeletesOneFileAndRefusesWildcards) {
  ScratchDir dir;
  struct Case {
    const char *what;
    std::string name;
    bool wide;
    int answer;
    int err;
  } cases[] = {
      {"star is refused", dir / "a*.txt", false, 0, 20087},
      {"question mark is refused", dir / "a?.txt", false, 0, 20087},
      {"wide star is refused", dir / "a*.txt", true, 0, 20087},
      {"one file", dir / "a1.txt", false, 1, 0},
      {"one file, wide", dir / "a2.txt", true, 1, 0},
      {"missing file", dir / "absent.txt", false, 0, 20002},
      {"a directory", dir / "sub", false, 0, 20005},
  };
  // a1.txt, a2.txt and sub are recreated before each case, so a deletion in one case does not
  // carry into the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("a1.txt", "1");
    dir.write("a2.txt", "2");
    fs::create_directory(dir / "sub");
    int err = -1;
    const int answer =
        c.wide ? HostDeleteFileW(Wide(c.name).c_str(), &err) : HostDeleteFile(c.name.c_str(), &err);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(err, c.err);
    // A refused wildcard deletes nothing: all three entries remain.
    if (c.err == 20087) {
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a1.txt", "a2.txt", "sub"}));
    }
  }
}

// A symlink to a file in a second directory checks that matching removes links without touching
// their targets.
TEST(HostRemoveFile, WildcardsDeleteMatchingFilesOnly) {
  ScratchDir dir;
  ScratchDir outside;
  const std::string target = outside.write("target.txt", "keep me");
  // [a].txt and noext show that brackets are literal and that *.* needs no dot in the name.
  const std::set<std::string> files = {"a.txt",  "ab.txt",  "abc.txt", "b.txt",
                                       "ab.log", "[a].txt", "noext"};
  struct Case {
    const char *what;
    std::string pattern;
    int answer;
    std::set<std::string> deleted;
  } cases[] = {
      {"star", "a*.txt", 1, {"a.txt", "ab.txt", "abc.txt"}},
      {"question mark", "a?.txt", 1, {"ab.txt"}},
      {"brackets are plain characters", "[a].txt", 1, {"[a].txt"}},
      {"star dot star is every file, with or without a dot",
       "*.*",
       1,
       {"a.txt", "ab.txt", "abc.txt", "b.txt", "ab.log", "[a].txt", "noext", "link.txt"}},
      {"links are removed, not followed", "link*", 1, {"link.txt"}},
      {"nothing matches", "z*", 0, {}},
      {"only a directory matches", "a.dir*", 0, {}},
  };
  // Every case starts from the full set of files.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string &n : files) dir.write(n, "x");
    // This directory's name matches a*.txt, *.* and a.dir*, yet it must never be removed, because
    // only files are deleted.
    fs::create_directories(dir / "a.dir.txt");
    // create_symlink fails when the name exists, so the link left by the last case is removed
    // first.
    fs::remove(dir / "link.txt");
    fs::create_symlink(target, dir / "link.txt");
    // The expected survivors are all entries, the directory and the link included, minus the
    // case's deleted set.
    std::set<std::string> left = files;
    left.insert({"a.dir.txt", "link.txt"});
    for (const std::string &n : c.deleted) left.erase(n);
    // The call returns 1 when something was deleted and 0 when no file matched, even if a
    // directory did.
    EXPECT_EQ(HostRemoveFile((dir / c.pattern).c_str()), c.answer);
    EXPECT_EQ(Names(dir.path()), left);
    // The link's target keeps its content in every case.
    EXPECT_EQ(ReadWholeFile(target), "keep me");
  }
}

// Names containing a semicolon are removed as files, whether given whole or through a wildcard,
// and nothing else appears in the directory.
TEST(HostRemoveFile, PlainNamesAndNamesNeverReachAShell) {
  ScratchDir dir;
  const std::string odd = dir.write("x; touch pwned", "x");
  EXPECT_EQ(HostRemoveFile(odd.c_str()), 1);
  // Once the file is gone, the same name returns 0.
  EXPECT_EQ(HostRemoveFile(odd.c_str()), 0);
  dir.write("y; touch pwned", "y");
  EXPECT_EQ(HostRemoveFile((dir / "y;*").c_str()), 1);
  EXPECT_TRUE(Names(dir.path()).empty());
  // An empty name returns 0.
  EXPECT_EQ(HostRemoveFile(""), 0);
  EXPECT_EQ(HostRemoveFile((dir / "no*/x").c_str()), 0);  // wildcards only in the last part
}

// One callback record. Ordering over all three fields lets result lists be sorted and compared
// whatever the listing order.
struct Listed {
  std::string dir, entry, sep;
  bool operator<(const Listed &o) const {
    return std::tie(dir, entry, sep) < std::tie(o.dir, o.entry, o.sep);
  }
  bool operator==(const Listed &o) const = default;
};

// The user pointer carries the vector that the listing appends to.
void Collect(const char *dir, const char *entry, const char *sep, void *user) {
  static_cast<std::vector<Listed> *>(user)->push_back({dir, entry, sep});
}

void CollectW(const wchar_t *dir, const wchar_t *entry, const wchar_t *sep, void *user) {
  static_cast<std::vector<Listed> *>(user)->push_back({Narrow(dir), Narrow(entry), Narrow(sep)});
}

// Sorts a copy, because the listing order is not fixed.
std::vector<Listed> Sorted(std::vector<Listed> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Each case goes through both the narrow and the wide listing, and both must give the same
// records.
TEST(HostForEachDirEntry, ListsDirectoriesAndPatterns) {
  ScratchDir dir;
  dir.write("a.txt", "");
  dir.write("b.log", "");
  fs::create_directory(dir / "sub");
  const std::string d = dir.path();
  // Builds the expected records: each entry reported with the directory without any trailing
  // separator and "/" as the separator.
  auto all = [&](std::vector<std::string> names) {
    std::vector<Listed> v;
    for (const auto &n : names) v.push_back({d, n, "/"});
    return Sorted(v);
  };
  struct Case {
    const char *what;
    std::string name;
    std::vector<Listed> expected;
  } cases[] = {
      {"trailing separator dropped", d + "/", all({".", "..", "a.txt", "b.log", "sub"})},
      {"directory itself", d, all({".", "..", "a.txt", "b.log", "sub"})},
      {"backslashes", d + "\\", all({".", "..", "a.txt", "b.log", "sub"})},
      {"pattern", d + "/*.txt", all({"a.txt"})},
      {"question marks", d + "/?.???", all({"a.txt", "b.log"})},
      {"star lists dot entries too", d + "/*", all({".", "..", "a.txt", "b.log", "sub"})},
      {"no match", d + "/*.none", {}},
      {"missing directory", d + "/absent", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Listed> got;
    // The call returns 1 even when nothing matches or the directory is missing.
    EXPECT_EQ(HostForEachDirEntry(c.name.c_str(), Collect, &got), 1);
    EXPECT_EQ(Sorted(got), c.expected);
    got.clear();
    EXPECT_EQ(HostForEachDirEntryW(Wide(c.name).c_str(), CollectW, &got), 1);
    EXPECT_EQ(Sorted(got), c.expected);
  }
  std::vector<Listed> got;
  // An empty name lists nothing and still returns 1.
  EXPECT_EQ(HostForEachDirEntry("", Collect, &got), 1);
  EXPECT_TRUE(got.empty());
}

// For / the directory part is passed empty with "/" as the separator, so joining the three gives
// /entry.
TEST(HostForEachDirEntry, RootIsPassedAsAnEmptyDirectory) {
  std::vector<Listed> got;
  EXPECT_EQ(HostForEachDirEntry("/", Collect, &got), 1);
  ASSERT_FALSE(got.empty());
  for (const Listed &l : got) EXPECT_EQ(l.dir + l.sep + l.entry, "/" + l.entry);
}

// A pattern of more than 2100 characters is refused with 0 and no callbacks.
TEST(HostForEachDirEntry, WideListingRefusesOverlongPatterns) {
  ScratchDir dir;
  std::vector<Listed> got;
  const std::string longName = dir.path() + "/" + std::string(2100, 'n');
  EXPECT_EQ(HostForEachDirEntryW(Wide(longName).c_str(), CollectW, &got), 0);
  EXPECT_TRUE(got.empty());
}

// The name is written as UTF-8 bytes. The wide listing must return it as the single code point
// U+00E9, not byte by byte.
TEST(HostForEachDirEntry, WideListingCarriesUnicodeNames) {
  ScratchDir dir;
  dir.write("caf\xc3\xa9", "");
  std::vector<std::wstring> entries;
  HostForEachDirEntryW(
      Wide(dir.path()).c_str(),
      [](const wchar_t *, const wchar_t *entry, const wchar_t *, void *user) {
        static_cast<std::vector<std::wstring> *>(user)->push_back(entry);
      },
      &entries);
  EXPECT_NE(std::find(entries.begin(), entries.end(), std::wstring(L"caf\u00e9")), entries.end());
}

}  // namespace
