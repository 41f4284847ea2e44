// Library start-up state of libtwkrpc that the logins and the settings
// exports share, and the seams that later parts of the library fill.
#ifndef TW_RPC_INIT_H
#define TW_RPC_INIT_H

#include <cstdint>

#include "twk_settings.h"

// Process-wide settings (reset by TwkInit_).
struct TwkProcessSettings {
  TwkTextFn logger;        // defaultLogger after TwkInit_; null: no login line
  int32_t loggerFlush;
  int32_t appIdent;
  int32_t dbInConversion;
  void *dynLib;
  char *cacheName;         // heap copy, null when none
  int32_t fullCompression;  // TwkEnableFullCompression was called
  int32_t freeOopEncoding;
};
TwkProcessSettings &TwkSupSettings();

// The login callback (session id, 1 login / 0 logout, client data).
using TwkLoginCallbackFn = void (*)(int sessionId, int event, void *clientData);
TwkLoginCallbackFn TwkSupLoginCallback();
void *TwkSupLoginCallbackData();
void TwkSupSetLoginCallbackState(TwkLoginCallbackFn fn, void *data);

// Seams.  Each is called when set; none is set until its part exists.
// The interpreter's shut-down hook, run by TwkShutdown_.
using TwkSupVoidFn = void (*)();
void TwkSupSetInterpreterShutdownHook(TwkSupVoidFn fn);
// Declares the client's own actions (the client file actions) in the
// user-action registry; run by TwkInit_ once the registry exists.
void TwkSupSetClientActionsDeclarer(TwkSupVoidFn fn);
// Makes a session's client file map; run by every login before its
// callback.
using TwkSupSessionFn = void (*)(int sessionId);
void TwkSupSetClientFilesSessionInit(TwkSupSessionFn fn);
void TwkSupRunClientFilesSessionInit(int sessionId);
// The single-sign-on step of a passwordless login: answers 1 to go on, 0
// after it recorded the failure.  hostGiven is the session process's host
// as the application's network resource string named it ("" when none).
// The Kerberos handshake (rpc_sso_login.cpp) is the step TwkInit installs;
// without one, a passwordless login goes straight on to request 177.
using TwkSupSsoStepFn = int (*)(int sessionId, const char *hostGiven);
void TwkSupSetSsoLoginStep(TwkSupSsoStepFn fn);
TwkSupSsoStepFn TwkSupSsoLoginStep();

// Marks the library uninitialised (the shut-down's last step).
void TwkSupClearInitialised();

#endif
