// The check for sessions whose session process has gone, made before every
// login, and POLLFORSIGNAL, which waits for a signal from the current
// session process.
#include <cstdio>

#include "host_time.h"
#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_session.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Makes id current and asks whether its session process is still there.
// A session whose connection is lost is released by the library.
bool isStale(int id) {
  TwkErr(nullptr);
  if (!TwkSetSessionId_(id)) {
    TwkErr(nullptr);
    return true;
  }
  if (!TwkCallInProgress()) {
    TwkPollForSignal_(0);
  }
  return TwkErr(nullptr) != 0;
}

void writeStale(const char *form, int id) {
  char text[96];
  std::snprintf(text, sizeof text, form, id);
  VtWrite(text);
}

}  // namespace

void VtCheckStaleSessions() {
  VtTool &t = Vt();
  const int current = t.currentSession;
  bool currentStale = false;
  for (int id = 1; id <= t.highestSessionId; ++id) {
    if (t.sessionIdsInUse[id] == 0) {
      continue;
    }
    if (isStale(id)) {
      t.sessionIdsInUse[id] = 0;
      VtForgetReleases(id);
      writeStale("vantorm: in login, found vantor session %d stale\n", id);
      currentStale = currentStale || id == current;
    }
  }
  if (current == 0) {
    // Nothing was current (the first login, or after a LOGOUT): nothing
    // more is reported, and the library is left without a current session.
    TwkSetSessionId_(0);
    TwkErr(nullptr);
    return;
  }
  if (!currentStale) {
    currentStale = isStale(current);
  }
  if (currentStale) {
    t.sessionIdsInUse[current] = 0;
    t.currentSession = 0;
    t.loggedIn = false;
    TwkSetSessionId_(0);
    TwkErr(nullptr);
    writeStale("vantorm: in login, found current vantor session %d stale\n", current);
    VtPrintErrorLine(OOP_ILLEGAL, "");
    VtPrompt();
  }
}

// Waits until the session process sends a signal (or an error arrives),
// which ends the command as an error, or until a keyboard interrupt.
void VtPollForSignalCommand() {
  VtTool &t = Vt();
  VtWrite("Waiting for OOB data from vell, ctl-C to interrupt\n");
  VtFlushAll();
  while (t.interruptFlag.load() == 0) {
    if (TwkPollForSignal()) {
      VtCheckTwkErr();
      // A signal ends the command as a failure, counted like any other.
      VtPrintErrorLine(OOP_ILLEGAL, "");
      VtRaiseCommandError();
    }
    HostMilliSleep(10);
  }
  VtClearInterrupt();
}
