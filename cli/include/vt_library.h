// The interpreter's use of the client library: its error record and the
// session it works on.
#ifndef TW_VT_LIBRARY_H
#define TW_VT_LIBRARY_H

#include <string>

#include "twk_error.h"

constexpr OopType VT_ERROR_CATEGORY = 231169;

// Takes the library's error, if any, into the tool's record and raises it
// to the command frame (VtrException of kind 0).
void VtCheckTwkErr();
// Raises an error taken from the library earlier as VtCheckTwkErr would.
[[noreturn]] void VtRaiseLibraryError(const TwkErrorSType &e);
// Memory that ran out in the tool's own code, raised as the library raises
// it: error 2208, printed and counted as any library error.
[[noreturn]] void VtRaiseNoMemory();
// The record of that error.
TwkErrorSType VtNoMemoryError();
// The error raised by VtCheckTwkErr, handed over once.
bool VtTakeHeldError(TwkErrorSType *out);
// Forgets the tool's error and the library's.
void VtResetErrorRecord();
// The session id becomes current and marked in use, with a fresh session
// record (made by DEBUGVELL when attach); the prompt shows it.
void VtMarkLoggedIn(int id, bool attach = false);
// After a failed login attempt (0-based): true when it is to be tried again
// (error 4053, no interrupt, fewer than 20 tries), after the message (once,
// with *retried set) and a second's pause.
bool VtLoginRetryAfter(const TwkErrorSType &e, int attempt, bool &retried);
// LOGIN when a certificate path is set, its settings found complete.
void VtX509LoginLibraryCalls();
// What both kinds of LOGIN do before their first attempt: the named values
// and the compile environment of the session that was current are dropped
// (LastResult given up to it), the pending releases flushed and stale
// sessions looked for.
void VtPrepareLogin();
bool VtIsFatalSessionError(const TwkErrorSType &e);
// Prints and counts a library error ("ERROR <number> <reason>, <message>").
void VtHandleError(const TwkErrorSType &e);

// The release queue of the current session (vt_releases.cpp): a real
// object reference is queued; the 101st flushes the first 100 with
// TwkReleaseOops.  A failed release prints its number and message as an
// error line.  A logged-out session's queue is dropped unsent.
void VtQueueRelease(OopType oop);
void VtFlushReleases();
void VtReleaseHeldOops(const TwkErrorSType &e);
void VtForgetReleases(int session);
// Puts back an error taken with VtTakeHeldError (a flush between the two
// must not lose it).
void VtRestoreHeldError(const TwkErrorSType &e);

// The library's start-up for vantorMain: TwkInit_, the shut-down hook, the
// logger and the cache name.  Answers false with the reason when TwkInit_
// failed.
bool VtLibraryStartup(bool quiet, const char *cacheName, std::string *reason);

// The relogin action, declared once after TwkInit_ (vt_login_after.cpp).
void VtDeclareReloginAction();
// After a solo login, unless quiet: the repository file it reads.
void VtShowReadOnlyRepository();

// LOGIN's library calls, once its settings are complete.
void VtLoginLibraryCalls();

// RUN and its family's execution, LOGOUT, and the logout of every session
// when the tool ends.
void VtRunCommand(int code);
void VtLogoutCommand();
// The current session logged out (TwkLogout_ with flags: 1 waits for the
// session process's answer, 0 does not); localOnly: the tool forgets the
// session without a library call (the library has let go of it already).
void VtLogoutSession(int flags, bool localOnly = false);
// Ends an attachment made by DEBUGVELL: its breaks deleted, its holders
// given up, "Logging out" and the session logged out without waiting.
void VtDetachLogout();
// An error of the library as the error line shows it ("ERROR n reason,
// message"), in full when no session is logged in.
void VtPrintTwkError(const TwkErrorSType &e);
void VtLogoutAllSessions();

#endif
