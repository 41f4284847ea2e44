// Keyboard interrupts: called on the host's interrupt thread.  It touches
// the atomics of the state, the library calls that may run from another
// thread during a call, and the output lock only when it is free: it never
// waits on the tool's thread.
#include <cstdio>

#include "host_exit.h"
#include "rpc_session_table.h"
#include "twk_execute.h"
#include "twk_session.h"
#include "twk_user_action.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// The break messages do not make the echo visible as an error would: that
// state belongs to the tool's thread, which reads it without the lock.
void writeWithoutWaiting(const char *text, size_t length) {
  VtTool &t = Vt();
  if (t.outputLock.try_lock()) {
    VtLogWrite(text, length, true, true, false, true);
    t.outputLock.unlock();
  } else {
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
  }
}

// Whether the current session is gone.  The tool's thread changes the
// session table under the break lock; this thread only tries it, and while
// it is busy the session counts as still there (the exit flag then ends
// the tool once the call returns).
bool currentSessionGone() {
  if (!TwkSupTryLockForBreak()) {
    return false;
  }
  const bool gone = TwkSessionInUse(Vt().currentSession) == 0;
  TwkSupUnlockForBreak();
  return gone;
}

// Whether a library call is in progress.  Which session is current is part
// of the table the tool's thread changes under the break lock: while that
// is busy, no call counts as in progress, and the flag set above is
// honoured by the tool's thread.
bool callInProgress() {
  if (!TwkSupTryLockForBreak()) {
    return false;
  }
  const bool inProgress = TwkCallInProgress() != 0;
  TwkSupUnlockForBreak();
  return inProgress;
}

}  // namespace

void VtClearInterrupt() {
  VtTool &t = Vt();
  t.interruptCount = 0;
  t.interruptFlag = 0;
}

// The first interrupt asks for a soft break, the second for a hard break;
// the third gives up: at once when the tool is only waiting (for input, or
// on a session that is gone), else by the exit flag once the call returns.
void VtInterruptHandler(int) {
  VtTool &t = Vt();
  int before = t.interruptCount.fetch_add(1);
  t.interruptFlag = 1;
  bool waiting = t.waitingForInput.load() != 0;
  if (before < 2) {
    // At a terminal prompt the host breaks the read; a pipe is read on
    // until the count says panic.
    if (waiting || !t.loggedIn) {
      return;
    }
    if (callInProgress() || TwkInUserAction()) {
      static const char soft[] = "\n[Sending soft break]\n";
      static const char hard[] = "\n[Sending hard break]\n";
      // During an execution the break comes back through the call, as its
      // error or its result, so no interrupt is left pending.  Any other
      // call (a display's fetches, a browsing query) answers as if no break
      // had come, so the flag stays for the tool's thread to honour.  Both
      // the flag and the message are settled before the break goes out: a
      // session that answers it at once must not find the flag still set,
      // nor its answer shown before the message.
      if (t.executing.load() != VT_EXEC_NONE) {
        t.interruptFlag = 0;
      }
      if (!t.quiet) {
        writeWithoutWaiting(before == 0 ? soft : hard,
                            before == 0 ? sizeof soft - 1 : sizeof hard - 1);
      } else if (before == 1) {
        --t.interruptCount;
      }
      if (before == 0) {
        TwkSoftBreak();
      } else {
        TwkHardBreak();
      }
      return;
    }
  } else {
    // The current session, not session 1: a busy second session is
    // reported as not responding instead of ending the tool.
    if (waiting || currentSessionGone()) {
      static const char panic[] = "\n[Panic; exiting Vantor]\n";
      writeWithoutWaiting(panic, sizeof panic - 1);
      UtlExit(2, __LINE__, 0);
      return;
    }
    t.exitFlag = 1;
    static const char gone[] = "[ vell not responding to break from vantor]\n";
    std::fwrite(gone, 1, sizeof gone - 1, stderr);
    std::fflush(stderr);
  }
  if (t.waitingForDebugger.load() == 0) {
    --t.interruptCount;
  }
}
