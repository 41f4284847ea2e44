// The pause after an error or an unexpected result, for a user at a
// terminal: the script goes on after <return>, Ctrl-C ends it.
#include <string>

#include "host_terminal.h"
#include "vt_expect.h"
#include "vt_state.h"
#include "vt_tool.h"

int VtPause(const char *what, bool askToQuit) {
  VtTool &t = Vt();
  if (!t.stdinIsTty || !t.stdoutIsTty || !t.echo) {
    return 0;
  }
  VtFlushAll();
  std::string prompt =
      askToQuit ? std::string("Vantor pausing after ") + what +
                      ", type <return> to continue, ctl-C to quit ?"
                : std::string("Vantor pausing for ") + what + ", type <return> to continue";
  VtWrite(prompt);
  VtFlushAll();
  constexpr size_t kMaxLine = 255;
  std::string line;
  bool tooLong = false;
  t.waitingForInput = 1;
  while (true) {
    int c = HostFgetc(stdin);
    if (c == -2 || t.interruptFlag.load() != 0) {
      t.waitingForInput = 0;
      VtRaiseInterrupt();
    }
    if (c == -1 || c == '\n') {
      break;
    }
    if (line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  t.waitingForInput = 0;
  if (tooLong) {
    VtWrite("\n LINE TOO LONG in interactive input\n");
  }
  return static_cast<int>(line.size());
}
