// What follows a login that the session commands own: the read-only line
// of a solo login, and the relogin action the library calls after it
// logged in again on its own, with the set-up of the new session that the
// action leaves to the tool's next command.
#include <cstdio>

#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_object.h"
#include "twk_settings.h"
#include "twk_user_action.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// The library's new session knows none of the references the tool held
// for the old one: the pending releases, the named values (DEFINE's too)
// and the saved stacks are dropped unsent, here, since that needs no
// request.  The new session's holders are made by the tool's next command:
// the action runs inside a library call, where the set-up's own calls would
// nest.
OopType reloginCallback() {
  VtTool &t = Vt();
  VtForgetReleases(t.currentSession);
  VtForgetDefinitions();
  VtForgetLastValues();
  VtClearBrowsingContext();
  VtMakeBuiltInDefinitions();
  VtResetSessionData(t.currentSession);
  VtMarkThreadsStale();
  std::fflush(stderr);
  return OOP_NIL;
}

}  // namespace

void VtDeclareReloginAction() {
  // Flag 2: not declared to the session process at login; it is only
  // called by the library.
  TwkDeclareAction("_vantorReloginCallback", reinterpret_cast<TwkUserActionFn>(reloginCallback), 0,
                   2, 1);
  TwkErr(nullptr);
}

void VtFinishRelogin() {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr || !d->setUpPending) {
    return;
  }
  d->setUpPending = false;
  try {
    VtInitSessionData(false);
  } catch (const VtrException &e) {
    if (e.kind != VT_EXC_LIBRARY) {
      throw;
    }
    // Shown and counted; the command that follows still runs, so that a
    // text block after it is never read as commands.
    TwkErrorSType error;
    if (VtTakeHeldError(&error)) {
      VtHandleError(error);
    }
  }
}

// A solo login reads a repository that no server writes: the tool names
// the file it reads.
void VtShowReadOnlyRepository() {
  VtTool &t = Vt();
  if (!t.login.solo || !TwkIsRemote() || t.quietOptionGiven) {
    return;
  }
  OopType name = TwkExecuteStr("(SystemRepository fileNames at: 1)", OOP_NIL);
  VtCheckTwkErr();
  std::string text;
  char piece[4096];
  for (int64_t at = 1;; at += sizeof piece - 1) {
    int64_t got = TwkFetchChars_(name, at, piece, sizeof piece);
    VtCheckTwkErr();
    text.append(piece, static_cast<size_t>(got));
    if (got < static_cast<int64_t>(sizeof piece - 1)) {
      break;
    }
  }
  VtQueueRelease(name);
  VtWrite("[Info]: Read-Only Repository: " + text + "\n");
}
