// Errors of the client library: taken after every library call, raised to
// the command frame, printed and counted there.
#include <cstdio>
#include <cstring>

#include "err_msg.h"
#include "err_num.h"
#include "host_fatal.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_settings.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_expect.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_stack.h"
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

void VtRaiseLibraryError(const TwkErrorSType &e) {
  gError = e;
  gHeld = true;
  throw VtrException(e.number, VT_EXC_LIBRARY);
}

TwkErrorSType VtNoMemoryError() {
  TwkErrorSType e;
  TwkErrorRecordFillClient(&e, TWK_ERR_NO_MEMORY, nullptr);
  return e;
}

void VtRaiseNoMemory() {
  VtRaiseLibraryError(VtNoMemoryError());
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

// The whole record when asked for (not logged in) or while both OOPS and
// ALLOOPS are displayed; one line otherwise.
void printTwkError(const TwkErrorSType &e, bool full) {
  VtTool &t = Vt();
  const VtDisplaySettings &s = VtDisplay();
  if (full || (s.oops && s.classOops)) {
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

namespace {

bool isCompileCommand(int code) {
  // CLASSMETHOD:, METHOD:, TRCLASSMETHOD:, TRMETHOD:
  return code == VT_CMD_CLASSMETHOD || code == VT_CMD_METHOD || code == VT_CMD_TRCLASSMETHOD ||
         code == VT_CMD_TRMETHOD;
}

// What a compile error carries beyond its message: the class the method
// was compiled for, and the source with its errors marked.
void printCompileDetails(const TwkErrorSType &e) {
  VtTool &t = Vt();
  if (e.argCount > 2 && !isCompileCommand(t.currentCode)) {
    OopType name = VtSendArgs(e.args[2], "name", nullptr, 0);
    VtWriteUtf8("Error found while compiling instance method for class " + VtFetchText(name) +
                "\n");
    VtQueueRelease(name);
  }
  OopType firstClass = OOP_NIL;
  if (e.argCount > 0 && (e.args[0] & 1) != 0 && e.args[0] != OOP_ILLEGAL) {
    firstClass = TwkFetchClass(e.args[0]);
    VtCheckTwkErr();
  }
  if (firstClass == VT_CLASS_ARRAY) {
    constexpr OopType kCompilerHelper = 144897;
    const int64_t tabSize = VtCode().tabWidth;
    const OopType args[3] = {e.args[0], e.argCount > 1 ? e.args[1] : OOP_NIL,
                             (static_cast<OopType>(tabSize) << 3) | 2};
    OopType marked = VtSendArgs(kCompilerHelper, "_sourceWithErrors:fromString:tabSize:", args, 3);
    VtWriteUtf8(VtFetchText(marked) + "\n");
    VtQueueRelease(marked);
  } else if (e.message[0] != '\0') {
    VtWriteUtf8(std::string("ERROR: ") + e.message + "\n");
  } else {
    VtWrite("CompileError details not available\n");
  }
}

// The error's number after its message, for a user who shows every
// object id.
void writeNumberNote(int64_t number) {
  if (!VtDisplay().classOops) return;
  char text[40];
  std::snprintf(text, sizeof text, " (error %lld) ", static_cast<long long>(number));
  VtWrite(text);
}

// Errors 2059, 2502 and 2519 of the session process: the stack of the
// process grew too deep.
void printStackOverflow(OopType process) {
  int64_t depth = 2;
  if (process != OOP_NIL) {
    OopType answer = VtSendArgs(process, "stackDepth", nullptr, 0);
    if ((answer & 7) == 2) {
      depth = static_cast<int64_t>(answer) >> 3;
    }
  }
  char text[80];
  std::snprintf(text, sizeof text, "\nStack overflow,  Stack depth %lld \n",
                static_cast<long long>(depth));
  VtWrite(text);
}

void handleError(const TwkErrorSType &error, bool fatal) {
  VtTool &t = Vt();
  TwkErrorSType e = error;
  // The process of a failed command is kept for the stack commands; its
  // depth is read first, while the error still names it.
  const OopType process = e.context;
  if (!fatal) {
    t.executing = VT_EXEC_NONE;
  }
  if (!fatal && t.loggedIn) {
    VtSaveErrorStack(e);
  }
  bool compileError = false;
  if (e.category == VT_ERROR_CATEGORY) {
    if (e.number >= 1000 && e.number <= 1999) {
      compileError = TwkDllDbInConversion() == 0;
    } else if (e.number == TWK_ERR_CLIENT_EXIT) {
      exitForError3004(e);
    } else if (e.number == TWK_ERR_SUCCESS_NOTICE || e.number == TWK_ERR_TRANLOG_RESTORE_DONE ||
               (e.number == TWK_ERR_RESTORE_DONE && std::strstr(e.message, "corrupt") == nullptr)) {
      // Warnings of the session process: shown, and the command then counts
      // as a success.
      VtWrite(e.message);
      writeNumberNote(e.number);
      VtWrite("\n");
      VtPrintErrorLine(VT_OOP_TRUE, "");
      VtReleaseHeldOops(e);
      return;
    } else if ((e.number == TWK_ERR_PROCESS_STOP || e.number == TWK_ERR_PROCESS_STOP_STACK ||
                e.number == TWK_ERR_PROCESS_STOP_STACK_B ||
                e.number == TWK_ERR_PROCESS_STOP_STACK_C) &&
               t.echo) {
      VtWrite(e.message);
      writeNumberNote(e.number);
      if (e.number != TWK_ERR_PROCESS_STOP) {
        // The process stopped where the error left it: its stack, as the
        // error saved it, is shown before the error line.
        VtWrite("\n");
        VtDisplayStack(0, VT_WHOLE_STACK, false, false);
      }
    }
  }
  std::string check;
  bool warningEcho = false;
  bool accepted = VtCheckError(e, &check, &warningEcho);
  if (!accepted) {
    VtCountError();
  } else if (warningEcho) {
    VtForceEcho(0);
  }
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
  } else if (t.echo) {
    if (compileError) {
      printCompileDetails(e);
    } else if (e.category == VT_ERROR_CATEGORY &&
               (e.number == TWK_ERR_STACK_OVERFLOW || e.number == TWK_ERR_STACK_RED_ZONE ||
                e.number == TWK_ERR_STACK_OVERFLOW_DEEP)) {
      printStackOverflow(process);
    }
  }
  if (accepted) {
    // A matched bug expectation says so.
    VtWrite(check);
  } else {
    VtForceEcho(1);
    if (!VtInputIsTerminal() && t.checking) {
      check += VtCheckTimeStamp();
    }
    if (!check.empty()) {
      VtWrite(check);
      VtWriteErrorLogLine(check);
    }
    if (t.pauseOnError) {
      VtPause("error", true);
    }
  }
  if (!fatal) {
    VtReleaseHeldOops(e);
  }
}

}  // namespace

void VtPrintTwkError(const TwkErrorSType &e) {
  printTwkError(e, !Vt().loggedIn);
}

void VtHandleError(const TwkErrorSType &error) {
  VtTool &t = Vt();
  const bool fatal = VtIsFatalSessionError(error);
  if (fatal) {
    t.loggedIn = false;
  }
  VtResetErrorRecord();
  if (t.buffering) {
    VtFlushInitBuffer(true);
  }
  if (VtTakeSessionInitMark() && t.initFilesRunning) {
    // The rest of an initialization file must not run against a session
    // that is not set up.
    t.quiet = false;
    VtEndInitFiles(false);
    VtPopAllInputs(true);
    VtWrite("\nERROR in session initialization, skipping remainder of initialization file\n");
  }
  if (t.pauseForDebugGiven && error.category == VT_ERROR_CATEGORY &&
      error.number == t.pauseForDebug) {
    // VANTORPAUSEFORDEBUG n: the tool stops at the error numbered n, where a
    // debugger takes it (without one the process ends as on a fatal error).
    VtForceEcho(2);
    printTwkError(error, true);
    VtFlushAll();
    HostCallDebuggerMsg("vantorpausefordebug");
  }
  try {
    handleError(error, fatal);
  } catch (const VtrException &x) {
    if (x.kind != VT_EXC_LIBRARY) {
      throw;
    }
    // An error while this one was handled is reported once and counted;
    // it never leads to a further round.
    TwkErrorSType next;
    if (VtTakeHeldError(&next)) {
      if (VtIsFatalSessionError(next)) {
        t.loggedIn = false;
        t.currentSession = 0;
        VtPrompt();
      }
      VtWrite("\nErrors were found while processing an error.\n");
      printTwkError(next, false);
      if (t.checking) {
        VtWrite("ERROR: ERROR during error processing\n");
        VtWriteErrorLogLine("ERROR: ERROR during error processing\n");
      }
      VtCountError();
      VtResetErrorRecord();
    }
  }
  VtFlushAll();
}
