// The interpreter's one state record.
#include "vt_state.h"

#include "vt_text.h"

VtTool &Vt() {
  // Built on first use and never destroyed: exit handlers and the interrupt
  // thread may still look at it while the process ends.
  static VtTool *tool = new VtTool();
  return *tool;
}

void VtSavedLine::set(std::string value, int line) {
  VtWipe(&text);
  text = std::move(value);
  pos = 0;
  lineNumber = line;
}

void VtReplaceRawLine(std::string line, int lineNumber) {
  VtTool &t = Vt();
  VtWipe(&t.rawLine);
  t.rawLine = std::move(line);
  t.linePos = 0;
  t.rawLineNumber = lineNumber;
}
