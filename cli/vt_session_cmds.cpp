// DEBUGVELL, PAUSEFORDEBUG, VANTORPAUSEFORDEBUG, VANTORWAITFORDEBUG and
// LOADUA.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_time.h"
#include "rpc_session_table.h"
#include "twk_user_action.h"

#include "twk_session.h"
#include "twk_settings.h"
#include "twk_x509_login.h"
#include "vt_library.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// A 64-bit number that must be there, its first character a sign or digit.
int64_t nextInt64Arg() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  if (i >= s.size() || std::string("+-0123456789").find(s[i]) == std::string::npos) {
    VtCommandFailed("Expected a numeric argument.\n");
  }
  VtNextToken(true);
  return VtParseInteger(t.token.text);
}

}  // namespace

void VtDebugVellCommand() {
  VtTool &t = Vt();
  int processId = VtNextInt32Arg();
  if (processId < 1) {
    VtCommandFailed("ERROR, processId argument must be > 0\n");
  }
  int64_t token = nextInt64Arg();
  VtWipe(&t.token.text);
  if (token <= 0) {
    VtCommandFailed("ERROR, debugToken argument must be > 0\n");
  }
  if (processId == static_cast<int>(getpid())) {
    VtCommandFailed("ERROR, cannot debug this vantor process\n");
  }
  if (!TwkDebugConnectToVell(processId)) {
    VtCommandFailed("ERROR, socket connect to vell failed\n");
  }
  VtMarkLoggedIn(TwkGetSessionId(), true);
  VtWrite("successful attach\n");
  if (!TwkDebugStartDebugService(static_cast<uint64_t>(token))) {
    // The library gave the session up.
    t.currentSession = 0;
    t.loggedIn = false;
    VtPrompt();
    VtCheckTwkErr();
    VtCommandFailed("ERROR, TwkDebugStartDebugService  failed\n");
  }
  VtCheckTwkErr();
  // The debugged process keeps its own session state: the tool only makes
  // the holders for its named values and the stacks it saves, and starts
  // with no saved stack.
  VtInitSessionData(true);
  VtReleaseAllSavedStacks(false);
}

void VtPauseForDebugCommand() {
  VtTool &t = Vt();
  VtFlushAll();
  int value = 0;
  if (VtNextOptionalInt(&value) && value >= 0) {
    t.haltOnError = value;
    t.haltOnErrorGiven = true;
    if (t.loggedIn) {
      TwkSetHaltOnError(value);
    }
  }
}

void VtVantorPauseForDebugCommand() {
  VtTool &t = Vt();
  VtFlushAll();
  int value = 0;
  if (VtNextOptionalInt(&value) && value >= 0) {
    t.pauseForDebug = value;
    t.pauseForDebugGiven = true;
  }
}

// Waits until a keyboard interrupt on a terminal ends the wait.  A debugger
// attaching cannot end it here: nothing in this tool learns of one.
void VtVantorWaitForDebugCommand() {
  VtTool &t = Vt();
  uint64_t now = HostFtimeMicrosecs();
  char stamp[128] = {0};
  HostTimeStampMsStr(static_cast<int64_t>(now / 1000000), static_cast<int>((now / 1000) % 1000),
                     stamp, sizeof stamp);
  char text[160];
  std::snprintf(text, sizeof text,
                " Waiting for debugger to attach, vantor process %d vell process %d\n",
                static_cast<int>(getpid()), t.loggedIn ? TwkSupCurrentVellProcessId() : 0);
  VtWrite(std::string(stamp) + text);
  VtFlushAll();
  t.waitingForDebugger = 1;
  while (!(t.stdinIsTty && t.interruptCount.load() != 0)) {
    HostMilliSleep(1000);
  }
  t.waitingForDebugger = 0;
  VtWrite(t.interruptCount.load() != 0 ? "WaitForDebug was canceled by ctl-C\n"
                                       : "WaitForDebug was canceled by debugger\n");
  VtClearInterrupt();
}

void VtLoadUaCommand() {
  VtTool &t = Vt();
  VtNextToken(true);
  std::string name = t.token.text;
  char message[2048] = {0};
  if (TwkLoadUserActionLibrary(name.c_str(), 1, nullptr, message, sizeof message)) {
    VtWrite("loaded: " + name + "\n");
    return;
  }
  VtCommandFailed(message);
}
