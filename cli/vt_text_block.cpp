// The text block of RUN and its family: the lines after the command up to
// a line that begins with the terminator ('%', or ']' for TMETHOD).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_terminal.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

// A block's lines are not bounded by the raw line: each is read whole.  A
// file's carriage returns are dropped wherever they stand; a terminal's line
// loses only a final one.  Both answer 1 for a line, 0 at end of input; a
// terminal read answers -2 when interrupted.
int readTerminalLine(FILE *file, std::string *line) {
  line->clear();
  bool any = false;
  while (true) {
    int c = HostFgetc(file);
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
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return 1;
}

// The C library's line buffer, kept for a whole block.
struct LineBuffer {
  char *raw = nullptr;
  size_t room = 0;
  LineBuffer() = default;
  LineBuffer(const LineBuffer &) = delete;
  LineBuffer &operator=(const LineBuffer &) = delete;
  ~LineBuffer() { std::free(raw); }
};

// A file's line, read whole by the C library rather than a byte at a time
// (a block may be megabytes).  NUL bytes are kept.
int readFileLine(FILE *file, LineBuffer *buffer, std::string *line) {
  const ssize_t n = getline(&buffer->raw, &buffer->room, file);
  if (n <= 0) {
    line->clear();
    return 0;
  }
  size_t length = static_cast<size_t>(n);
  if (buffer->raw[length - 1] == '\n') {
    --length;
  }
  line->assign(buffer->raw, length);
  if (std::memchr(buffer->raw, '\r', length) != nullptr) {
    line->erase(std::remove(line->begin(), line->end(), '\r'), line->end());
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
  if (code == VT_CMD_EXEC) {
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
  LineBuffer buffer;
  while (true) {
    t.waitingForInput = 1;
    int r =
        interactive ? readTerminalLine(top.file, &line) : readFileLine(top.file, &buffer, &line);
    t.waitingForInput = 0;
    if (r == -2 || t.interruptFlag.load() != 0) {
      VtRaiseInterrupt();
    }
    if (r == 0) {
      break;
    }
    ++top.lineCount;
    line += '\n';
    // Echoed only where some output takes it: with no output file and the
    // echo off, the whole block would be widened for nothing.
    if (t.echo || t.outTop >= 0) {
      VtPrintTabExpanded(line);
    }
    line.pop_back();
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
