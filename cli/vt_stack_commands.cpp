// STACK and STK, WHERE, FRAME, FR_CLS, FR_1, UP, DOWN, TEMPORARY; THREADS,
// THREAD and ALLSTACKS.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "twk_object.h"
#include "vt_code_session.h"
#include "vt_commands.h"
#include "vt_library.h"
#include "vt_object_args.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_stack.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Scheduler queries are sent to kSchedulerClass. STACK SET checks its argument's kind against
// kProcessClass.
constexpr OopType kSchedulerClass = 116481;
constexpr OopType kProcessClass = 134657;

// The next word of the command, or empty at the end of the line.
std::string nextWord() {
  return VtNextToken(false) ? Vt().token.text : std::string();
}

bool isNumber(const std::string &w) {
  // Only the first character is tested, so "12x" counts as a number, and VtParseInteger decides
  // its value.
  return !w.empty() && std::isdigit(static_cast<unsigned char>(w[0]));
}

// Fails the command when there is no session data, so callers can always use the reference.
VtSessionData &sessionData() {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) VtCommandFailed("Stack is not active\n");
  return *d;
}

bool debugSession() {
  VtSessionData *d = VtGetSessionData();
  return d != nullptr && d->debugSession;
}

VtSavedStack &requireStack() {
  VtSavedStack *s = VtCurrentSavedStack();
  if (s == nullptr) VtCommandFailed("Stack is not active\n");
  return *s;
}

// Dereferences the session data without a check. Here it is called only after a current saved
// stack was found.
int currentSlot() {
  return static_cast<int>(VtGetSessionData()->currentStack);
}

// Clears the code commands' current method before moving. The move is relative: UP passes +1, so
// from level 3 it goes to level 4.
void moveFrame(int delta, bool show) {
  VtSetSlot(VtCode().currentMethod, OOP_NIL);
  VtSavedStack &s = requireStack();
  VtSelectFrame(s.frameLevel + delta, show);
}

// A slot with no process, or -1.
int freeSlot(VtSessionData &d) {
  for (int i = 0; i < VT_STACK_SLOTS; ++i) {
    if (d.stacks[i].process == OOP_NIL) {
      if (i > d.lastStack) d.lastStack = i;
      return i;
    }
  }
  return -1;
}

// Only slots 0..lastStack are searched.
int slotOf(const VtSessionData &d, OopType process) {
  for (int i = 0; i <= d.lastStack && i < VT_STACK_SLOTS; ++i) {
    if (d.stacks[i].process == process) return i;
  }
  return -1;
}

// A newly held process starts at frame level 1. When there is a holder object, the process is also
// stored there at the one-based index slot + 1, so slot 0 goes to index 1.
void holdInSlot(VtSessionData &d, int slot, OopType process) {
  d.stacks[slot].process = process;
  d.stacks[slot].frameLevel = 1;
  if (d.stackHolder != OOP_NIL) {
    TwkStoreOop(d.stackHolder, slot + 1, process);
    VtCheckTwkErr();
  }
}

}  // namespace

// Releases only the stacks marked fromScheduler. Stacks added by STACK SET, which never sets that
// flag, are kept. The thread list is then marked stale, so the next THREAD or ALLSTACKS fetches it
// again.
void VtClearSchedulerStacks() {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) return;
  for (int i = 0; i <= d->lastStack && i < VT_STACK_SLOTS; ++i) {
    if (d->stacks[i].process != OOP_NIL && d->stacks[i].fromScheduler) {
      VtReleaseSavedStack(i, false);
    }
  }
  VtMarkThreadsStale();
}

