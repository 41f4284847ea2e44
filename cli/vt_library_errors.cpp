// Errors of the client library: taken after every library call, raised to
// the command frame, printed and counted there.
#include <cstdio>
#include <cstring>

#include "twk_err_jump.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

TwkErrorSType gError;  // the tool's error record
bool gHeld = false;

void printText(const char *text) {
  VtWriteUtf8(text);
}

void printObject(TwkErrPrintTextFn print, OopType oop) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(oop));
  print(text);
}

}  // namespace

void VtCheckTwkErr() {
  TwkErrorSType e;
  std::memset(&e, 0, sizeof e);
  if (!TwkErr(&e)) {
    return;
  }
  if (gHeld) {
    return;  // a further error while one is held is dropped
  }
  gError = e;
  gHeld = true;
  throw VtrException(e.number, VT_EXC_LIBRARY);
}

bool VtTakeHeldError(TwkErrorSType *out) {
  if (!gHeld) {
    return false;
  }
  *out = gError;
  gHeld = false;
  return true;
}

void VtResetErrorRecord() {
  gHeld = false;
  std::memset(&gError, 0, sizeof gError);
  TwkErr(nullptr);
}

bool VtIsFatalSessionError(const TwkErrorSType &e) {
  return e.fatal != 0 || (e.category == VT_ERROR_CATEGORY && e.number >= 4000 && e.number <= 4999);
}

void VtHandleError(const TwkErrorSType &e) {
  VtTool &t = Vt();
  if (VtIsFatalSessionError(e)) {
    t.loggedIn = false;
  }
  if (t.buffering) {
    VtFlushInitBuffer(true);
  }
  VtCountError();
  if (t.echo) {
    if (!t.loggedIn) {
      // Without a session the whole report is printed, objects by their
      // references (there is no session to display them).
      TwkErrMsgWriteError(printText, printObject, &e, 1, 1, 1);
    } else {
      char number[16];
      std::snprintf(number, sizeof number, "%d", e.number);
      VtWriteUtf8(std::string(t.checking ? "Error" : "ERROR") + " " + number + " " + e.reason +
                  ", " + e.message + "\n");
    }
  }
  if (VtIsFatalSessionError(e)) {
    t.currentSession = 0;
    t.loggedIn = false;
    VtPrompt();
  }
  VtFlushAll();
}
