// The IFERR table: up to ten command lines that the command loop replays,
// in slot order, after the next counted error.
#include <array>
#include <cstdio>

#include "vt_commands.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_text.h"
#include "vt_tool.h"

namespace {

constexpr int kSlots = 10;
constexpr size_t kMaxReplayLine = 64999;

struct IfErrSlot {
  std::string text;
  int lineNumber = 1;
};

struct IfErrTable {
  std::array<IfErrSlot, kSlots> slots;
  int count = 0;     // slots holding text
  int current = -1;  // slot being replayed (0-based), -1 when none
  bool armed = false;
  bool stop = false;
  bool replayedLastPass = false;
  VtSavedStack *markedStack = nullptr;  // marked in use by this replay
};

IfErrTable gTable;

void recount() {
  gTable.count = 0;
  for (const IfErrSlot &s : gTable.slots) {
    gTable.count += s.text.empty() ? 0 : 1;
  }
}

void store(int slot) {
  VtTool &t = Vt();
  std::string &s = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < s.size() && VtIsBlank(s[i])) {
    ++i;
  }
  // The text may be a SET PASSWORD: line: a refused one is wiped as it
  // goes, and so is the text it replaces in its slot.
  std::string text = s.substr(i);
  VtWipeOnExit wipe{&text};
  t.commandText.pos = s.size();
  switch (VtCheckIfErrText(text)) {
    case VT_IFERR_EXEC_NO_PERCENT:
      t.rawLine.clear();
      t.linePos = 0;
      VtCommandFailed("EXEC in IFERR command not terminated with '%'\n");
    case VT_IFERR_SEMICOLON:
      t.rawLine.clear();
      t.linePos = 0;
      VtCommandFailed("semicolon ';' not allowed in IFERR command\n");
    case VT_IFERR_TEXT_OK:
      break;
  }
  // The slot's old text, which may hold a password too, goes to the wipe.
  gTable.slots[slot].text.swap(text);
  gTable.slots[slot].lineNumber = gTable.slots[slot].text.empty() ? 1 : t.commandText.lineNumber;
  recount();
}

void ifErrNumbered() {
  VtTool &t = Vt();
  int n = VtNextInt32Arg();
  if (n < 1 || n > kSlots) {
    char text[80];
    std::snprintf(text, sizeof text, "first argument to IFERR must be >= 1 and <= %d \n", kSlots);
    t.rawLine.clear();
    t.linePos = 0;
    t.commandText.pos = t.commandText.text.size();
    VtPrintErrorLine(OOP_ILLEGAL, text);
    return;
  }
  store(n - 1);
}

void ifErrList() {
  for (int i = 0; i < kSlots; ++i) {
    const IfErrSlot &s = gTable.slots[i];
    if (!s.text.empty()) {
      // A stored SET PASSWORD: is shown masked, as the line echo shows it.
      VtWriteUtf8("IFERR " + std::to_string(i + 1) + "  " + VtMaskSecrets(s.text) + "\n");
    }
  }
}

void ifErrClear() {
  for (IfErrSlot &s : gTable.slots) {
    VtWipe(&s.text);
    s.lineNumber = 1;
  }
  gTable.count = 0;
}

}  // namespace

void VtIfErrCommand(int code) {
  switch (code) {
    case VT_CMD_IFERROR:
      store(0);
      return;
    case VT_CMD_IFERR:
      ifErrNumbered();
      return;
    case VT_CMD_IFERR_LIST:
      ifErrList();
      return;
    default:
      ifErrClear();
      return;
  }
}

bool VtIfErrReplaying() {
  return gTable.armed;
}

void VtIfErrAfterCountedError() {
  VtTool &t = Vt();
  if (t.pauseOnError) {
    if (gTable.count > 0) {
      VtWrite("Skipping iferr executions\n");
    }
    return;
  }
  if (t.inputPauseOnError && t.stdinIsTty) {
    return;
  }
  if (gTable.count > 0 && !gTable.armed) {
    gTable.armed = true;
    gTable.current = -1;
    gTable.replayedLastPass = false;
    // The failed command's stack stays while the replay runs.
    if (VtSavedStack *s = VtCurrentSavedStack(); s != nullptr && !s->inUse) {
      s->inUse = true;
      gTable.markedStack = s;
    }
  }
}

void VtIfErrDisarm() {
  if (gTable.markedStack != nullptr && VtCurrentSavedStack() == gTable.markedStack) {
    gTable.markedStack->inUse = false;
  }
  gTable.markedStack = nullptr;
  gTable.armed = false;
  gTable.current = -1;
  gTable.replayedLastPass = false;
}

void VtIfErrStopReplay() {
  if (!gTable.armed) {
    return;
  }
  VtWrite("  Terminating IFERR executions\n");
  gTable.stop = true;
  VtIfErrDisarm();
}

bool VtIfErrTakeStop() {
  bool stop = gTable.stop;
  gTable.stop = false;
  return stop;
}

bool VtIfErrNextLine() {
  VtTool &t = Vt();
  if (gTable.armed) {
    for (int i = gTable.current + 1; i < kSlots; ++i) {
      const IfErrSlot &s = gTable.slots[i];
      if (s.text.empty()) {
        continue;
      }
      gTable.current = i;
      gTable.replayedLastPass = true;
      VtReplaceRawLine(s.text.substr(0, kMaxReplayLine), s.lineNumber);
      VtWriteUtf8("vantor > exec iferr " + std::to_string(i + 1) + " : " +
                  VtMaskSecrets(t.rawLine) + " \n");
      return true;
    }
    // No further slot: the replay ends, and nothing of the line that the
    // last slot left behind runs.
    bool replayed = gTable.replayedLastPass;
    VtIfErrDisarm();
    if (replayed) {
      t.rawLine.clear();
      t.linePos = 0;
    }
  }
  return false;
}