namespace {

// With no word, the whole stack is shown. A number limits how many frames are shown. Any other
// word is a modifier that may be abbreviated, tried in the order below.
void stackCommand(bool shortForm) {
  const std::string word = nextWord();
  if (word.empty()) {
    VtDisplayStack(0, VT_WHOLE_STACK, true, shortForm);
    return;
  }
  if (isNumber(word)) {
    VtDisplayStack(0, static_cast<int>(VtParseInteger(word)), true, shortForm);
    return;
  }
  const std::string w = VtUpperWord(word);
  // A lone S is refused before the prefix tests, which would otherwise take it as SCOPE, the first
  // one tried.
  if (w == "S") {
    VtCommandFailed("error: option could be any of\n  SAVE\n  SCOPE\n");
  }
  // Because modifiers are tried in order, an abbreviation goes to the first match: "T" means TRIM,
  // not TERMINATE, and "D" means DOWN, not DELETE.
  if (VtLeadingPartOf(w, "SCOPE")) {
    VtSavedStack &s = requireStack();
    int n = 0;
    // The frame number is checked against the process with _frameOffsetAt: before it is stored.
    // Without a number, only the current frame's line is printed.
    if (VtNextOptionalInt(&n)) {
      if (n < 1) VtCommandFailed("frame number must be > 0\n");
      OopType offset = VtSend(s.process, "_frameOffsetAt:", {VtSmallInt(n)});
      if (offset == OOP_NIL) VtCommandFailed("frame is beyond end of stack\n");
      s.frameLevel = n;
    }
    VtPrintFrameLine("", currentSlot(), s.frameLevel, false, "", "");
  } else if (VtLeadingPartOf(w, "UP")) {
    moveFrame(1, false);
  } else if (VtLeadingPartOf(w, "DOWN")) {
    moveFrame(-1, false);
  } else if (VtLeadingPartOf(w, "TRIM")) {
    if (debugSession()) VtCommandFailed("TRIM not allowed in session from DEBUGVELL\n");
    VtSavedStack &s = requireStack();
    // Success is taken as the process answering itself. After trimming, level 1 becomes the
    // selected frame.
    OopType answer = VtSend(s.process, "_trimStackToLevel:", {VtSmallInt(s.frameLevel)});
    if (answer != s.process) VtCommandFailed("Error during STACK TRIM\n");
    s.frameLevel = 1;
    VtPrintFrameLine("", currentSlot(), 1, false, "", "");
  } else if (VtLeadingPartOf(w, "SAVE")) {
    requireStack().inUse = true;
  } else if (VtLeadingPartOf(w, "NOSAVE")) {
    if (debugSession()) {
      // NOSAVE in a debug session only prints a notice, where TRIM, TERMINATE and DELETE fail the
      // command.
      VtWrite("NOSAVE not allowed in session from DEBUGVELL\n");
      return;
    }
    requireStack().inUse = false;
  } else if (VtLeadingPartOf(w, "CHANGE")) {
    VtSelectSavedStack(VtNextInt32Arg(), false, false);
  } else if (VtLeadingPartOf(w, "TERMINATE")) {
    if (debugSession()) VtCommandFailed("TERMINATE not allowed in session from DEBUGVELL\n");
    if (VtCurrentSavedStack() != nullptr) VtReleaseSavedStack(currentSlot(), true);
  } else if (VtLeadingPartOf(w, "DELETE")) {
    if (debugSession()) VtCommandFailed("DELETE not allowed in session from DEBUGVELL\n");
    // A word that is not a number becomes -1 and fails the range test. For example, with lastStack
    // 3, "DELETE 5" reports the bound 3.
    const std::string which = VtUpperWord(nextWord());
    if (which == "ALL") {
      VtReleaseAllSavedStacks(true);
    } else {
      VtSessionData &d = sessionData();
      const int64_t n = isNumber(which) ? VtParseInteger(which) : -1;
      if (n < 0 || n > d.lastStack) {
        VtCommandFailed("stack number must be >= 0 and <= " + std::to_string(d.lastStack) + " \n");
      }
      VtReleaseSavedStack(static_cast<int>(n), true);
    }
  } else if (VtLeadingPartOf(w, "SET")) {
    VtObjSpec spec;
    if (!VtReadObjectSpec(false, &spec)) {
      VtPrintErrorLine(OOP_ILLEGAL, "missing TwProcess argument\n");
      VtRaiseCommandError();
    }
    OopType process = spec.object;
    // The argument is saved before any further server calls, and its kind is checked before the
    // scheduler's processes are fetched.
    TwkSaveObjs(&process, 1);
    VtCheckTwkErr();
    const bool isProcess = TwkIsKindOf(process, kProcessClass);
    VtCheckTwkErr();
    if (!isProcess) VtCommandFailed("Argument is not a TwProcess\n");
    VtRefreshSchedulerStacks();
    VtSessionData &d = sessionData();
    // When the process is already held, for example because the refresh just added it, the command
    // ends without changing the selected stack.
    if (slotOf(d, process) >= 0) return;
    const int slot = freeSlot(d);
    if (slot < 0) {
      VtCommandFailed("Error, scheduler has more than " + std::to_string(VT_STACK_SLOTS) +
                      " stacks\n");
    }
    // A new slot is marked in use and resumable and becomes the selected stack.
    holdInSlot(d, slot, process);
    d.stacks[slot].inUse = true;
    d.stacks[slot].resumable = true;
    d.currentStack = slot;
  } else if (VtLeadingPartOf(w, "ALL")) {
    // Prints the top frame of each held stack, with "*" marking the selected slot.
    VtSessionData *d = VtGetSessionData();
    bool any = false;
    for (int i = 0; d != nullptr && i <= d->lastStack && i < VT_STACK_SLOTS; ++i) {
      if (d->stacks[i].process == OOP_NIL) continue;
      any = true;
      const std::string prefix = (i == d->currentStack ? "*" : " ") + std::to_string(i) + ":  ";
      VtPrintFrameLine(prefix, i, 1, false, "", "");
    }
    if (!any) VtWrite("There are no saved stacks.\n");
  } else {
    VtCommandFailed("The modifier for the STACK command is illegal.\n");
  }
}

void whereCommand() {
  const VtWhereArg a = VtParseWhereArg(nextWord());
  // VtParseWhereArg supplies the start, count and pattern. A refusal text fails the command.
  if (a.refusal != nullptr) VtCommandFailed(a.refusal);
  VtDisplayStack(a.start, a.count, true, true, a.pattern);
}

// FRAME, FR_CLS and FR_1: SINGLECOLUMN (and CLASSOOPS for FR_CLS) for the
// command only, restored also when it fails.
void frameCommand(int code) {
  // CLASSOOPS is kept twice: the display's and the code commands' copy.
  struct Keep {
    // These members initialize when keep is built, before any change below. The destructor writes
    // them back both on return and during unwinding.
    bool single = VtStackSet().singleColumn;
    bool classOops = VtDisplay().classOops;
    bool codeClassOops = VtCode().classOops;
    ~Keep() {
      VtStackSet().singleColumn = single;
      VtDisplay().classOops = classOops;
      VtCode().classOops = codeClassOops;
    }
  } keep;
  if (code == VT_CMD_FR_1) VtStackSet().singleColumn = true;
  // FR_CLS sets both copies of CLASSOOPS, and Keep restores both.
  if (code == VT_CMD_FR_CLS) VtDisplay().classOops = VtCode().classOops = true;
  int n = 0;
  // With a number, that frame is selected and shown. Otherwise the selected frame is shown with
  // its temporaries.
  if (VtNextOptionalInt(&n)) {
    VtSelectFrame(n, true);
  } else {
    VtDisplayStack(0, 1, true, false);
  }
}

void upDownCommand(int sign) {
  // The step defaults to 1. For example, "DOWN 3" moves by -3.
  int n = 1;
  VtNextOptionalInt(&n);
  moveFrame(sign * n, true);
}

// With no word, every temporary of the selected frame is shown. A word names one temporary, either
// by index or by name, and may be followed by a new value to store.
void temporaryCommand() {
  VtSavedStack &s = requireStack();
  const int level = s.frameLevel;
  const std::string word = nextWord();
  if (word.empty()) {
    VtDisplayFrameContents(level, OOP_NIL, false);
    return;
  }
  OopType contents = VtSend(s.process, "_frameContentsAt:", {VtSmallInt(level)});
  if (contents == OOP_NIL) VtCommandFailed("Variable does not exist in current frame.\n");
  int64_t size = TwkFetchVaryingSize_(contents);
  VtCheckTwkErr();
  // A leading '-' also counts as a number, so a negative index reaches the "cannot modify
  // receiver" refusal.
  const bool byNumber = isNumber(word) || word[0] == '-';
  int64_t index = 0;
  OopType value = OOP_NIL;
  if (byNumber) {
    index = VtParseInteger(word);
    // The first 10 slots of the contents are frame header, so temp 1 is at slot 11. For example, a
    // size of 14 allows temps 1..4.
    if (index >= 1 && index <= size - 10) {
      value = TwkFetchVaryingOop(contents, 10 + index);
      VtCheckTwkErr();
    } else if (VtAtLineEnd()) {
      VtGiveUp(contents);
      VtCommandFailed("Variable does not exist in current frame.\n");
    }
  } else {
    OopType name = VtNewText(word);
    OopType pair = VtSend(s.process, "_frameAt:tempNamed:", {VtSmallInt(level), name});
    if (pair == OOP_NIL) {
      VtGiveUp(name);
      VtGiveUp(contents);
      VtCommandFailed("Variable does not exist in current frame.\n");
    }
    // The second element of the answered pair is taken as the value.
    value = TwkFetchVaryingOop(pair, 2);
    VtCheckTwkErr();
    VtGiveUp(pair);
    VtGiveUp(name);
  }
  VtGiveUp(contents);
  // At line end, the value is displayed and becomes the last result. The previous last result is
  // queued for release.
  if (VtAtLineEnd()) {
    VtQueueRelease(VtLastResult());
    VtLastResult() = value;
    VtDisplayResult(value);
    return;
  }
  // Assignment is only allowed by name. An index below 1 gets its own message.
  if (byNumber) {
    VtCommandFailed(index < 1 ? "cannot modify receiver\n"
                              : "must specify a temp by name to change it\n");
  }
  // The new value becomes the last result before the server is asked to store it with
  // _frameAt:tempNamed:put:.
  VtObjSpec spec;
  VtReadObjectSpec(true, &spec);
  VtQueueRelease(VtLastResult());
  VtLastResult() = spec.object;
  OopType name = VtNewText(word);
  VtSend(s.process, "_frameAt:tempNamed:put:", {VtSmallInt(level), name, spec.object});
  VtGiveUp(name);
}

void staleRefresh() {
  if (VtThreadsStale()) {
    VtWrite("thread list stale, refetching\n");
    VtRefreshThreads();
  }
}

void threadsCommand() {
  const std::string word = nextWord();
  if (word.empty()) {
    VtRefreshThreads();
    VtListProcesses();
    return;
  }
  if (VtUpperWord(word) != "CLEAR") VtCommandFailed("valid option to THREADS is  CLEAR\n");
  VtMarkThreadsStale();
  VtReleaseAllSavedStacks(true);
}

// With no number, the selected stack is shown again. With a number, that stack is selected, or it
// is released when CLEAR follows.
void threadCommand() {
  staleRefresh();
  int n = 0;
  if (!VtNextOptionalInt(&n)) {
    VtSelectSavedStack(VT_SELECTED_STACK, false, false);
    return;
  }
  const std::string word = nextWord();
  if (!word.empty() && VtUpperWord(word) != "CLEAR") {
    VtCommandFailed("valid option to THREAD <n> is CLEAR ");
  }
  VtSelectSavedStack(n, !word.empty(), false);
}

// Slots below the last one in use that hold no process are skipped.
void allStacksCommand() {
  staleRefresh();
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) VtCommandFailed("no stacks available\n");
  // Each selection below changes currentStack. The destructor puts back the slot that was selected
  // before, but only if one was selected and the session data is still the same object.
  struct Keep {
    VtSessionData *d;
    int64_t selected = d->currentStack;
    ~Keep() {
      if (selected >= 0 && VtGetSessionData() == d) d->currentStack = selected;
    }
  } keep{d};
  bool first = true;
  // Every held slot is selected in turn and shown whole, with a blank line between stacks.
  for (int k = 0; k <= d->lastStack && k < VT_STACK_SLOTS; ++k) {
    if (d->stacks[k].process == OOP_NIL) continue;
    if (!first) VtWrite("\n");
    first = false;
    VtSelectSavedStack(k, false, true);
  }
}

}  // namespace

