// Failed commands: the error line, counting, making output visible again,
// and the exceptions that unwind to the command frame.
#include "vt_exception.h"
#include "vt_expect.h"
#include "vt_state.h"
#include "vt_tool.h"

// kind is 0 for a warning, 1 for an error and 2 for a forced echo. When a script is on the stack
// and echo is off, any nonzero kind turns echo on and marks every output level.
void VtForceEcho(int kind) {
  VtTool &t = Vt();
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  if (kind != 0 && VtScriptOnStack() && !t.echo) {
    t.echo = true;
    t.nearLineDue = true;
    for (int i = 0; i <= t.outTop; ++i) {
      t.out[i].alsoLower = 1;
    }
    return;
  }
  // Otherwise, only terminal input with a matching pause setting, or kind 2, marks the output
  // levels that were not yet marked.
  bool wanted = kind == 2 || (kind == 1 && t.pauseOnError) || (kind == 0 && t.pauseOnWarning);
  if (t.stdinIsTty && wanted) {
    for (int i = 0; i <= t.outTop; ++i) {
      if (t.out[i].alsoLower == 0) {
        t.out[i].alsoLower = 1;
        t.nearLineDue = true;
      }
    }
  }
}

void VtCountError() {
  VtTool &t = Vt();
  ++t.errorsInRun;
  ++t.errorCount;
  VtForceEcho(1);
  // Both the per-run count and the total count go up before the IFERR handling runs.
  VtIfErrAfterCountedError();
}

// Returns 1 when the result is accepted and 0 when it is rejected. A rejected result is counted,
// written, logged when there is check text, and may pause.
int VtPrintErrorLine(OopType result, const std::string &text) {
  VtTool &t = Vt();
  std::string check;
  bool warningEcho = false;
  if (VtCheckResult(result, &check, &warningEcho)) {
    if (warningEcho) {
      VtForceEcho(0);
    }
    // A matched bug expectation says so; any other accepted result shows
    // the text alone.
    VtWrite(text + check);
    return 1;
  }
  VtCountError();
  VtForceEcho(1);
  VtWrite(text);
  if (!VtInputIsTerminal() && t.checking) {
    check += VtCheckTimeStamp();
  }
  if (!check.empty()) {
    VtWrite(check);
    VtWriteErrorLogLine(check);
  }
  if (t.pauseOnError) {
    VtPause("unexpected result", true);
  }
  return 0;
}

void VtRaiseCommandError() {
  Vt().executing = VT_EXEC_NONE;
  throw VtrException(0, VT_EXC_COMMAND);
}

void VtRaiseInterrupt() {
  VtTool &t = Vt();
  t.waitingForInput = 0;
  t.executing = VT_EXEC_NONE;
  t.rawLine.clear();
  t.linePos = 0;
  VtIfErrDisarm();
  VtResetExpectations();
  if (t.initFilesRunning) {
    VtEndInitFiles(true);
  }
  VtForceEcho(2);
  throw VtrException(0, VT_EXC_INTERRUPT);
}

void VtCommandFailed(const std::string &message) {
  std::string text = message;
  if (text.empty() || text.back() != '\n') {
    text += '\n';
  }
  // Always ends by throwing a command exception, so callers never continue past this call.
  VtPrintErrorLine(OOP_ILLEGAL, text);
  VtRaiseCommandError();
}
