// The execution mark: every way out of a marked region gives back the
// value found on entry, so that an interrupt after it is never swallowed.
#include <gtest/gtest.h>

#include <stdexcept>

#include "vt_state.h"

namespace {

TEST(VtExecutionScope, EveryWayOutRestoresTheValueFoundOnEntry) {
  VtTool &t = Vt();
  t.executing = VT_EXEC_NONE;
  {
    VtExecutionScope init(VT_EXEC_SESSION_INIT);
    EXPECT_EQ(t.executing.load(), VT_EXEC_SESSION_INIT);
    {
      VtExecutionScope run;
      EXPECT_EQ(t.executing.load(), VT_EXEC_COMMAND);
      run.end();
      EXPECT_EQ(t.executing.load(), VT_EXEC_SESSION_INIT) << "end() gives back the outer mark";
      // A second end, and the destructor after it, change nothing more:
      // the outer scope's mark stays.
      run.end();
    }
    EXPECT_EQ(t.executing.load(), VT_EXEC_SESSION_INIT);
    // An error handler may clear the mark inside a scope; the scope still
    // restores its own entry value.
    try {
      VtExecutionScope run;
      t.executing = VT_EXEC_NONE;
      throw std::runtime_error("failed call");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(t.executing.load(), VT_EXEC_SESSION_INIT) << "restored while unwinding";
  }
  EXPECT_EQ(t.executing.load(), VT_EXEC_NONE);
}

}  // namespace
