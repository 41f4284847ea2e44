// The stack of input files and the reading of command lines: prompt,
// byte-order marks, comments, echo with passwords masked, end of file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host_env.h"
#include "host_filename.h"
#include "host_error.h"
#include "host_file.h"
#include "host_file_info.h"
#include "host_terminal.h"
#include "login_secrets.h"
#include "utl_string.h"
#include "vt_commands.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

constexpr size_t kMaxLine = VT_RAW_LINE_SIZE - 1;

// One line of file without its "\n" (nor a "\r" before it).  Answers 1, 0
// at end of input, -2 for a terminal read broken by a keyboard interrupt,
// -4 for a line longer than the raw line (read to its end and dropped).
int getLine(FILE *file, bool isTty, std::string *line) {
  line->clear();
  bool tooLong = false;
  bool any = false;
  while (true) {
    int c = isTty ? HostFgetc(file) : getc_unlocked(file);
    if (c == -2) {
      return -2;
    }
    if (c == EOF && !isTty && std::ferror(file) && errno == EINTR) {
      // A keyboard interrupt broke the read of a file or pipe: it is only
      // counted (the third one ends the tool), and the read goes on.
      std::clearerr(file);
      continue;
    }
    if (c == EOF) {
      if (!any) {
        return 0;
      }
      break;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    if (line->size() >= kMaxLine) {
      tooLong = true;
      continue;
    }
    if (line->size() == line->capacity()) {
      // Grown by hand: the buffer given up holds the start of a line that
      // may set a password, and is wiped before it is freed.
      std::string bigger;
      bigger.reserve(std::min(2 * line->capacity() + 1, kMaxLine));
      bigger.assign(*line);
      VtWipe(line);
      line->swap(bigger);
    }
    line->push_back(static_cast<char>(c));
  }
  if (tooLong) {
    line->clear();
    return -4;
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return 1;
}

// Wipes what file's read buffer holds besides the bytes still to be read:
// the lines already taken (glibc keeps them until the next fill) and the
// stale tail of earlier fills.  A line that carried a password would
// otherwise stay there long after it has served.  Skipped while glibc reads
// from its push-back area.
void wipeSpentInput(FILE *file) {
  if (file == nullptr || file->_IO_buf_base == nullptr ||
      file->_IO_read_base != file->_IO_buf_base) {
    return;
  }
  if (file->_IO_read_ptr > file->_IO_buf_base) {
    LoginWipe(file->_IO_buf_base, static_cast<size_t>(file->_IO_read_ptr - file->_IO_buf_base));
  }
  if (file->_IO_buf_end > file->_IO_read_end) {
    LoginWipe(file->_IO_read_end, static_cast<size_t>(file->_IO_buf_end - file->_IO_read_end));
  }
}

// VtGetLine and VtFgets: the prompt only on a terminal; interrupts.
int fgetsLine(FILE *file, std::string *line, const std::string *prompt) {
  VtTool &t = Vt();
  bool isTty = file == stdin && t.stdinIsTty;
  while (true) {
    if (prompt != nullptr && isTty) {
      std::fputs(prompt->c_str(), stdout);
      std::fflush(stdout);
    }
    t.waitingForInput = 1;
    if (isTty && t.interruptCount.load() != 0) {
      // Typed before the read began: it could not break the read.
      t.waitingForInput = 0;
      VtRaiseInterrupt();
    }
    int r = getLine(file, isTty, line);
    t.waitingForInput = 0;
    if (r == -2) {
      if (t.interruptCount.load() == 0) {
        continue;
      }
      VtRaiseInterrupt();
    }
    if (r == -4) {
      const VtInFile &top = t.in[t.inDepth];
      if (isTty) {
        VtPrintErrorLine(OOP_ILLEGAL, "\n LINE TOO LONG in interactive input\n");
      } else {
        // The system would cut the line and run its tail as a command of its
        // own; the whole line is dropped instead.
        VtPrintErrorLine(OOP_ILLEGAL, " LINE TOO LONG, line " + std::to_string(top.lineCount + 1) +
                                          " of " + top.name + " skipped\n");
      }
      line->clear();
      return 1;
    }
    if (r == 1 && t.interruptFlag.load() != 0) {
      VtClearInterrupt();
      continue;
    }
    return r;
  }
}

std::string expandName(const std::string &name) {
  char expanded[2048 + 1];
  if (!HostExpandFileName(name.c_str(), expanded, sizeof expanded)) {
    return name;
  }
  return expanded;
}

}  // namespace

void VtPrompt() {
  VtTool &t = Vt();
  std::string p = t.loggedIn && t.currentSession != 0 ? "vantor " + std::to_string(t.currentSession)
                                                      : std::string("vantor");
  if (p.size() > 40) {
    p.resize(40);
  }
  if (t.inDepth > 0) {
    p += ' ';
    for (int i = 0; i < t.inDepth && p.size() < 36; ++i) {
      p += '+';
    }
  }
  t.prompt = p + "> ";
}

bool VtScriptOnStack() {
  VtTool &t = Vt();
  for (int i = 1; i <= t.inDepth; ++i) {
    if (t.in[i].exitAtEnd) {
      return true;
    }
  }
  return false;
}

void VtSupPushInput(const std::string &name, FILE *opened) {
  VtTool &t = Vt();
  if (t.inDepth >= VT_MAX_INPUT_DEPTH) {
    VtPrintErrorLine(OOP_ILLEGAL,
                     "There are too many files pushed - Can't open " + t.token.text + " \n");
    VtIfErrStopReplay();
    VtRaiseCommandError();
  }
  std::string stored = name;
  FILE *f = opened;
  if (f == nullptr) {
    stored = expandName(name);
    int found = 0;
    if (HostPathIsDirectory(stored.c_str(), &found) == 1) {
      VtCommandFailed("Cannot open a directory with INPUT, " + name + "\n");
    }
    char errText[HOST_ERRTEXT_SIZE] = {0};
    f = HostFopenErrText(stored.c_str(), "rb", errText, sizeof errText);
    if (f == nullptr) {
      // One failure, one counted error: the name and then the reason.
      VtForceEcho(1);
      VtWrite("Can't open the file: " + name + "\n");
      VtCommandFailed(std::string(errText) + "\n");
    }
  }
  VtInFile &below = t.in[t.inDepth];
  below.savedPauseOnError = t.pauseOnError;
  below.savedPauseOnWarning = t.pauseOnWarning;
  below.savedResultCheck = t.resultCheck;
  below.savedChecking = t.checking;
  VtApplyAutoResultCheck();
  VtInFile &e = t.in[t.inDepth + 1];
  e = VtInFile();
  e.file = f;
  e.name = stored;
  e.fileFormat = t.inDepth == 0 ? t.in[0].filesFormat : below.fileFormat;
  // Restored from the entry below when the file is popped.
  if (t.inputPauseOnError && t.stdinIsTty) {
    t.pauseOnError = true;
  }
  ++t.inDepth;
  VtPrompt();
}

void VtSupPopInput(bool quiet) {
  VtTool &t = Vt();
  if (t.inDepth == 0) {
    std::clearerr(stdin);
    if (quiet) {
      return;
    }
    VtCommandFailed("There are no input files to pop.\n");
  }
  VtInFile &e = t.in[t.inDepth];
  if (e.file != nullptr && e.file != stdin) {
    std::fclose(e.file);
  }
  e.file = nullptr;
  bool stoppedWithErrors = false;
  if (e.exitAtEnd) {
    if (t.errorsInRun == 0) {
      VtLogoutAndExit(0, __LINE__);
    }
    t.echo = true;
    VtWrite("Stopping at line " + std::to_string(e.lineCount) + " of " + e.name + "\n");
    stoppedWithErrors = true;
  }
  VtInFile &below = t.in[t.inDepth - 1];
  if (t.inDepth - 1 == 0) {
    if (t.inputPauseOnError) {
      t.pauseOnError = below.savedPauseOnError;
      t.pauseOnWarning = below.savedPauseOnWarning;
    }
    if (stoppedWithErrors && !below.interactive) {
      VtLogoutAndExit(1, __LINE__);
    }
  }
  if (e.fileFormat != below.fileFormat && !below.interactive) {
    VtWrite(std::string("fileformat is now ") + (below.fileFormat == 1 ? "utf8" : "8bit") + "\n");
  }
  // Checking as it was before this file: the log closes when the file
  // that switched checking on ends.
  VtSetChecking(below.savedChecking, below.savedResultCheck);
  e = VtInFile();
  --t.inDepth;
  VtPrompt();
}

void VtPopAllInputs(bool quiet) {
  while (Vt().inDepth > 0) {
    VtSupPopInput(quiet);
  }
}

void VtInputCommand() {
  VtTool &t = Vt();
  VtNextToken(true);
  if (HostStrCmpi(t.token.text.c_str(), "pop") == 0) {
    VtSupPopInput(false);
  } else {
    VtSupPushInput(t.token.text, nullptr);
  }
}

int VtReadCommandLine(bool skipBlank, std::string *line, int *lineNumber) {
  VtTool &t = Vt();
  if (t.interruptFlag.load() != 0) {
    VtRaiseCommandError();
  }
  VtClearInterrupt();
  line->clear();
  bool popped = false;
  bool promptShown = false;
  while (true) {
    int depth = t.inDepth;
    VtInFile &top = t.in[depth];
    // At most one prompt a call, and only for a read of standard input: a
    // read that an input file's end hands back to the terminal shows it.
    const std::string *prompt = depth == 0 && !t.quiet && !promptShown ? &t.prompt : nullptr;
    if (prompt != nullptr) promptShown = true;
    int r = fgetsLine(top.file, line, prompt);
    if (t.interruptFlag.load() != 0) {
      VtRaiseCommandError();
    }
    if (r != 1) {
      // Standard input is exhausted once it ends with nothing left to pop;
      // a terminal's end of input ends the tool at once too, without a
      // second read that would wait for a further Ctrl-D.
      if (depth == 0 && (popped || !t.initFilesRunning)) {
        VtLogoutAndExit(1, __LINE__);
      }
      VtSupPopInput(true);
      popped = true;
      if (t.initFilesRunning && t.inDepth == 0) {
        line->clear();
        return 0;
      }
      continue;
    }
    if (top.lineCount == 0) {
      const auto *bytes = reinterpret_cast<const unsigned char *>(line->data());
      switch (VtClassifyBom(bytes, line->size())) {
        case VT_BOM_UTF8:
          line->erase(0, 3);
          top.fileFormat = 1;
          break;
        case VT_BOM_UTF16_BE:
          ++top.lineCount;
          VtPrintErrorLine(OOP_ILLEGAL,
                           "ERROR: UTF16 big endian Byte Order Mark found, UTF16 not supported\n");
          continue;
        case VT_BOM_UTF16_LE:
          ++top.lineCount;
          VtPrintErrorLine(
              OOP_ILLEGAL,
              "ERROR: UTF16 little endian Byte Order Mark found, UTF16 not supported\n");
          continue;
        case VT_BOM_UTF32_LE:
          ++top.lineCount;
          VtPrintErrorLine(
              OOP_ILLEGAL,
              "ERROR: UTF32 little endian Byte Order Mark found, UTF32 not supported\n");
          continue;
        case VT_BOM_UTF32_BE:
          VtWrite("Warning, possible UTF32 big endian Byte Order Mark, UTF32 not supported\n");
          break;
        case VT_BOM_NONE:
          break;
      }
    }
    ++top.lineCount;
    *lineNumber = top.lineCount;
    {
      bool toTerminal = t.echo && !(depth == 0 && top.interactive);
      bool utf8 = top.fileFormat == 1;
      const std::string masked = VtMaskSecrets(*line);
      if (masked != *line) {
        wipeSpentInput(top.file);
        t.lineCarriedSecret = true;
      }
      std::string shown = t.prompt + masked + "\n";
      VtLogWriteLocked(shown.data(), shown.size(), toTerminal, false, utf8, false);
    }
    if (!line->empty() && (line->front() == '!' || line->front() == '#')) {
      continue;
    }
    if (skipBlank) {
      bool blank = true;
      for (char c : *line) {
        if (!VtIsBlank(c)) {
          blank = false;
          break;
        }
      }
      if (blank) {
        continue;
      }
    }
    return 1;
  }
}

bool VtReadPassword(const char *prompt, std::string *out) {
  VtTool &t = Vt();
  t.lineCarriedSecret = true;
  if (VtNextToken(false)) {
    if (t.token.text == "*") {
      out->clear();
      return false;
    }
    *out = t.token.text;
    return true;
  }
  if (t.stdinIsTty) {
    // Typed characters are never echoed.
    char buf[2048] = {0};
    HostSilentGetLine(prompt, buf, sizeof buf);
    wipeSpentInput(stdin);
    *out = buf;
    LoginWipe(buf, sizeof buf);
  } else {
    std::string line;
    // Room for any line, so that growing it leaves no piece of the
    // password behind in freed memory.
    line.reserve(kMaxLine + 1);
    int r = fgetsLine(stdin, &line, nullptr);
    wipeSpentInput(stdin);
    *out = r == 1 ? line : std::string();
    VtWipe(&line);
    if (r != 1) {
      return false;
    }
  }
  return !out->empty();
}

void VtSkipTextBlock(int code, char terminator) {
  VtTool &t = Vt();
  std::string message =
      std::string("... after error, skipping input source to ") + terminator + "\n";
  if (code == VT_CMD_EXEC) {
    size_t pct = t.rawLine.find('%', t.linePos);
    if (pct != std::string::npos && pct > t.linePos) {
      VtWrite(message);
      t.linePos = pct + 1;
      return;
    }
  }
  t.rawLine.clear();
  t.linePos = 0;
  if (t.inDepth == 0) {
    return;
  }
  VtWrite(message);
  VtInFile &top = t.in[t.inDepth];
  std::string line;
  while (true) {
    int r = fgetsLine(top.file, &line, nullptr);
    if (r != 1) {
      break;
    }
    ++top.lineCount;
    if (!line.empty() && line[0] == terminator) {
      break;
    }
  }
  VtWrite("SKIPPED above method/doit due to error preceeding it\n");
}
