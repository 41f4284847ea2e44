// The stack of output files (OUTPUT PUSH, APPEND, PUSHNEW, ONLY and POP).
#include <cctype>
#include <cstring>
#include <ctime>

#include "host_env.h"
#include "host_filename.h"
#include "host_error.h"
#include "host_file.h"
#include "host_file_info.h"
#include "host_time.h"
#include "utl_string.h"
#include "vt_objects.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Case is ignored, so "POP", "pop" and "Pop" are the same word.
bool sameWordIgnoringCase(const std::string &a, const char *b) {
  return HostStrCmpi(a.c_str(), b) == 0;
}

std::string expandName(const std::string &name) {
  char expanded[2048 + 1];
  // A name the host cannot expand is used as given; the expansion must fit in 2048 bytes plus the
  // terminator.
  if (!HostExpandFileName(name.c_str(), expanded, sizeof expanded)) {
    return name;
  }
  return expanded;
}

[[noreturn]] void openFailed(const std::string &name, const char *reason) {
  // Echo is forced first so that the failure is shown even when echo is off.
  VtForceEcho(1);
  VtWrite("Can't open file '" + name + "'.\n");
  VtCommandFailed(std::string(reason) + "\n");
}

bool exists(const std::string &path, int64_t *modTime) {
  HostError err;
  // A file is judged to exist when its modification time can be read, and modTime receives that
  // time.
  return HostFileModTime(path.c_str(), modTime, &err) != 0;
}

// PUSHNEW: the first of name, base_1.ext, base_2.ext ... that does not
// exist, created exclusively so that a file that appears between the look
// and the open is skipped, never overwritten.  When every name up to 999 is
// taken, the oldest of them is overwritten.
FILE *openFreeName(const std::string &path, std::string *used, char *errText, size_t errSize) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "run.d/log" keeps no extension and next
  // tries "run.d/log_1", while "out.txt" tries "out_1.txt".
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) {
    dot = std::string::npos;
  }
  std::string base = dot == std::string::npos ? path : path.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  // The starting time lies past the present, so any existing candidate can become the oldest.
  int64_t oldestTime = HostTime() + 100;
  std::string oldest = path;
  for (int counter = 0; counter <= 999; ++counter) {
    std::string candidate = counter == 0 ? path : base + "_" + std::to_string(counter) + ext;
    int64_t modTime = 0;
    if (exists(candidate, &modTime)) {
      if (modTime < oldestTime) {
        oldestTime = modTime;
        oldest = candidate;
      }
      continue;
    }
    FILE *f = HostFopenErrText(candidate.c_str(), "wx", errText, errSize);
    if (f != nullptr) {
      *used = candidate;
      return f;
    }
    // The exclusive open failed. If the file now exists, another writer made it and the next
    // number is tried; otherwise the failure is real and is reported under this name.
    if (exists(candidate, &modTime)) {
      continue;  // created by someone else meanwhile
    }
    *used = candidate;
    return nullptr;
  }
  *used = oldest;
  FILE *f = HostFopenErrText(oldest.c_str(), "w", errText, errSize);
  if (f != nullptr) {
    VtWrite("overwriting " + oldest + "\n");
  }
  return f;
}

}  // namespace

