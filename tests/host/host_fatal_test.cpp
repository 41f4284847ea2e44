// The fatal path ends the process with the notice on standard error.
#include "host_fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

// EXPECT_EXIT matches standard error against a regular expression, so the process id is matched as
// any run of digits followed by a newline.
std::string pidLine() {
  return " pid=[0-9]+\n";
}

// Each call must end the process by SIGABRT. An empty message still leaves a blank line before the
// pid, a null message gives "Unknown reason", and the _fl form and a failed guarantee both add the
// file and line.
TEST(HostFatalDeathTest, NoticeTextsAndAbort) {
  EXPECT_EXIT(HostCallDebuggerMsg(""), testing::KilledBySignal(SIGABRT),
              "Fatal Internal Tarnwell Error\n\n" + pidLine() + "Tarnwell Internal Error\n");
  EXPECT_EXIT(HostCallDebuggerMsg(nullptr), testing::KilledBySignal(SIGABRT),
              "Fatal Internal Tarnwell Error\nUnknown reason, pid=[0-9]+\nTarnwell Internal Error");
  EXPECT_EXIT(HostCallDebuggerMsg_fl("bad chain", "twhash", 102), testing::KilledBySignal(SIGABRT),
              "bad chain, File twhash line 102\n\n" + pidLine());
  EXPECT_EXIT(HostGuarantee(false, "twhash", 102), testing::KilledBySignal(SIGABRT),
              "UTL_GUARANTEE failed, File twhash line 102\n\n" + pidLine());
}

// A true condition returns normally, so reaching SUCCEED shows that no abort happened.
TEST(HostFatalTest, GuaranteeThatHoldsReturns) {
  HostGuarantee(true, "twhash", 1);
  SUCCEED();
}

}  // namespace