// Fetches every process the scheduler reports and holds each one not yet held in a free slot. A
// process that is already held is marked fromScheduler, unless it is the selected stack.
void VtRefreshSchedulerStacks() {
  VtSessionData &d = sessionData();
  OopType list = VtSend(kSchedulerClass, "vantorAllProcesses");
  int64_t size = TwkFetchVaryingSize_(list);
  VtCheckTwkErr();
  // A negative size is clamped to zero, so the vector is empty.
  std::vector<OopType> processes(static_cast<size_t>(size > 0 ? size : 0));
  if (size > 0) {
    TwkFetchVaryingOops(list, 1, processes.data(), static_cast<int32_t>(size));
    VtCheckTwkErr();
  }
  VtGiveUp(list);
  for (OopType p : processes) {
    const int at = slotOf(d, p);
    if (at >= 0) {
      if (at != d.currentStack) d.stacks[at].fromScheduler = true;
      continue;
    }
    const int slot = freeSlot(d);
    // When the slots run out, a warning is printed and the remaining processes stay unheld.
    if (slot < 0) {
      VtWrite("Warning, scheduler has more than " + std::to_string(VT_STACK_SLOTS) + " stacks\n");
      return;
    }
    holdInSlot(d, slot, p);
    d.stacks[slot].fromScheduler = true;
  }
}

