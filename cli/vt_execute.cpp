// The command frame: cut the next command out of the raw line, parse its
// word, take its text, run its handler, and warn about unread text.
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
    case 5:
    case 9:
    case 14:
    case 17:
    case 40:
    case 41:
    case 54:
    case 55:
    case 67:
    case 76:
    case 77:
    case 78:
    case 101:
    case 106:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void refuseBeforeLogin(const std::string &keyword, int code) {
  VtPrintErrorLine(OOP_ILLEGAL, keyword + " can't be used prior to logging in.\n");
  if (hasTextBlock(code)) {
    VtSkipTextBlock(code, '%');
  } else if (code == 99) {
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
      if (outcome.code == 39 || outcome.code == 63) {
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
  } expectationsEnd{code == 23 || code == 24 || code == 116};
  try {
    VtDispatchCommand(code);
    size_t before = t.commandText.pos;
    if (VtNextToken(false)) {
      VtWrite("The rest of the command ('" + t.commandText.text.substr(before) +
              "') was ignored.\n");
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
    case 39:
      VtInputCommand();
      return;
    case 63:
      VtOutputCommand();
      return;
    case 21:
    case 70:
      VtExitCommand(code);
      return;
    case 22:
      VtExitIfNoErrorCommand();
      return;
    case 20:
      VtErrorCountCommand();
      return;
    case 31:
      VtHelpCommand();
      return;
    case 30:
      VtTwkTraceCommand();
      return;
    case 98:
      VtTimeCommand();
      return;
    case 83:
    case 94:
      VtShellCommand();
      return;
    case 19:
      VtEnvCommand("ENV");
      return;
    case 72:
      // REMARK: its whole line is its text, and nothing of it is read.
      t.commandText.pos = t.commandText.text.size();
      return;
    case 82:
      VtSetCommand();
      return;
    case 50:
      VtLoginCommand();
      return;
    case 51:
      VtLogoutCommand();
      return;
    case 9:
    case 17:
    case 40:
    case 41:
    case 67:
    case 76:
    case 78:
      VtRunCommand(code);
      return;
    case 14:
      VtDoitCommand();
      return;
    case 55:
      VtNbRunCommand();
      return;
    case 56:
      VtNbResultCommand();
      return;
    case 79:
    case 80:
      VtSendCommand(code);
      return;
    case 77:
      VtRunBlockCommand();
      return;
    case 1:
      VtAbortCommand();
      return;
    case 2:
      VtBeginCommand();
      return;
    case 6:
      VtCommitCommand();
      return;
    case 23:
    case 24:
    case 116:
      VtExpectCommand(code);
      return;
    case 71:
      VtResetErrorRecord();
      VtFlushReleases();
      return;
    case 52:
      VtLogoutIfLoggedInCommand();
      return;
    case 34:
    case 35:
    case 36:
    case 37:
      VtIfErrCommand(code);
      return;
    case 8:
      VtDebugVellCommand();
      return;
    case 64:
      VtPauseForDebugCommand();
      return;
    case 112:
      VtVantorPauseForDebugCommand();
      return;
    case 113:
      VtVantorWaitForDebugCommand();
      return;
    case 49:
      VtLoadUaCommand();
      return;
    case 66:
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
