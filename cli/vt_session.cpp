// The interpreter's session road: library start-up, LOGIN's library calls,
// RUN and its family, LOGOUT, and logging every session out at the end.
#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "host_time.h"
#include "rpc_init.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// The library's login lines and other messages reach the outputs as the
// tool's own text.
void logger(const char *text) {
  size_t n = std::strlen(text);
  if (n == 0) {
    return;
  }
  VtLogWriteLocked(text, n, true, true, true, false);
}

// Run by TwkShutdown_: the tool's secrets do not outlive the library.
void shutdownHook() {
  VtLoginSettings &s = Vt().login;
  std::fill(s.password.begin(), s.password.end(), '\0');
  std::fill(s.hostPassword.begin(), s.hostPassword.end(), '\0');
  s.password.clear();
  s.hostPassword.clear();
  s.passwordSet = false;
  s.hostPasswordSet = false;
}

void markSession(int id) {
  VtTool &t = Vt();
  if (id > 0 && id < static_cast<int>(sizeof t.sessionIdsInUse)) {
    t.sessionIdsInUse[id] = 1;
    if (id > t.highestSessionId) {
      t.highestSessionId = id;
    }
  }
}

void unmarkSession(int id) {
  VtTool &t = Vt();
  if (id > 0 && id < static_cast<int>(sizeof t.sessionIdsInUse)) {
    t.sessionIdsInUse[id] = 0;
  }
}

void afterLogin(bool quiet) {
  VtTool &t = Vt();
  VtMarkLoggedIn(TwkGetSessionId());
  VtInitSessionData(false);
  VtReleaseAllSavedStacks(false);
  if (!quiet) {
    VtWrite(t.login.solo ? "successful Solo login\n" : "successful login\n");
    VtShowReadOnlyRepository();
  }
}

}  // namespace

// Only "logins suspended" is worth another try, once a second, at most 20
// times and never after an interrupt; the message is written once.
bool VtLoginRetryAfter(const TwkErrorSType &e, int attempt, bool &retried) {
  VtTool &t = Vt();
  if (e.number != TWK_ERR_LOGINS_DISABLED || t.interruptCount.load() != 0 || attempt >= 20) {
    return false;
  }
  if (!retried) {
    char text[160];
    std::snprintf(text, sizeof text, "login failed due to error %d(%s), retrying for %d seconds\n",
                  static_cast<int>(TWK_ERR_LOGINS_DISABLED), "logins suspended", 20);
    VtWrite(text);
    retried = true;
  }
  HostMilliSleep(1000);
  return true;
}

void VtMarkLoggedIn(int id, bool attach) {
  VtTool &t = Vt();
  t.currentSession = id;
  markSession(id);
  t.loggedIn = true;
  VtCreateSessionData(id, attach || VtLoginMakesDebugSession());
  VtPrompt();
}

namespace {

unsigned loginFlags() {
  const VtTool &t = Vt();
  const VtLoginSettings &s = t.login;
  unsigned flags = TWK_CLIENT_DOES_SESSION_INIT;
  if (s.solo) {
    flags |= TWK_LOGIN_SOLO;
  }
  if (t.quietOptionGiven) {
    flags |= TWK_LOGIN_QUIET;
  }
  if (s.oneTime) {
    flags |= TWK_ONETIME_PASSWORD;
  } else if (s.jwt) {
    flags |= TWK_JWT_PASSWORD;
  }
  if (s.filePassword) {
    flags |= TWK_LOGIN_PW_FILE;
  }
  if (s.envPassword) {
    flags |= TWK_LOGIN_PW_ENVVAR;
  }
  return flags;
}

}  // namespace

bool VtLibraryStartup(bool quiet, const char *cacheName, std::string *reason) {
  char unused[128] = {0};
  if (TwkInit_(quiet ? 1 : 0, 2, unused, unused, sizeof unused) != 0) {
    TwkErrorSType e;
    std::memset(&e, 0, sizeof e);
    if (TwkErr(&e) && e.message[0] != '\0') {
      *reason = e.message;
    } else {
      *reason = "Errors in loading libraries";
    }
    return false;
  }
  TwkSupSetInterpreterShutdownHook(shutdownHook);
  VtDeclareReloginAction();
  TwkSetCacheName_(cacheName);
  TwkSetLogger(logger);
  return true;
}

