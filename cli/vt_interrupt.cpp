// Keyboard interrupts: called on the host's interrupt thread.  It touches
// only the atomics of the state and, without waiting, the output lock.
#include <cstdio>

#include "host_exit.h"
#include "vt_state.h"
#include "vt_tool.h"

void VtClearInterrupt() {
  VtTool &t = Vt();
  t.interruptCount = 0;
  t.interruptFlag = 0;
}

void VtInterruptHandler(int) {
  VtTool &t = Vt();
  int before = t.interruptCount.fetch_add(1);
  t.interruptFlag = 1;
  if (before < 2) {
    // At a prompt the host breaks the read; without a session (this tool
    // cannot log in yet) there is no break to send.
    return;
  }
  // A third interrupt with no session to wait for: give up.
  static const char text[] = "\n[Panic; exiting Vantor]\n";
  if (t.outputLock.try_lock()) {
    VtLogWrite(text, sizeof text - 1, true, true, false, true);
    t.outputLock.unlock();
  } else {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  UtlExit(2, __LINE__, 0);
}
