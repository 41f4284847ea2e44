// LOGIN with a certificate, private key and CA certificate: the launcher
// checks the certificate and starts the session process; no password moves.
#include <cstdio>
#include <cstring>

#include "host_time.h"
#include "twk_err_jump.h"
#include "twk_session.h"
#include "twk_x509_login.h"
#include "vt_library.h"
#include "vt_session_data.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

const char *orNull(const std::string &text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

void VtX509LoginLibraryCalls() {
  VtTool &t = Vt();
  const VtLoginSettings &s = t.login;
  TwkX509LoginArg arg;
  arg.nexilHostOrIp = s.nexilHost.c_str();
  arg.nexilNameOrPort = s.nexilPortOrName.c_str();
  arg.privateKey = s.key.c_str();
  arg.certificate = s.cert.c_str();
  arg.caCertificate = s.caCert.c_str();
  arg.extraVellArgs = orNull(s.extraArgs);
  arg.dirArg = orNull(s.directory);
  arg.logArg = orNull(s.logFile);
  arg.loginFlags = t.quietOptionGiven ? 48 : 32;
  VtPrepareLogin();
  bool retried = false;
  for (int attempt = 1;; ++attempt) {
    VtResetErrorRecord();
    t.loggedIn = false;
    int ok = TwkX509Login(&arg);
    TwkErrorSType e;
    std::memset(&e, 0, sizeof e);
    bool failed = TwkErr(&e) != 0;
    if (!ok) {
      // As with a password login, only "logins suspended" is tried again.
      if (VtLoginRetryAfter(e, attempt, retried)) continue;
      VtHandleError(e);
      VtRaiseCommandError();
    }
    VtMarkLoggedIn(TwkGetSessionId());
    if (failed) {
      VtWrite("ERROR during login:\n");
      VtHandleError(e);
      VtRaiseCommandError();
    }
    VtInitSessionData(false);
    VtReleaseAllSavedStacks(false);
    if (!t.quiet) {
      VtWrite("successful login\n");
    }
    VtApplySessionSettings(false);
    return;
  }
}
