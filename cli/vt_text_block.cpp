// The text block of RUN and its family: the lines after the command up to
// a line that begins with the terminator ('%', or ']' for TMETHOD).
#include "host_terminal.h"
#include "vt_code_session.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// One line of any length (a block's lines are not bounded by the raw line).
// A file's carriage returns are dropped wherever they stand; a terminal's
// line loses only a final one.  Answers 1, 0 at end of input, -2 for an
// interrupted terminal read.
int readBlockLine(FILE *file, bool isTty, std::string *line) {
  line->clear();
  bool any = false;
  while (true) {
    int c = isTty ? HostFgetc(file) : getc_unlocked(file);
    if (c == -2) {
      return -2;
    }
    if (c == EOF) {
      return any ? 1 : 0;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    if (c == '\r' && !isTty) {
      continue;
    }
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return 1;
}

}  // namespace

std::string VtReadTextBlock(int code, char terminator) {
  VtTool &t = Vt();
  std::string block;
  const std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  std::string rest = s.substr(i);
  t.commandText.set(std::string(), t.commandText.lineNumber);
  if (code == 17) {
    size_t pct = rest.find('%');
    if (pct != std::string::npos) {
      return rest.substr(0, pct);
    }
    block = rest + "\n";
  } else if (!rest.empty()) {
    VtWrite("   rest of the command ('" + rest + "') was ignored.\n");
  }
  VtInFile &top = t.in[t.inDepth];
  bool interactive = t.inDepth == 0 && top.interactive;
  std::string line;
  while (true) {
    t.waitingForInput = 1;
    int r = readBlockLine(top.file, interactive, &line);
    t.waitingForInput = 0;
    if (r == -2 || t.interruptFlag.load() != 0) {
      VtRaiseInterrupt();
    }
    if (r == 0) {
      break;
    }
    ++top.lineCount;
    VtPrintTabExpanded(line + "\n");
    if (!line.empty() && line[0] == terminator) {
      if (terminator == ']') {
        block += ']';
      }
      break;
    }
    block += line;
    block += '\n';
  }
  return block;
}
