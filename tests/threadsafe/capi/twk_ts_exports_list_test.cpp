// libtwkts exports exactly the functions its public headers declare (twk_ts.h
// and the host services and UTF-8 functions shared with libtwkrpc): no
// internal name leaks out, and no declared export is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "common/library_exports.h"

namespace {

std::set<std::string> headerExports(const char *path) {
  std::ifstream in(path);
  std::set<std::string> names;
  const std::regex decl(R"(^TWK_EXPORT [^(]*?([A-Za-z_][A-Za-z0-9_]*)\()");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, decl)) names.insert(m[1]);
  }
  return names;
}

}  // namespace

TEST(TwkTsExportsListTest, TheLibraryExportsExactlyTheHeadersList) {
  std::set<std::string> declared = headerExports(TW_TWK_TS_HEADER);
  const std::set<std::string> host = headerExports(TW_TWK_HOST_SHARED_HEADER);
  const std::set<std::string> utf8 = headerExports(TW_TWK_UTF8_TEXT_HEADER);
  ASSERT_EQ(host.size(), 5u);
  ASSERT_EQ(utf8.size(), 2u);
  declared.insert(host.begin(), host.end());
  declared.insert(utf8.begin(), utf8.end());
  const std::set<std::string> exported = LibraryExports(TW_TWKTS_LIBRARY);
  ASSERT_GT(declared.size(), 80u);
  EXPECT_EQ(exported, declared);
  EXPECT_EQ(declared.count("TwkFloatKindSign"), 0u);
  EXPECT_EQ(declared.count("TwkTsFetchBytes"), 1u);
}

// The exported records' member functions are the classic library's.
TEST(TwkTsExportsListTest, TheRecordsMemberFunctionsAreTheClassicLibrarys) {
  const std::set<std::string> ts = LibraryExports(TW_TWKTS_LIBRARY, true);
  ASSERT_GT(ts.size(), 40u);
  EXPECT_EQ(ts, LibraryExports(TW_TWKRPC_LIBRARY, true));
}