void VtFlushOutputs(int depth) {
  VtTool &t = Vt();
  // Entries 0 through depth are flushed, but never past the top of the stack.
  for (int i = 0; i <= depth && i <= t.outTop; ++i) {
    std::fflush(t.out[i].file);
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

void VtSupPushOutput(const std::string &name, int mode) {
  VtTool &t = Vt();
  // An outTop below 0 means the stack is empty; one more entry must still fit under
  // VT_MAX_OUTPUT_FILES.
  if (t.outTop + 1 >= VT_MAX_OUTPUT_FILES) {
    VtCommandFailed("There are too many files pushed - Can't open " + t.token.text + " \n");
  }
  std::string rest = name;
  const char *openMode = "w";
  // A leading '&' is dropped in every mode, but only PUSH turns it into append: "&log.txt" appends
  // to log.txt, while PUSHNEW searches for a free name based on log.txt.
  if (!rest.empty() && rest[0] == '&') {
    rest.erase(0, 1);
    if (mode == 0) {
      openMode = "a";
    }
  }
  if (mode == 1) {
    openMode = "a";
  }
  std::string path = expandName(rest);
  char errText[HOST_ERRTEXT_SIZE] = {0};
  FILE *f;
  std::string used = name;
  // PUSHNEW replaces path with the name it chose, and that name is what a failure reports and what
  // the entry records.
  if (mode == 2) {
    f = openFreeName(path, &path, errText, sizeof errText);
    used = path;
  } else {
    f = HostFopenErrText(path.c_str(), openMode, errText, sizeof errText);
  }
  if (f == nullptr) {
    openFailed(mode == 2 ? path : name, errText);
  }
  // Files already on the stack are flushed before the new one takes over, so their buffered output
  // comes first.
  VtFlushOutputs(t.outTop);
  std::lock_guard<std::recursive_mutex> hold(t.outputLock);
  VtOutFile &o = t.out[++t.outTop];
  o.file = f;
  o.newlineCount = 0;
  // With alsoLower at 1, output is copied to the files below as well, until ONLY clears it.
  o.alsoLower = 1;
  o.name = used;
  o.path = path;
  t.currentOut = f;
}

void VtSupPopOutput() {
  VtTool &t = Vt();
  std::unique_lock<std::recursive_mutex> hold(t.outputLock);
  if (t.outTop < 0) {
    t.currentOut = stdout;
    // The lock is released before the failure unwinds.
    hold.unlock();
    VtCommandFailed("There are no output files to pop.\n");
  }
  VtOutFile &o = t.out[t.outTop];
  // stdout may sit on the stack and is never closed.
  if (o.file != stdout) {
    std::fclose(o.file);
  }
  o = VtOutFile();
  --t.outTop;
  // The file below becomes current, or stdout when the stack is now empty.
  t.currentOut = t.outTop >= 0 ? t.out[t.outTop].file : stdout;
}

void VtOutputCommand() {
  VtTool &t = Vt();
  VtNextToken(true);
  std::string word = t.token.text;
  if (sameWordIgnoringCase(word, "pop")) {
    VtSupPopOutput();
    return;
  }
  int mode = 0;
  if (sameWordIgnoringCase(word, "append")) {
    mode = 1;
  } else if (sameWordIgnoringCase(word, "push")) {
    mode = 0;
  } else if (sameWordIgnoringCase(word, "pushnew")) {
    mode = 2;
  } else {
    mode = -1;
  }
  if (mode >= 0) {
    VtNextToken(true);
    word = t.token.text;
  } else {
    mode = 0;
  }
  VtSupPushOutput(word, mode);
  // The position is saved so that a word after the file name that is not ONLY can be put back.
  size_t before = t.commandText.pos;
  if (VtNextToken(false)) {
    if (sameWordIgnoringCase(t.token.text, "only")) {
      // Under OMIT PUSHONLY the word is taken and ignored: the output
      // still reaches the files below and the terminal.
      if (!VtDisplay().pushOnlyOmitted) {
        t.out[t.outTop].alsoLower = 0;
      }
    } else {
      // Not ours: left for the "rest of the command" warning.
      t.commandText.pos = before;
    }
  }
}

void VtCloseAllFiles(bool keepInputs, bool keepOutputs) {
  VtTool &t = Vt();
  if (!keepInputs) {
    // Input entry 0 is kept; each deeper entry is closed unless it is stdin, then cleared.
    while (t.inDepth > 0) {
      VtInFile &e = t.in[t.inDepth];
      if (e.file != nullptr && e.file != stdin) {
        std::fclose(e.file);
      }
      e = VtInFile();
      --t.inDepth;
    }
  }
  if (!keepOutputs) {
    std::lock_guard<std::recursive_mutex> hold(t.outputLock);
    // Every output entry is removed under the output lock, and output returns to stdout.
    while (t.outTop >= 0) {
      if (t.out[t.outTop].file != stdout) {
        std::fclose(t.out[t.outTop].file);
      }
      t.out[t.outTop] = VtOutFile();
      --t.outTop;
    }
    t.currentOut = stdout;
  }
}
