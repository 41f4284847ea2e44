// STEP, NBSTEP and CONTINUE on the selected saved stack; DISASSEM; and
// STACKWAITFORDEBUG.
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>

#include "twk_messages.h"
#include "twk_nb.h"
#include "twk_object.h"
#include "twk_settings.h"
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

// Passed as the class argument of TwkIsKindOf: the first to test a DISASSEM '@' argument, the
// second to test the current class.
constexpr OopType kBlockClass = 143361;
constexpr OopType kClassClass = 68609;

// Queues the previous last result for release before overwriting it, so the old object is not left
// held.
void replaceLastResult(OopType value) {
  VtQueueRelease(VtLastResult());
  VtLastResult() = value;
}

// The stack is handed to the session process: the tool lets go of it
// before the process runs again.
OopType letGo(int slot) {
  // The process is copied out of the slot first, because VtReleaseSavedStack below releases that
  // entry. The current method and last result are cleared before the stack goes.
  VtSavedStack &s = VtGetSessionData()->stacks[slot];
  const OopType process = s.process;
  VtSetSlot(VtCode().currentMethod, OOP_NIL);
  replaceLastResult(OOP_NIL);
  s.inUse = false;
  // Kept alive for the call: released without terminating.
  OopType keep = process;
  TwkSaveObjs(&keep, 1);
  VtCheckTwkErr();
  VtReleaseSavedStack(slot, false);
  VtClearSchedulerStacks();
  return process;
}

void stepCommand(bool nonBlocking) {
  const int slot = VtContinuableStack();
  VtSavedStack &s = VtGetSessionData()->stacks[slot];
  // A negative frameLevel means no frame is selected, so frame 1 is used. INTO sets level 0; THRU
  // or THROUGH keeps the frame level and sets the through flag; OVER, or no word at all, keeps the
  // frame level.
  const int frame = s.frameLevel < 0 ? 1 : s.frameLevel;
  int level = frame;
  bool through = false;
  if (VtNextToken(false)) {
    const std::string w = VtUpperWord(Vt().token.text);
    // Leading parts count as the whole word: "I" means INTO, and "THR" matches both THRU and
    // THROUGH, which give the same result. An empty word matches nothing.
    if (VtLeadingPartOf(w, "INTO")) {
      level = 0;
    } else if (VtLeadingPartOf(w, "THRU") || VtLeadingPartOf(w, "THROUGH")) {
      through = true;
    } else if (!VtLeadingPartOf(w, "OVER")) {
      VtCommandFailed("INTO or OVER or THRU expected as argument to STEP command.\n");
    }
  }
  // Only the blocking STEP reports a session state before the stack is let go; NBSTEP does not.
  if (!nonBlocking) VtSetSessionState(88);
  const OopType process = letGo(slot);
  // The non-blocking call returns at once, with no result stored and nothing displayed.
  if (nonBlocking && TwkSessionIsRemote()) {
    TwkNbStep_(process, level, through ? 1 : 0);
    VtCheckTwkErr();
    return;
  }
  if (nonBlocking) VtWrite("Current session not remote, nbstep executing synchronously\n");
  // The step runs the process: a keyboard interrupt breaks it in the
  // session process instead of ending the tool.  The result's display
  // below stays interruptible.
  VtExecutionScope executing;
  OopType result = TwkStep_(process, level, through ? 1 : 0);
  VtCheckTwkErr();
  executing.end();
  // Stored without releasing the old value: letGo has already set the last result to nil.
  VtLastResult() = result;
  // NBSTEP on a session that is not remote keeps the result but does not display it.
  if (nonBlocking) return;
  VtDisplayResult(result);
  VtPrintErrorLine(result, "");
}

void continueCommand() {
  // With no argument, OOP_ILLEGAL rather than nil is passed to TwkContinueWith.
  OopType value = OOP_ILLEGAL;
  if (!VtAtLineEnd()) {
    VtObjSpec spec;
    VtReadObjectSpec(true, &spec);
    value = spec.object;
  }
  const int slot = VtContinuableStack();
  VtSessionData *d = VtGetSessionData();
  // Only a debug session is sent a state and gets the staying-attached note.
  if (d->debugSession) {
    VtSetSessionState(7);
    VtWrite("Continuing execution, staying attached\n");
  }
  const OopType process = letGo(slot);
  VtExecutionScope executing;
  OopType result = TwkContinueWith(process, value, 1, nullptr);
  VtCheckTwkErr();
  executing.end();
  VtLastResult() = result;
  VtDisplayResult(result);
  VtPrintErrorLine(result, "");
}

