// EDIT: a method or the last text in the user's editor, then compiled or
// executed.  The editor works on a temporary file "vantortmp<unique>.tmp",
// created exclusively and removed on every way out of the command.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host_file.h"
#include "host_tempfile.h"
#include "host_terminal.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_host_services.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "vt_code.h"
#include "vt_code_session.h"
#include "vt_exception.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

constexpr size_t kPathMax = 2048;

struct TempFile {
  FILE *file = nullptr;
  int fd = -1;
  char path[kPathMax] = {0};
  ~TempFile() {
    if (file != nullptr) std::fclose(file);
    if (path[0] != '\0') TwkHostRemoveFile(path);
  }
};

// Where EDIT asks its questions: standard input when it is a terminal,
// else the controlling terminal.  Standard input that is a file or a pipe
// holds the script: an answer read from it would be the script's next line
// (and that line would never run).  Opened once per EDIT, before anything
// else it does.
class Questions {
 public:
  Questions(const Questions &) = delete;
  Questions &operator=(const Questions &) = delete;
  Questions() {
    if (!Vt().stdinIsTty) tty_ = HostFopenErrno("/dev/tty", "r+e", nullptr);
  }
  ~Questions() {
    if (tty_ != nullptr) std::fclose(tty_);
  }
  bool canAsk() const { return Vt().stdinIsTty || tty_ != nullptr; }

  // The line typed after prompt (without its newline).
  std::string ask(const char *prompt) {
    VtTool &t = Vt();
    FILE *from = tty_ != nullptr ? tty_ : stdin;
    if (tty_ != nullptr) {
      VtFlushAll();
      std::fputs(prompt, tty_);
      std::fflush(tty_);
    } else {
      {
        std::lock_guard<std::recursive_mutex> hold(t.outputLock);
        VtLogWriteLocked(prompt, std::strlen(prompt), true, true, false, false);
      }
      VtFlushAll();
    }
    std::string line;
    t.waitingForInput = 1;
    while (true) {
      int c = HostFgetc(from);
      if (c == EOF || c == -2 || c == '\n') break;
      line += static_cast<char>(c);
    }
    t.waitingForInput = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

 private:
  FILE *tty_ = nullptr;
};

bool answeredNo(const std::string &answer) {
  size_t i = answer.find_first_not_of(" \t");
  return i == std::string::npos || answer[i] == 'N' || answer[i] == 'n';
}

// The UTF-8 answer as 8-bit text; false when a character is above 255.
bool toEightBit(const std::string &utf8, std::string *out) {
  out->clear();
  const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = 0;
    int n = VtNextUtf8Character(p + i, utf8.size() - i, &cp);
    if (n <= 0) {
      cp = p[i];
      n = 1;
    }
    if (cp > 255) return false;
    *out += static_cast<char>(cp);
    i += static_cast<size_t>(n);
  }
  return true;
}

// The editor's name, asked for on the terminal when none is set.  *asked
// tells that it was asked now (a failed editor run forgets it again).  An
// answer that does not fit 8 bits is used as typed with a warning, or
// refused when refuse is set (EDIT LAST).
std::string editorName(Questions &q, bool *asked, bool refuse) {
  VtTool &t = Vt();
  *asked = false;
  if (t.editorName.empty()) {
    std::string typed = q.ask("What name is used to invoke your editor? ").substr(0, 256);
    std::string name = typed;
    if (VtInputUtf8() && !toEightBit(typed, &name)) {
      if (refuse) VtCommandFailed("Utf8 string value has code points > 255");
      VtOut("WARNING, invalid 8 bit codepoints in editor name\n", false);
      name = typed;
    }
    t.editorName = name;
    *asked = true;
  }
  return t.editorName;
}

// The shell command: the editor as the user gave it, then the path quoted,
// so that no character of the temporary directory's name reaches the
// shell as syntax.
std::string editorCommand(const std::string &editor, const char *path) {
  std::string quoted = "'";
  for (const char *p = path; *p != '\0'; ++p) {
    if (*p == '\'') {
      quoted += "'\\''";
    } else {
      quoted += *p;
    }
  }
  return editor + " " + quoted + "'";
}

// Runs the editor; false (with the message) when it failed.
bool runEditor(const std::string &editor, const TempFile &file, bool asked) {
  VtFlushAll();
  if (TwkHostSpawn(editorCommand(editor, file.path).c_str()) == 1) return true;
  VtFailedResult("An error occurred during editing.\n");
  if (asked) Vt().editorName.clear();
  return false;
}