// The new session starts with no class, method, last result or text of
// its own: the references still held name objects of the session that was
// current, meaningless (or another object) in the new one.
void VtPrepareLogin() {
  VtTool &t = Vt();
  VtQueueRelease(VtLastResult());
  VtClearBrowsingContext();
  t.compileEnv = 0;
  VtResetErrorRecord();
  VtFlushReleases();
  VtCheckStaleSessions();
}

// LOGIN after its settings were found complete.
void VtLoginLibraryCalls() {
  VtTool &t = Vt();
  const VtLoginSettings &s = t.login;
  char message[2048] = {0};
  const char *nexil = s.nexilPortOrName.empty() ? nullptr : s.nexilPortOrName.c_str();
  if (!TwkSetNetEx__(s.solo ? "" : s.serverName.c_str(), s.hostUserName.c_str(),
                     s.hostPassword.c_str(), s.netId.c_str(), 0, message, sizeof message, nexil)) {
    VtWrite(message);
    VtCommandFailed("ERROR: login failed\n");
  }
  VtPrepareLogin();
  bool retried = false;
  for (int attempt = 1;; ++attempt) {
    VtResetErrorRecord();
    t.loggedIn = false;
    int readOnly = 0;
    TwkLoginEx_(s.userName.c_str(), s.password.c_str(), loginFlags(),
                t.haltOnErrorGiven ? t.haltOnError : -1, &readOnly);
    TwkErrorSType e;
    std::memset(&e, 0, sizeof e);
    bool failed = TwkErr(&e) != 0;
    bool haveSession = TwkGetSessionId() > 0;
    if (failed && !haveSession) {
      if (VtLoginRetryAfter(e, attempt, retried)) continue;
      VtHandleError(e);
      VtRaiseCommandError();
    }
    afterLogin(t.quiet || failed);
    if (failed) {
      // Logged in with a warning: the session stays, the warning is shown.
      VtHandleError(e);
      VtRaiseCommandError();
    }
    // The login asked to do the session's initialisation itself.
    VtApplySessionSettings(false);
    return;
  }
}

void VtLogoutCommand() {
  VtSessionData *d = VtGetSessionData();
  if (d != nullptr && d->debugSession) {
    VtSetSessionState(Vt().currentCode);
    VtDetachLogout();
    return;
  }
  VtLogoutSession(1);
}

void VtLogoutSession(int flags, bool localOnly) {
  VtTool &t = Vt();
  VtResetErrorRecord();
  t.loggedIn = false;
  if (t.currentSession != 0) {
    unmarkSession(t.currentSession);
    VtForgetReleases(t.currentSession);
    VtDropSessionData(t.currentSession);
    VtForgetLastValues();
    VtClearBrowsingContext();
    t.currentSession = 0;
    if (!localOnly) TwkLogout_(flags);
  }
  VtPrompt();
  VtCheckTwkErr();
}

void VtLogoutAllSessions() {
  VtTool &t = Vt();
  int max = TwkGetMaxSessionId();
  for (int id = 1; id <= max; ++id) {
    VtResetErrorRecord();
    if (!TwkSessionInUse(id)) {
      continue;
    }
    TwkSetSessionId(id);
    if (TwkErr(nullptr)) {
      continue;
    }
    if (!t.quiet && t.echo) {
      VtWrite("Logging out session " + std::to_string(id) + ".\n");
    }
    TwkLogout();
    TwkErr(nullptr);
  }
  t.loggedIn = false;
  t.currentSession = 0;
}

// TWKTRACE: the library's call trace into a file ('' closes it, or traces
// to standard output when none is open).  A failure is reported; the
// command still ends as a success.
void VtTwkTraceCommand() {
  VtTool &t = Vt();
  VtNextToken(true);
  std::string name = t.token.text;
  if (TwkDbgEstablishToFile(name.empty() ? nullptr : name.c_str()) == 0) {
    TwkErr(nullptr);
    VtWrite("TwkDbgEstablishToFile failed for: " + name);
    VtPrintErrorLine(OOP_ILLEGAL, "\n");
  }
}
