// Which saved stacks CONTINUE and STEP take.  A stack that is not resumable
// and did not come from the scheduler's list cannot be made through a
// session (an error that leaves a process is never fatal), so the selected
// slot is set up here directly.
#include <gtest/gtest.h>

#include "vt_exception.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"

namespace {

TEST(VtContinuableStack, RefusesWhatCannotBeContinued) {
  struct Case {
    bool selected;
    bool fromScheduler;
    bool resumable;
    const char *refusal;  // nullptr: taken
  } cases[] = {
      {false, false, true, "Stack is not active\n"},
      {true, true, true, "cannot continue a TwProcess owned by scheduler\n"},
      {true, true, false, "cannot continue a TwProcess owned by scheduler\n"},
      {true, false, false, "cannot continue from a non-resumable exception\n"},
      {true, false, true, nullptr},
  };
  VtTool &t = Vt();
  const int savedSession = t.currentSession;
  const bool savedLoggedIn = t.loggedIn;
  t.currentSession = 7;
  t.loggedIn = true;
  for (const Case &c : cases) {
    VtCreateSessionData(7, false);
    VtSessionData *d = VtGetSessionData();
    ASSERT_NE(d, nullptr);
    d->stacks[3].process = 0x4a101;
    d->stacks[3].fromScheduler = c.fromScheduler;
    d->stacks[3].resumable = c.resumable;
    d->currentStack = c.selected ? 3 : -1;
    testing::internal::CaptureStdout();
    int slot = -1;
    int kind = -1;
    try {
      slot = VtContinuableStack();
    } catch (const VtrException &e) {
      kind = e.kind;
    }
    const std::string shown = testing::internal::GetCapturedStdout();
    if (c.refusal == nullptr) {
      EXPECT_EQ(slot, 3);
      EXPECT_EQ(shown, "");
    } else {
      EXPECT_EQ(kind, VT_EXC_COMMAND) << c.refusal;
      EXPECT_NE(shown.find(c.refusal), std::string::npos) << shown;
    }
    VtDropSessionData(7);
  }
  t.currentSession = savedSession;
  t.loggedIn = savedLoggedIn;
}

}  // namespace
