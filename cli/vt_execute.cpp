// The command frame: cut the next command out of the raw line, parse its
// word, take its text, run its handler, and warn about unread text.
#include <new>

#include "vt_code.h"
#include "vt_commands.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_expect.h"
#include "vt_run.h"
#include "vt_session_data.h"
#include "vt_objects.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

bool hasTextBlock(int code) {
  switch (code) {
    case VT_CMD_CLASSMETHOD:
    case VT_CMD_DEBUGRUN:
    case VT_CMD_DOIT:
    case VT_CMD_EXEC:
    case VT_CMD_INTERP:
    case VT_CMD_INTERPENV:
    case VT_CMD_METHOD:
    case VT_CMD_NBRUN:
    case VT_CMD_PRINTIT:
    case VT_CMD_RUN:
    case VT_CMD_RUNBLOCK:
    case VT_CMD_RUNENV:
    case VT_CMD_TRCLASSMETHOD:
    case VT_CMD_TRMETHOD:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void refuseBeforeLogin(const std::string &keyword, int code) {
  VtPrintErrorLine(OOP_ILLEGAL, keyword + " can't be used prior to logging in.\n");
  if (hasTextBlock(code)) {
    VtSkipTextBlock(code, '%');
  } else if (code == VT_CMD_TMETHOD) {
    VtSkipTextBlock(code, ']');
  } else {
    VtTakeCommandText(code);
  }
  VtRaiseCommandError();
}

// INPUT and OUTPUT run alone: a ';' after them ends the line, and what
// follows is dropped with a warning.  The search starts at the command
// itself, so commands before it on the line have already run.
void cutLineAfterInputOutput() {
  VtTool &t = Vt();
  size_t semi = t.rawLine.find(';', t.linePos);
  if (semi == std::string::npos) {
    return;
  }
  // The remainder is shown as the echo shows it, secrets hidden.
  VtWrite(" WARNING, ignoring remainder of line ('" + VtMaskSecrets(t.rawLine.substr(semi)) +
          "')\n");
  t.rawLine.resize(semi);
}

int parseCommand(const std::string &word) {
  VtTool &t = Vt();
  VtParseOutcome outcome = VtParseWord(word, t.loggedIn);
  switch (outcome.kind) {
    case VtParseOutcome::CODE:
      if (outcome.code == VT_CMD_INPUT || outcome.code == VT_CMD_OUTPUT) {
        cutLineAfterInputOutput();
      }
      return outcome.code;
    case VtParseOutcome::REFUSED:
      refuseBeforeLogin(outcome.name, outcome.code);
    case VtParseOutcome::AMBIGUOUS:
      // The word's arguments are consumed with it, so that none of them is
      // run as a command of its own.
      VtTakeCommandText(0);
      VtCommandFailed(VtAmbiguityReport(outcome.name));
    case VtParseOutcome::UNKNOWN:
      break;
  }
  std::string text = "unknown command: " + word.substr(0, 1000) + "\n";
  t.rawLine.clear();
  t.linePos = 0;
  t.commandText.clear();
  t.token.clear();
  VtCommandFailed(text);
}

}  // namespace

void VtTakeCommandText(int code) {
  VtTool &t = Vt();
  size_t start = t.linePos < t.rawLine.size() ? t.linePos : t.rawLine.size();
  size_t next = 0;
  size_t end = VtCommandTextEnd(code, t.rawLine, start, &next);
  t.commandStart = start;
  t.commandText.set(t.rawLine.substr(start, end - start), t.rawLineNumber);
  t.linePos = next;
}

void VtExecuteLine() {
  VtTool &t = Vt();
  const std::string &line = t.rawLine;
  size_t i = t.linePos;
  while (i < line.size() && (VtIsBlank(line[i]) || line[i] == ';')) {
    ++i;
  }
  size_t start = i;
  while (i < line.size() && !VtIsBlank(line[i]) && line[i] != ';') {
    ++i;
  }
  t.linePos = i;
  if (i == start) {
    t.linePos = line.size();
    return;
  }
  std::string word = line.substr(start, i - start);
  t.commandWord.set(word, t.rawLineNumber);
  int code = parseCommand(word);
  if (VtRefusedForSession(code, word)) {
    return;
  }
  VtTakeCommandText(code);
  VtFinishRelogin();
  VtResetErrorRecord();
  // Expectations hold for the one command after them, whatever it does.
  struct ExpectationsEnd {
    bool keep;
    ~ExpectationsEnd() {
      if (!keep) VtResetExpectations();
    }
  } expectationsEnd{code == VT_CMD_EXPECTVALUE || code == VT_CMD_EXPECTERROR ||
                    code == VT_CMD_EXPECTBUG};
  try {
    // Memory that runs out in the command ends it as the library's error
    // 2208 would: printed and counted below, the next command read after.
    try {
      VtDispatchCommand(code);
      size_t before = t.commandText.pos;
      if (VtNextToken(false)) {
        VtWrite("The rest of the command ('" + t.commandText.text.substr(before) +
                "') was ignored.\n");
      }
    } catch (const std::bad_alloc &) {
      VtRaiseNoMemory();
    }
  } catch (const VtrException &e) {
    if (e.kind != VT_EXC_LIBRARY) {
      throw;
    }
    // An error of the client library: printed and counted here, and the
    // command ends.
    TwkErrorSType error;
    if (VtTakeHeldError(&error)) {
      if (VtIsDebuggerRelease(error)) {
        VtContinueReleasedProcess(error);
      } else {
        VtHandleError(error);
      }
    }
  }
}

void VtDispatchCommand(int code) {
  VtTool &t = Vt();
  t.currentCode = code;
  switch (code) {
    case VT_CMD_INPUT:
      VtInputCommand();
      return;
    case VT_CMD_OUTPUT:
      VtOutputCommand();
      return;
    case VT_CMD_EXIT:
    case VT_CMD_QUIT:
      VtExitCommand(code);
      return;
    case VT_CMD_EXITIFNOERROR:
      VtExitIfNoErrorCommand();
      return;
    case VT_CMD_ERRORCOUNT:
      VtErrorCountCommand();
      return;
    case VT_CMD_HELP:
      VtHelpCommand();
      return;
    case VT_CMD_TWKTRACE:
      VtTwkTraceCommand();
      return;
    case VT_CMD_TIME:
      VtTimeCommand();
      return;
    case VT_CMD_SHELL:
    case VT_CMD_SPAWN:
      VtShellCommand();
      return;
    case VT_CMD_ENV:
      VtEnvCommand("ENV");
      return;
    case VT_CMD_REMARK:
      // REMARK: its whole line is its text, and nothing of it is read.
      t.commandText.pos = t.commandText.text.size();
      return;
    case VT_CMD_SET:
      VtSetCommand();
      return;
    case VT_CMD_LOGIN:
      VtLoginCommand();
      return;
    case VT_CMD_LOGOUT:
      VtLogoutCommand();
      return;
    case VT_CMD_DEBUGRUN:
    case VT_CMD_EXEC:
    case VT_CMD_INTERP:
    case VT_CMD_INTERPENV:
    case VT_CMD_PRINTIT:
    case VT_CMD_RUN:
    case VT_CMD_RUNENV:
      VtRunCommand(code);
      return;
    case VT_CMD_DOIT:
      VtDoitCommand();
      return;
    case VT_CMD_NBRUN:
      VtNbRunCommand();
      return;
    case VT_CMD_NBRESULT:
      VtNbResultCommand();
      return;
    case VT_CMD_SEND:
    case VT_CMD_SENDENV:
      VtSendCommand(code);
      return;
    case VT_CMD_RUNBLOCK:
      VtRunBlockCommand();
      return;
    case VT_CMD_ABORT:
      VtAbortCommand();
      return;
    case VT_CMD_BEGIN:
      VtBeginCommand();
      return;
    case VT_CMD_COMMIT:
      VtCommitCommand();
      return;
    case VT_CMD_EXPECTVALUE:
    case VT_CMD_EXPECTERROR:
    case VT_CMD_EXPECTBUG:
      VtExpectCommand(code);
      return;
    case VT_CMD_RELEASEALL:
      VtResetErrorRecord();
      VtFlushReleases();
      return;
    case VT_CMD_LOGOUTIFLOGGEDIN:
      VtLogoutIfLoggedInCommand();
      return;
    case VT_CMD_IFERROR:
    case VT_CMD_IFERR:
    case VT_CMD_IFERR_LIST:
    case VT_CMD_IFERR_CLEAR:
      VtIfErrCommand(code);
      return;
    case VT_CMD_DEBUGVELL:
      VtDebugVellCommand();
      return;
    case VT_CMD_PAUSEFORDEBUG:
      VtPauseForDebugCommand();
      return;
    case VT_CMD_VANTORPAUSEFORDEBUG:
      VtVantorPauseForDebugCommand();
      return;
    case VT_CMD_VANTORWAITFORDEBUG:
      VtVantorWaitForDebugCommand();
      return;
    case VT_CMD_LOADUA:
      VtLoadUaCommand();
      return;
    case VT_CMD_POLLFORSIGNAL:
      VtPollForSignalCommand();
      return;
    default:
      if (VtDispatchObjectCommand(code) || VtCodeCommand(code) || VtStackCommand(code) ||
          VtStepCommand(code) || VtDebugSessionCommand(code)) {
        return;
      }
      break;
  }
  // Every code of the command table has its handler above.
  VtCommandFailed("Parsing error - bad token id returned from parser\n");
}
