// Start-up and shut-down of libtwkrpc: the one-time set-up of the
// process-wide state (session table, call contexts, callbacks, settings, the
// TLS binding, the user-action registry) and its tear-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "err_num.h"
#include "host_error.h"
#include "host_exit.h"
#include "host_process.h"
#include "plx_ssl_state.h"
#include "rpc_call_frame.h"
#include "rpc_cfile.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_net_settings.h"
#include "rpc_session_table.h"
#include "rpc_sso_login.h"
#include "rpc_user_action.h"
#include "ssl_library.h"
#include "twk_init.h"

void rpcLogoutCurrent();

namespace {
void declareClientFileActions() {
  ClientFilesDeclareActions();
}
}  // namespace

namespace {

TwkProcessSettings gSettings = {defaultLogger, 0, 0, 0, nullptr, nullptr, 0, 0};
TwkLoginCallbackFn gLoginCallback = nullptr;
void *gLoginCallbackData = nullptr;
TwkSupVoidFn gInterpreterShutdown = nullptr;
TwkSupVoidFn gClientActionsDeclarer = declareClientFileActions;
TwkSupSessionFn gClientFilesSessionInit = ClientFilesInitSession;
TwkSupSsoStepFn gSsoStep = rpcDoSsoHandshake;

// Closes the call-trace file (never standard output) and clears the trace.
void closeCallTrace() {
  TwkSupCloseCallTraceFile();
  TwkSupSetCallTraceCallback(nullptr);
}

}  // namespace

TwkProcessSettings &TwkSupSettings() {
  return gSettings;
}

TwkLoginCallbackFn TwkSupLoginCallback() {
  return gLoginCallback;
}

void *TwkSupLoginCallbackData() {
  return gLoginCallbackData;
}

void TwkSupSetLoginCallbackState(TwkLoginCallbackFn fn, void *data) {
  gLoginCallback = fn;
  gLoginCallbackData = data;
}

void TwkSupSetInterpreterShutdownHook(TwkSupVoidFn fn) {
  gInterpreterShutdown = fn;
}

void TwkSupSetClientActionsDeclarer(TwkSupVoidFn fn) {
  gClientActionsDeclarer = fn;
}

void TwkSupSetClientFilesSessionInit(TwkSupSessionFn fn) {
  gClientFilesSessionInit = fn;
}

void TwkSupRunClientFilesSessionInit(int sessionId) {
  if (gClientFilesSessionInit != nullptr) gClientFilesSessionInit(sessionId);
}

void TwkSupSetSsoLoginStep(TwkSupSsoStepFn fn) {
  gSsoStep = fn;
}

TwkSupSsoStepFn TwkSupSsoLoginStep() {
  return gSsoStep;
}

extern "C" {

TWK_EXPORT int TwkInit_(int, int, char *, char *, size_t) {
  if (TwkSupInitialised()) return 0;
  // The table back to its 4 static slots, the base context current with no
  // session (flags 0x1 and 0x2), the call trace off.
  TwkSupInitCallState();
  TwkSupContext()->flags = TWK_CTX_CATCH_CHANGED | TWK_CTX_NO_SESSION;
  TwkSupClearInitialised();  // set again only once every step succeeded
  gLoginCallback = nullptr;
  gLoginCallbackData = nullptr;
  closeCallTrace();
  HostInit();
  gSettings.logger = defaultLogger;
  gSettings.loggerFlush = 0;
  if (!SslStateInit()) return -3;
  HostError err;
  HostErrorClear(&err);
  if (!WinSocketStartup(&err)) {
    printf("WinSocketStartup failed %s\n", HostErrorText(&err));
    fprintf(stderr, "WinSocketStartup failed %s\n", HostErrorText(&err));
    return -3;
  }
  TwkActInit();
  TwkSupSetLogoutHook(rpcLogoutCurrent);
  gSettings.appIdent = 0;
  TwkSupSetCurrentSession(0);
  gSettings.dbInConversion = 0;
  TwkSupClearError();
  if (gClientActionsDeclarer != nullptr) gClientActionsDeclarer();
  TwkSupMarkInitialised();
  TwkSupResetNetSettings();
  return 0;
}

TWK_EXPORT int TwkInit(void) {
  return TwkInit_(0, 0, nullptr, nullptr, 0) == 0 ? 1 : 0;
}

TWK_EXPORT void TwkShutdown_(int logoutFlag) {
  if (!TwkSupInitialised()) return;
  closeCallTrace();
  TwkCallContext *ctx = TwkSupContext();
  if (ctx->actionOop != OOP_NIL) {
    ctx->flags &= ~TWK_CTX_ERROR_PENDING;
    TwkSupFillError(TWK_ERR_ILLEGAL_IN_ACTION, nullptr);
    TwkErrorSType *err = &TwkSupCurrentSlot()->error;
    err->args[0] = ctx->actionOop;
    err->argCount = 1;
    TwkSupJumpToErrJump();
    // Also without an error jump the shut-down stops here: going on would
    // log out the session whose reply the call below the action still reads.
    return;
  }
  if (gInterpreterShutdown != nullptr) gInterpreterShutdown();
  TwkSupLogoutAll(logoutFlag);
  TwkSupFreeCatchBuffers(TwkSupContext());
  HostShutdown();
  TwkSupClearInitialised();
}

TWK_EXPORT void TwkShutdown(void) {
  TwkShutdown_(1);
}

TWK_EXPORT void TwkUnload(void) {
  UtlRunExitHandlers();
}

TWK_EXPORT void TwkInitAppName(const char *) {}

TWK_EXPORT void TwkInitAppName_(const char *, int) {}

TWK_EXPORT void TwkVerbose(int) {}

}  // extern "C"