// Releases every scheduler-found stack except the current one, then marks the thread list fresh
// and fetches it again.
void VtRefreshThreads() {
  VtSavedStack *cur = VtCurrentSavedStack();
  const bool wasInUse = cur != nullptr && cur->inUse;
  // The current stack's inUse flag is forced true while the others are released, and restored
  // afterwards.
  if (cur != nullptr) cur->inUse = true;
  VtSessionData *d = VtGetSessionData();
  if (d != nullptr) {
    for (int i = 0; i <= d->lastStack && i < VT_STACK_SLOTS; ++i) {
      VtSavedStack &s = d->stacks[i];
      if (s.process != OOP_NIL && s.fromScheduler && &s != cur) VtReleaseSavedStack(i, false);
    }
  }
  if (cur != nullptr) cur->inUse = wasInUse;
  VtMarkThreadsFresh();
  VtRefreshSchedulerStacks();
}

void VtListProcesses() {
  VtSessionData &d = sessionData();
  const VtSavedStack *cur = VtCurrentSavedStack();
  // One line per held slot. "=>" marks the selected slot, and "(vantor current)" marks the process
  // of the current saved stack. The status text is cut to 511 characters and the name to 255.
  for (int i = 0; i <= d.lastStack && i < VT_STACK_SLOTS; ++i) {
    const OopType p = d.stacks[i].process;
    if (p == OOP_NIL) continue;
    OopType status = VtSend(kSchedulerClass, "vantorStatusForProcess:", {p});
    std::string statusText = VtTextOf(status).substr(0, 511);
    VtGiveUp(status);
    OopType name = VtSend(p, "_vantorPrintName");
    std::string nameText = VtTextOf(name).substr(0, 255);
    VtGiveUp(name);
    const bool selected = i == d.currentStack;
    char head[64];
    std::snprintf(head, sizeof head, "%s%2d: %" PRIu64 " ", selected ? "=>" : "  ", i,
                  static_cast<uint64_t>(p));
    VtWrite(head + statusText + " " +
            (cur != nullptr && cur->process == p ? "(vantor current)" : "") + " " + nameText +
            " \n");
  }
}

// Returns false for codes that are not stack commands, so the caller can try other command groups.
bool VtStackCommand(int code) {
  switch (code) {
    case VT_CMD_STACK:
    case VT_CMD_STK:
      stackCommand(code == VT_CMD_STK);
      return true;
    case VT_CMD_WHERE:
      whereCommand();
      return true;
    case VT_CMD_FRAME:
    case VT_CMD_FR_CLS:
    case VT_CMD_FR_1:
      frameCommand(code);
      return true;
    case VT_CMD_UP:
      upDownCommand(1);
      return true;
    case VT_CMD_DOWN:
      upDownCommand(-1);
      return true;
    case VT_CMD_TEMPORARY:
      temporaryCommand();
      return true;
    case VT_CMD_THREADS:
      threadsCommand();
      return true;
    case VT_CMD_THREAD:
      threadCommand();
      return true;
    case VT_CMD_ALLSTACKS:
      allStacksCommand();
      return true;
    default:
      return false;
  }
}
