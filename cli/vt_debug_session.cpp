// Sessions made by DEBUGVELL: the commands they refuse and the three only
// they run (DETACH, RESUME, KILL), and the logout that ends an attachment.
#include <cstdio>
#include <string>

#include "err_num.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_object.h"
#include "twk_session.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_library.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// What an attached session must not run: logins, waits for a debugger,
// expectations and the like, which would act on the process being debugged.
bool refusedInDebugSession(int code) {
  static const int kRefused[] = {8,  10, 22, 23, 24, 25, 26, 30, 34, 35,  36,  49,  50,  52,  56,
                                 64, 66, 68, 69, 73, 74, 83, 86, 93, 102, 107, 108, 112, 113, 116};
  for (int c : kRefused) {
    if (c == code) return true;
  }
  return false;
}

bool inDebugSession() {
  const VtSessionData *d = VtGetSessionData();
  return d != nullptr && d->debugSession;
}

// The session process signals itself: the attached session ends with it.
constexpr const char *kKillSource =
    "TwHostProcess new commandLine: '/bin/kill -TERM ', System vellProcessId asString; "
    "stdinPath: '/dev/null'; stdoutPath: '/dev/zero'; stderrPath: '/dev/zero'; execute ";

// The session is gone (or going): the tool forgets it without asking the
// session process anything more.  The library has already let go of a
// session that ended with a fatal error; one that is still there is logged
// out without waiting for an answer.
void logoutLocally(int session) {
  VtLogoutSession(0, TwkGetSessionId() != session);
}

void killSession() {
  VtTool &t = Vt();
  const int session = t.currentSession;
  VtSetSessionState(VT_CMD_KILL);
  VtWrite("Killing vell\n");
  VtFlushAll();
  VtResetErrorRecord();
  {
    VtExecutionScope executing;
    TwkExecuteStrDbg(kKillSource, OOP_NIL, 1);
  }
  TwkErrorSType e;
  const bool failed = TwkErr(&e) != 0;
  if (!failed || e.category != VT_ERROR_CATEGORY || e.number != TWK_ERR_SIGTERM) {
    char text[80];
    std::snprintf(text, sizeof text, "Warning, expected error %d from kill -TERM, got:\n",
                  static_cast<int>(TWK_ERR_SIGTERM));
    VtWrite(text);
    if (failed) VtPrintTwkError(e);
  }
  // Given up while the session can still take them: the logout below drops
  // whatever is still queued.
  if (failed && !e.fatal) {
    VtReleaseHeldOops(e);
    VtFlushReleases();
  }
  logoutLocally(session);
}

}  // namespace

// A refused command's own text goes with it: left on the line, its
// arguments would run as commands of their own ("SPAWN EXIT" would end the
// tool).
bool VtRefusedForSession(int code, const std::string &word) {
  const char *refusal = nullptr;
  if (inDebugSession()) {
    if (refusedInDebugSession(code) || code == VT_CMD_NBRUN) {
      refusal = "  is not allowed in session created by DEBUGVELL\n";
    }
  } else if (code == VT_CMD_DETACH || code == VT_CMD_KILL || code == VT_CMD_RESUME) {
    refusal = "  is only allowed in a session created by DEBUGVELL\n";
  }
  if (refusal == nullptr) return false;
  if (code == VT_CMD_NBRUN) {
    VtSkipTextBlock(code, '%');
  } else {
    VtTakeCommandText(code);
  }
  VtWrite(word + refusal);
  return true;
}

void VtDetachLogout() {
  VtSend(VT_CLS_METHOD, "_deleteAllBreaks");
  VtSessionData *d = VtGetSessionData();
  if (d != nullptr) {
    if (d->debugSession) {
      OopType holders[2];
      int count = 0;
      for (OopType h : {d->rootHolder, d->stackHolder}) {
        if (h != OOP_NIL) holders[count++] = h;
      }
      if (count > 0) {
        TwkReleaseOops(holders, count);
        VtCheckTwkErr();
      }
    }
    d->rootHolder = OOP_NIL;
    d->stackHolder = OOP_NIL;
  }
  VtWrite("Logging out\n");
  VtLogoutSession(0);
}

bool VtDebugSessionCommand(int code) {
  switch (code) {
    case VT_CMD_DETACH:
    case VT_CMD_RESUME:
      VtSetSessionState(code);
      VtDetachLogout();
      return true;
    case VT_CMD_KILL:
      killSession();
      return true;
    default:
      return false;
  }
}
