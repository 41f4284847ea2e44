// A scratch directory that is both the current and the home directory of
// the vantor runs of one test, so that no outside init file is read.
#ifndef TW_TESTS_VT_FIXTURE_H
#define TW_TESTS_VT_FIXTURE_H

#include <gtest/gtest.h>

#include "common/emulation.h"
#include "vt_run.h"

class VantorTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = VtScratchDir(); }
  void TearDown() override { VtRemoveDir(dir_); }
  VtRunOptions opts(std::vector<std::string> args, std::string input = "") const {
    VtRunOptions o;
    o.args = std::move(args);
    o.input = std::move(input);
    o.cwd = dir_;
    // TARNWELL names the scratch directory, which has no help file: the
    // vantor of the build tree would otherwise find the one beside it.
    o.env = {{"HOME", dir_}, {"TARNWELL", dir_}};
    o.unsetEnv = {"POSIXLY_CORRECT", "TARNWELL_NRS_ALL", "XTERM_VERSION"};
    return o;
  }
  VtRunResult run(std::vector<std::string> args, std::string input = "") const {
    return VtRun(opts(std::move(args), std::move(input)));
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  void file(const std::string &name, const std::string &bytes) const {
    VtWriteFile(path(name), bytes);
  }
  std::string dir_;
};

// For a test that types Ctrl-C at vantor or sends it SIGINT: vantor takes
// the signal on its main thread while its interrupt thread runs, which the
// emulator of the x86 suite cannot give (tests/common/emulation.h).
#define VT_SKIP_INTERRUPTS_UNDER_EMULATION() TW_SKIP_UNDER_EMULATION(kEmulatorSignalThread)

inline bool Has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

#endif
