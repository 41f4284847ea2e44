// Errors of the client library: taken after every library call, raised to
// the command frame, printed and counted there.
#include <cstdio>
#include <cstring>

#include "twk_err_jump.h"
#include "twk_settings.h"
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

void VtRestoreHeldError(const TwkErrorSType &e) {
  gError = e;
  gHeld = true;
}

void VtResetErrorRecord() {
  gHeld = false;
  std::memset(&gError, 0, sizeof gError);
  TwkErr(nullptr);
}

bool VtIsFatalSessionError(const TwkErrorSType &e) {
  return e.fatal != 0 || (e.category == VT_ERROR_CATEGORY && e.number >= 4000 && e.number <= 4999);
}

namespace {

bool isSmallInteger(OopType oop, int64_t *value) {
  if ((oop & 7) != 2) {
    return false;
  }
  *value = static_cast<int64_t>(oop) >> 3;
  return true;
}

// The check of a failed command against what was expected of it.  No
// expectation can be pending yet (EXPECTERROR needs object specifications),
// so an error is never accepted: it is counted, and with checking on it
// writes the check message.
bool checkError(std::string *message) {
  *message = Vt().checking ? "ERROR: UNEXPECTED ERROR\n" : "";
  VtCountError();
  return false;
}

void printTwkError(const TwkErrorSType &e, bool full) {
  VtTool &t = Vt();
  if (full) {
    TwkErrMsgWriteError(printText, printObject, &e, 1, 1, 1);
    return;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", e.number);
  VtWriteUtf8(std::string(t.checking ? "Error" : "ERROR") + " " + number + " " + e.reason + ", " +
              e.message + "\n");
}

// Error 3004 asks the tool to end, with the status in its first argument.
[[noreturn]] void exitForError3004(const TwkErrorSType &e) {
  VtTool &t = Vt();
  int64_t status = 1;
  int64_t value = 0;
  if (e.argCount > 0 && isSmallInteger(e.args[0], &value) && value >= 0) {
    status = value == 0 ? (t.errorCount != 0 ? 1 : 0) : value;
  }
  if (status != 0 && t.echo) {
    printTwkError(e, !t.loggedIn);
  }
  VtFlushAll();
  VtLogoutAndExit(status, __LINE__);
}

}  // namespace

void VtHandleError(const TwkErrorSType &error) {
  VtTool &t = Vt();
  const TwkErrorSType e = error;
  const bool fatal = VtIsFatalSessionError(e);
  if (fatal) {
    t.loggedIn = false;
  }
  VtResetErrorRecord();
  if (t.buffering) {
    VtFlushInitBuffer(true);
  }
  bool compileError = false;
  if (e.category == VT_ERROR_CATEGORY) {
    if (e.number >= 1000 && e.number <= 1999) {
      compileError = TwkDllDbInConversion() == 0;
    } else if (e.number == 3004) {
      exitForError3004(e);
    } else if (e.number == 2486 || e.number == 4048 ||
               (e.number == 4046 && std::strstr(e.message, "corrupt") == nullptr)) {
      // Warnings of the session process: shown, and the command then counts
      // as a success.
      VtWrite(std::string(e.message) + "\n");
      VtPrintErrorLine(VT_OOP_TRUE, "");
      VtFlushAll();
      return;
    } else if ((e.number == 6001 || e.number == 6002 || e.number == 6005 || e.number == 6006) &&
               t.echo) {
      VtWrite(e.message);
    }
  }
  std::string check;
  bool accepted = checkError(&check);
  if (t.echo) {
    if (compileError) {
      VtWrite("Tarnwell Smalltalk Compiler Errors:\n");
    } else {
      printTwkError(e, !t.loggedIn);
    }
  }
  if (fatal) {
    t.currentSession = 0;
    t.loggedIn = false;
    VtPrompt();
  } else if (compileError && t.echo) {
    // The source with its errors marked needs a message send to the
    // session process; the compiler's own message stands for it.
    VtWriteUtf8(e.message[0] != '\0' ? std::string("ERROR: ") + e.message + "\n"
                                     : std::string("CompileError details not available\n"));
  }
  if (!accepted) {
    VtForceEcho(1);
    if (!VtInputIsTerminal() && t.checking) {
      check += VtCheckTimeStamp();
    }
    if (!check.empty()) {
      VtWrite(check);
      VtWriteErrorLogLine(check);
    }
  }
  VtFlushAll();
  if (!fatal) {
    VtReleaseHeldOops(e);
  }
}