void disassembleCommand() {
  VtTool &t = Vt();
  VtCodeState &c = VtCode();
  OopType method = OOP_NIL;
  // Looks ahead over blanks without taking a token. On '@', VtReadObjectSpec reads the whole
  // argument; anything else is read as a token.
  const std::string &line = t.commandText.text;
  size_t i = t.commandText.pos;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  if (i < line.size() && line[i] == '@') {
    VtObjSpec spec;
    VtReadObjectSpec(true, &spec);
    method = spec.object;
    const bool block = TwkIsKindOf(method, kBlockClass);
    VtCheckTwkErr();
    // For a block, the object in its first slot is disassembled instead, fetched with
    // TwkFetchOop(method, 1).
    if (block) {
      method = TwkFetchOop(method, 1);
      VtCheckTwkErr();
    }
  } else if (!VtNextToken(false)) {
    method = c.currentMethod;
    VtSavedStack *s = VtCurrentSavedStack();
    if (method == OOP_NIL && s != nullptr) {
      method = VtSend(s->process, "methodAt:", {VtSmallInt(s->frameLevel < 0 ? 1 : s->frameLevel)});
      VtSetSlot(c.currentMethod, method);
    }
  } else {
    const std::string w = VtUpperWord(t.token.text);
    bool classSide = false;
    // Leading parts count here too, so "C" means CLASSMETHOD: and "M" means METHOD:. The class
    // side is reached through TwkFetchClass on the current class.
    if (VtLeadingPartOf(w, "CLASSMETHOD:")) {
      classSide = true;
    } else if (!VtLeadingPartOf(w, "METHOD:")) {
      VtCommandFailed("Illegal option on DISASSEM command.\n");
    }
    if (c.currentClass == OOP_NIL) VtCommandFailed("You must set a class to list methods.\n");
    const bool isClass = TwkIsKindOf(c.currentClass, kClassClass);
    VtCheckTwkErr();
    if (!isClass) VtCommandFailed("Illegal class\n");
    OopType cls = c.currentClass;
    if (classSide) {
      cls = TwkFetchClass(cls);
      VtCheckTwkErr();
    }
    std::string selector;
    VtReadClassNameWord(true, &selector);
    OopType sel = VtNewText(selector);
    // The selector text is given up on both paths, whether the method is found or not.
    const OopType env = VtSmallInt(static_cast<int64_t>(t.compileEnv));
    if (!VtIsTrue(VtSend(cls, "includesSelector:environmentId:", {sel, env}))) {
      VtGiveUp(sel);
      VtFailedResult("method not found\n");
      return;
    }
    method = VtSend(cls, "compiledMethodAt:environmentId:", {sel, env});
    VtGiveUp(sel);
  }
  if (method == OOP_NIL) {
    VtWrite("unable to determine current method for disassembly\n");
    return;
  }
  TwkDisassemble(method);
  VtCheckTwkErr();
  // The disassembly goes to the vell log, so in a remote session the user is told where to find
  // it.
  if (TwkSessionIsRemote()) {
    VtWrite("DISASSEM is intended for use in vantor -l linked session\n");
    VtWrite("disassembly output was written to vell log file.\n");
  }
}

// Never returns by itself: an interrupt ends it like any command.
void stackWaitForDebugCommand() {
  // The whole stack is shown first. The notice is written, outputs and standard streams are
  // flushed, then it is written again and VtFlushAll runs.
  VtDisplayStack(0, VT_WHOLE_STACK, false, false);
  const std::string text = "Waiting for a C debugger to attach\n";
  VtWrite(text);
  VtFlushOutputs(Vt().outTop);
  std::fflush(stdout);
  std::fflush(stderr);
  VtWrite(text);
  VtFlushAll();
  // Asleep until an interrupt: looked at every tenth of a second, so that
  // Ctrl-C gets the prompt back at once.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Vt().interruptFlag.load() != 0) VtRaiseInterrupt();
  }
}

}  // namespace

// Does nothing without a debug session. Continue and step codes send 2; detach, exit, logout,
// logoutifloggedin and quit send 1; kill sends 3; any other code sends nil. The value is stored at
// 26 with __sessionStateAt:put:.
void VtSetSessionState(int code) {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr || !d->debugSession) return;
  OopType value = OOP_NIL;
  if (code == VT_CMD_CONTINUE || code == VT_CMD_STEP) value = VtSmallInt(2);
  if (code == VT_CMD_DETACH || code == VT_CMD_EXIT || code == VT_CMD_LOGOUT ||
      code == VT_CMD_LOGOUTIFLOGGEDIN || code == VT_CMD_QUIT)
    value = VtSmallInt(1);
  if (code == VT_CMD_KILL) value = VtSmallInt(3);
  VtSend(VT_SYSTEM, "__sessionStateAt:put:", {VtSmallInt(26), value});
}

// Checks run in order: no stack, then a scheduler-owned process, then a non-resumable exception.
// The index returned is the session's current stack, the one VtCurrentSavedStack looked at.
int VtContinuableStack() {
  VtSavedStack *s = VtCurrentSavedStack();
  if (s == nullptr) VtCommandFailed("Stack is not active\n");
  if (s->fromScheduler) VtCommandFailed("cannot continue a TwProcess owned by scheduler\n");
  if (!s->resumable) VtCommandFailed("cannot continue from a non-resumable exception\n");
  return static_cast<int>(VtGetSessionData()->currentStack);
}

// Returns true when the code belongs to one of these commands and has run; for any other code it
// returns false with nothing done.
bool VtStepCommand(int code) {
  switch (code) {
    case VT_CMD_BREAK:
      VtBreakCommand();
      return true;
    case VT_CMD_STEP:
      stepCommand(false);
      return true;
    case VT_CMD_NBSTEP:
      stepCommand(true);
      return true;
    case VT_CMD_CONTINUE:
      continueCommand();
      return true;
    case VT_CMD_DISASSEM:
      disassembleCommand();
      return true;
    case VT_CMD_STACKWAITFORDEBUG:
      stackWaitForDebugCommand();
      return true;
    default:
      return false;
  }
}