// The edited file read back (reopened by its name: an editor that writes
// a new file in its place leaves the old descriptor on the old text).
OopType readBack(const TempFile &file) {
  FILE *f = HostReopenTempFile(file.path, "r");
  if (f == nullptr) return OOP_NIL;
  OopType text = OOP_NIL;
  try {
    text = VtReadFileIntoString(fileno(f), true);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
  return text;
}

bool isCompileError(const TwkErrorSType &e) {
  return e.category == VT_CATEGORY_COMPILER && e.number >= 1000 && e.number <= 1999;
}

void openTemp(TempFile *file) {
  char err[256] = {0};
  file->file =
      HostOpenPrefixedTempFile("vantortmp", file->path, sizeof file->path, err, sizeof err);
  if (file->file == nullptr) {
    file->path[0] = '\0';
    return;
  }
  file->fd = fileno(file->file);
}

void editMethod(Questions &q, bool classSide, bool isNew, OopType givenClass, OopType selector) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  OopType owner = givenClass != OOP_NIL ? givenClass : c.currentClass;
  if (owner == OOP_NIL) {
    VtFailedResult("You must specify a class before you can edit methods.\n");
    return;
  }
  OopType cls = owner;
  if (classSide) {
    cls = TwkFetchClass(owner);
    VtCheckTwkErr();
  }
  OopType source = OOP_NIL;
  if (!isNew) {
    if (selector == OOP_NIL) {
      std::string word;
      VtReadClassNameWord(true, &word);
      selector = VtNewText(word);
    }
    OopType env = VtSmallInt(t.compileEnv);
    OopType category = VtSend(cls, "categoryOfSelector:environmentId:", {selector, env});
    VtSetSlot(c.currentCategory, category);
    source = VtSend(cls, "_vantorSourceCodeAt:environmentId:", {selector, env});
    VtGiveUp(selector);
  }
  bool asked = false;
  std::string editor = editorName(q, &asked, false);
  TempFile file;
  openTemp(&file);
  if (file.fd < 0) {
    VtFailedResult("Can't open the file for editing.\n");
    VtFailedResult(std::string(file.path) + "\n");
    return;
  }
  if (source != OOP_NIL && !VtMethodSourceToFile(source, file.fd, true)) {
    VtGiveUp(source);
    VtCommandFailed("VtMethodSourceToFile failed\n");
  }
  VtGiveUp(source);
  while (runEditor(editor, file, asked)) {
    if (answeredNo(q.ask("Do you want to compile your changes? "))) break;
    OopType text = readBack(file);
    if (text == OOP_NIL) {
      VtFailedResult("The edited file could not be read back.\n");
      break;
    }
    VtSetLastText(text);
    c.execText = false;
    VtOut("Compiling...\n\n", false);
    VtResetErrorRecord();
    c.lastClassSide = classSide;
    try {
      OopType answer = TwkCompileMethod(text, cls, c.currentCategory, OOP_NIL, OOP_NIL,
                                        classSide ? 1 : 0, static_cast<uint16_t>(t.compileEnv));
      VtCheckTwkErr();
      VtCompileAnswer(answer);
      if (givenClass != OOP_NIL) VtMakeCurrentClass(givenClass);
      break;
    } catch (const VtrException &ex) {
      TwkErrorSType e;
      if (ex.kind != VT_EXC_LIBRARY || !VtTakeHeldError(&e)) throw;
      if (!isCompileError(e)) {
        VtRestoreHeldError(e);
        throw;
      }
      VtOut("Errors were found in compilation:\n", false);
      VtHandleError(e);
      if (t.interruptFlag.load() != 0) break;
      if (answeredNo(q.ask("Do you want to edit and retry? "))) break;
    }
  }
  t.commandText.pos = t.commandText.text.size();
}

