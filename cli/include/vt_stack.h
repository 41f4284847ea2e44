// The stack commands: saved stacks shown frame by frame, frames selected
// and their temporaries read and changed, and the scheduler's processes.
#ifndef TW_VT_STACK_H
#define TW_VT_STACK_H

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "twk_oop_type.h"
#include "vt_text.h"

// The display settings the stack commands read: the tool's own (LEVEL and
// OOPS and STACKTEMPS from VtDisplay(), SINGLECOLUMN and STACKPAD from
// VtSettings()), which DISPLAY/OMIT, LEVEL, SET and STATUS read and change.
struct VtStackSettings {
  int &level;
  bool &oops;
  bool &stackTemps;
  bool &singleColumn;
  int &stackPad;
};
VtStackSettings &VtStackSet();

constexpr int VT_WHOLE_STACK = INT_MAX;
// From the selected frame to the end of the stack.
constexpr int VT_REST_OF_STACK = INT_MAX - 1;

// ---- pure (vt_stack_words.cpp)
// Whether a command word (in capitals) is a leading part of keyword (the
// debugging commands' subcommands match by any leading part).
bool VtLeadingPartOf(const std::string &upperWord, const char *keyword);
// WHERE's argument as a display: start, count and pattern, or a refusal.
struct VtWhereArg {
  const char *refusal = nullptr;
  int start = 0;
  int count = VT_WHOLE_STACK;
  std::string pattern;
};
VtWhereArg VtParseWhereArg(const std::string &word);
// The first level a display without a pattern shows.
int VtFirstFrameOf(int start, int count, int selected);
// A frame's temporaries: how many there are (names and values may differ
// in number), how many are visible, and the line width of the layout.
struct VtTempLayout {
  size_t count = 0;
  int visible = 0;
  int width = 1;
};
VtTempLayout VtLayoutTemps(const std::vector<std::string> &names, int64_t contentsSize,
                           bool stackTemps);

// The frame line of `level` of the selected stack: 1 printed, 0 not
// matching the patterns, -2 beyond the end of the stack.
int VtPrintFrameLine(const std::string &prefix, int slot, int level, bool current,
                     const std::string &pattern, const std::string &pattern2);
void VtDisplayStack(int start, int count, bool required, bool shortForm,
                    const std::string &pattern = "", const std::string &pattern2 = "",
                    bool hideProcess = false);
void VtDisplayFrameContents(int level, OopType contents, bool showReceiver);
void VtSelectFrame(int level, bool show);
int VtFrameMatches(int slot, int level, const std::string &pattern);
constexpr int VT_SELECTED_STACK = INT_MIN;
// Selects saved stack n (VT_SELECTED_STACK: the selected one) and shows its header line
// and its frames; with clear the slot is released instead.
void VtSelectSavedStack(int n, bool clear, bool wholeStack);
void VtRefreshSchedulerStacks();
// Frees the slots taken from the scheduler's list (without terminating)
// and marks the thread list stale.
void VtClearSchedulerStacks();
void VtRefreshThreads();
void VtListProcesses();

// The handlers; false when `code` is not a stack command.
bool VtStackCommand(int code);
// BREAK, STEP, NBSTEP, CONTINUE, DISASSEM, STACKWAITFORDEBUG.
bool VtStepCommand(int code);
void VtBreakCommand();
void VtWarnNativeStack();
// Sessions made by DEBUGVELL (vt_debug_session.cpp): true when `code`
// (typed as `word`) is refused in the current session, after the refusal
// was printed; DETACH, RESUME and KILL, false for any other code.
bool VtRefusedForSession(int code, const std::string &word);
bool VtDebugSessionCommand(int code);
// The session-state value a DEBUGVELL session is told for command `code`.
void VtSetSessionState(int code);
// The selected stack when it can be continued, else a command error.
int VtContinuableStack();

#endif
