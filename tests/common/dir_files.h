// Reading what a child process left in a test's temporary folder: the names
// of the files there and the whole text of one of them; and a fixture that
// makes such a folder and removes it with its files.
#ifndef TW_TESTS_DIR_FILES_H
#define TW_TESTS_DIR_FILES_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The names in `dir` but for "." and "..", in the order the folder gives
// them; none when it cannot be read.
inline std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

// The whole of the file at `path`; empty when it cannot be read.
inline std::string FileText(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder under /tmp for each test (dir_), removed with the files in
// it (not sub-folders) when the test ends.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/twscratchXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const std::string &f : FilesIn(dir_)) unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

#endif