void editLast(Questions &q) {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  if (VtLastText() == OOP_NIL) VtCommandFailed("There is no text to edit.\n");
  VtSetSlot(c.currentMethod, OOP_NIL);
  if (TwkFetchObjImpl(c.lastText) != 1) {
    VtCheckTwkErr();
    VtCommandFailed("The given object is not a text object.\n");
  }
  bool asked = false;
  std::string editor = editorName(q, &asked, true);
  TempFile file;
  openTemp(&file);
  if (file.fd < 0) {
    VtFailedResult("Unable to open a temp file for editing.\n");
    VtCommandFailed(std::string(file.path) + "\n");
  }
  if (!VtMethodSourceToFile(c.lastText, file.fd, true)) {
    VtCommandFailed("VtMethodSourceToFile failed\n");
  }
  t.commandText.pos = t.commandText.text.size();
  if (!runEditor(editor, file, asked)) return;
  const bool exec = c.execText;
  if (answeredNo(q.ask(exec ? "Do you want to execute your changes? "
                            : "Do you want to compile your changes? "))) {
    return;
  }
  VtOut(exec ? "Executing...\n\n" : "Compiling...\n\n", false);
  VtSetLastText(OOP_NIL);
  OopType text = readBack(file);
  if (text == OOP_NIL) {
    VtCommandFailed("The edited file could not be read back.\n");
  }
  VtSetLastText(text);
  VtPrintStringObject(nullptr, text, true);
  VtOut("\n%\n", false);
  try {
    if (exec) {
      VtSetSlot(c.lastResult, OOP_NIL);
      VtExecutionScope executing;
      OopType result = TwkExecute_(text, OOP_NIL, static_cast<uint16_t>(c.execEnv));
      VtCheckTwkErr();
      executing.end();
      VtSetSlot(c.lastResult, result);
      VtDisplayResult(result);
      VtTrueResult();
    } else {
      OopType answer =
          TwkCompileMethod(text, c.currentClass, c.currentCategory, OOP_NIL, OOP_NIL,
                           c.lastClassSide ? 1 : 0, static_cast<uint16_t>(t.compileEnv));
      VtCheckTwkErr();
      VtCompileAnswer(answer);
    }
  } catch (const VtrException &ex) {
    TwkErrorSType e;
    if (ex.kind == VT_EXC_LIBRARY && VtTakeHeldError(&e)) {
      VtOut(isCompileError(e) ? "Errors were found in compilation:\n"
                              : "Errors were found in execution:\n",
            false);
      VtRestoreHeldError(e);
    }
    throw;
  }
}

}  // namespace

void VtEditCommand() {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  Questions q;
  if (!q.canAsk()) {
    // Refused whole, before the session is asked anything: the rest of
    // the command must not run as commands of its own.
    t.commandText.pos = t.commandText.text.size();
    VtCommandFailed("EDIT needs a terminal to ask its questions on; there is none.\n");
  }
  if (t.commandText.text.find(">>", t.commandText.pos) != std::string::npos) {
    OopType cls = OOP_NIL;
    bool classSide = false;
    std::string selector;
    VtParseMethodRef(false, &cls, &classSide, &selector);
    editMethod(q, classSide, false, cls, VtNewText(selector));
    VtTrueResult();
    return;
  }
  std::string word;
  VtNextWordUntil(true, nullptr, &word);
  const std::string upper = VtUpperWord(word);
  if (upper == "NEW") {
    std::string what;
    if (!VtNextWordUntil(false, nullptr, &what)) {
      editMethod(q, false, true, OOP_NIL, OOP_NIL);
    } else if (VtWordIsKeyword(what, "CLASSMETHOD", 2) || VtWordIsKeyword(what, "CMETH", 2)) {
      editMethod(q, true, true, OOP_NIL, OOP_NIL);
    } else if (VtWordIsKeyword(what, "TEXT", 1)) {
      VtSetLastText(VtNewText(""));
      c.execText = true;
      c.execEnv = t.compileEnv;
      editLast(q);
    } else if (VtWordIsKeyword(what, "METHOD", 1) || VtWordIsKeyword(what, "IMETH", 2)) {
      editMethod(q, false, true, OOP_NIL, OOP_NIL);
    } else {
      VtOut("unknown 'edit new' option - " + what + "\n", false);
    }
  } else if (upper == "LAST") {
    editLast(q);
  } else if (VtWordIsKeyword(word, "CLASSMETHOD:", 2) || VtWordIsKeyword(word, "CMETH", 2)) {
    editMethod(q, true, false, OOP_NIL, OOP_NIL);
  } else if (VtWordIsKeyword(word, "METHOD:", 1) || VtWordIsKeyword(word, "IMETH", 2)) {
    editMethod(q, false, false, OOP_NIL, OOP_NIL);
  } else {
    editMethod(q, false, false, OOP_NIL, VtNewText(word[0] == '#' ? word.substr(1) : word));
  }
  VtTrueResult();
}
