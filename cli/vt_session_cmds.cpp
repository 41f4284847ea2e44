// DEBUGVELL, PAUSEFORDEBUG and VANTORPAUSEFORDEBUG.
#include <unistd.h>

#include <string>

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
  if (token <= 0) {
    VtCommandFailed("ERROR, debugToken argument must be > 0\n");
  }
  if (processId == static_cast<int>(getpid())) {
    VtCommandFailed("ERROR, cannot debug this vantor process\n");
  }
  if (!TwkDebugConnectToVell(processId)) {
    VtCommandFailed("ERROR, socket connect to vell failed\n");
  }
  VtMarkLoggedIn(TwkGetSessionId());
  if (VtSessionData *d = VtGetSessionData()) {
    d->debugSession = true;
  }
  VtWrite("successful attach\n");
  if (!TwkDebugStartDebugService(static_cast<uint64_t>(token))) {
    t.currentSession = 0;
    t.loggedIn = false;
    VtPrompt();
    VtCommandFailed("ERROR, TwkDebugStartDebugService  failed\n");
  }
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
