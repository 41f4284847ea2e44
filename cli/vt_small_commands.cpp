// HELP, TIME, SHELL and SPAWN, ENV.
#include <cstdio>

#include "host_help.h"
#include "host_process.h"
#include "host_time.h"
#include "vt_commands.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// Prints the prompt, reads one line from the innermost input source (the entry of t.in at
// t.inDepth) and strips its line ending in place. It returns nullptr at end of input or on a read
// error. HostHelp calls it to ask the user for input.
char *helpPrompt(const char *prompt, char *buffer, int size) {
  VtTool &t = Vt();
  std::fputs(prompt, stdout);
  std::fflush(stdout);
  FILE *in = t.in[t.inDepth].file;
  if (std::fgets(buffer, size, in) == nullptr) {
    return nullptr;
  }
  std::string line = buffer;
  // Strips both "\n" and "\r\n" endings, since the loop removes every trailing CR or LF.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  // The stripped line is never longer than what fgets put into buffer, so writing it back always
  // fits in size.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", line.c_str());
  return buffer;
}

void helpPrint(const char *text) {
  VtWrite(text);
}

// Marks the whole command line as used, so the command reader finds nothing left after HELP or
// SHELL has taken the rest of the line.
void consumeLine() {
  VtTool &t = Vt();
  t.commandText.pos = t.commandText.text.size();
  t.rawLine.clear();
  t.linePos = 0;
}

}  // namespace

void VtHelpCommand() {
  VtTool &t = Vt();
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  // The topic is everything after the leading blanks, and it may be empty.
  std::string topic = s.substr(i);
  consumeLine();
  std::fflush(stdout);
  // When HostHelp returns nonzero, only a newline is written. On zero, the built-in keyword list
  // below is shown instead.
  if (HostHelp("$TARNWELL/sys/", topic.c_str(), helpPrompt, helpPrint, "vantorhlp.txt") != 0) {
    VtWrite("\n");
    std::fflush(stdout);
    return;
  }
  std::string text = "Full help is not available.  Here is a list of available commands:\n";
  int listed = 0;
  for (size_t k = 0; k < VtCommandTableSize; ++k) {
    const VtCommandRow &row = VtCommandTable[k];
    // Commands that need a login are left out until the session is logged in.
    if (!t.loggedIn && row.needsLogin) {
      continue;
    }
    // Four keywords go on each row. For example, nine listed keywords give rows of 4, 4 and 1.
    if (listed > 0 && listed % 4 == 0) {
      text += "\n";
    }
    char cell[32];
    // Each keyword is padded or cut to exactly 20 columns.
    std::snprintf(cell, sizeof cell, "%-20.20s", row.keyword);
    text += cell;
    ++listed;
  }
  text += "\n\n";
  if (!t.loggedIn) {
    text += "More commands are available after you log in.\n";
  }
  VtWrite(text);
}

void VtTimeCommand() {
  VtTool &t = Vt();
  uint64_t now = HostFtimeMicrosecs();
  char stamp[128] = {0};
  // Splits the microsecond clock into whole seconds and milliseconds. For example, now =
  // 1234567890 gives 1234 s and 567 ms.
  HostTimeStampMsStr(static_cast<int64_t>(now / 1000000), static_cast<int>((now / 1000) % 1000),
                     stamp, sizeof stamp);
  std::string text = stamp;
  double cpu = HostGetCpuTime();
  char line[96];
  // A CPU time of zero is taken as not available, so both CPU lines are skipped.
  if (cpu != 0) {
    std::snprintf(line, sizeof line, "CPU time:%8.3f seconds\n", cpu);
    text += line;
  }
  // The first TIME only records a baseline. Each later TIME reports the time passed since the
  // previous TIME.
  if (!t.timeFirst) {
    std::snprintf(line, sizeof line, "Elapsed Real time:%8.3f seconds\n",
                  static_cast<double>(now - t.timePrevMicros) / 1e6);
    text += line;
    if (cpu != 0) {
      std::snprintf(line, sizeof line, "Elapsed CPU  time:%8.3f seconds\n", cpu - t.timePrevCpu);
      text += line;
    }
  }
  t.timePrevMicros = now;
  t.timePrevCpu = cpu;
  t.timeFirst = false;
  VtWrite(text);
}

void VtShellCommand() {
  VtTool &t = Vt();
  // The rest of the line, ';' and all, is the user's own host command.
  std::string command = t.commandText.text.substr(t.commandText.pos);
  consumeLine();
  // Output is flushed before the host command runs, so the host command's output follows this
  // tool's output and is not mixed into it.
  VtFlushAll();
  HostSpawn(command.c_str());
  VtWrite("\n\n");
}

// With an integer argument, this checks that the value is in 0..7 and stores it as the compile
// environment. With no argument, only the name ENV prints the current value. Any other name
// reports a missing parameter.
void VtEnvCommand(const char *name) {
  VtTool &t = Vt();
  int value = 0;
  if (VtNextOptionalInt(&value)) {
    if (value < 0 || value > 7) {
      char text[128];
      std::snprintf(text, sizeof text, "ERROR: arg out of range 0..%d for %s\n", 7, name);
      VtCommandFailed(text);
    }
    t.compileEnv = static_cast<unsigned>(value);
    return;
  }
  if (std::string(name) == "ENV") {
    VtWrite("current environment is " + std::to_string(t.compileEnv) + "\n");
    return;
  }
  VtCommandFailed("Parameter in command is missing.\n");
}
