// The per-session record: the holder Arrays, the saved stacks, and what the
// tool sends to a session right after it logged in.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "err_num.h"
#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_settings.h"
#include "twk_symbols.h"
#include "vt_code_session.h"
#include "vt_library.h"
#include "vt_objects.h"
#include "vt_session_data.h"
#include "vt_state.h"
#include "vt_tool.h"

namespace {

// Fixed objects read by VtInitSessionData: slot 1 of this object, compared with kFalse, sets the
// library's conversion flag, and slot 2 sets removeAllDisabled.
constexpr OopType kRepositoryState = 231937;
constexpr OopType kFalse = 0x0C;

// One record per logged-in session id. Assigning under an id that is already there destroys the
// old record.
std::unordered_map<int, std::unique_ptr<VtSessionData>> gRecords;  // by session id
bool gThreadsStale = true;
// Set while the session is being set up after a login; an error there is
// an error of the session initialization.
bool gInSessionInit = false;

// Shifts the value left three bits and sets bit 1. For example, smallInt(3) is (3 << 3) | 2 = 26.
OopType smallInt(int64_t v) {
  return (static_cast<OopType>(v) << 3) | 2;
}

// "terminate9" (or "unsafeTerminate") sent to a saved process.  A process
// that has already ended (2368) counts as terminated.  Any other error is
// shown and answers false, with the error's own process in *errorProcess.
bool terminateProcess(OopType process, bool unsafe, OopType *errorProcess) {
  *errorProcess = OOP_NIL;
  TwkErr(nullptr);
  TwkPerform(process, unsafe ? "unsafeTerminate" : "terminate9", nullptr, 0);
  TwkErrorSType e;
  std::memset(&e, 0, sizeof e);
  if (!TwkErr(&e) || (e.category == VT_ERROR_CATEGORY && e.number == TWK_ERR_PROCESS_ENDED)) {
    return true;
  }
  *errorProcess = e.context;
  VtWrite("Error while clearing stack:\n");
  char number[16];
  std::snprintf(number, sizeof number, "%d", e.number);
  VtWriteUtf8(std::string(Vt().checking ? "Error" : "ERROR") + " " + number + " " + e.reason +
              ", " + e.message + "\n");
  // The error's own process goes back to the caller through *errorProcess, so the copy handed to
  // VtReleaseHeldOops carries no context.
  TwkErrorSType rest = e;
  rest.context = OOP_NIL;
  VtReleaseHeldOops(rest);
  return false;
}

// Picks the slot for a new saved stack, or answers -1 when every slot is held. The current slot is
// preferred when it holds a process that is not in use and threads are stale; its process is
// released and the slot reused. Otherwise the first slot that is empty, or that is not in use
// while threads are stale, is taken. Taking it raises the lastStack mark that the scans in this
// file stop at.
int freeStackSlot(VtSessionData &d) {
  if (d.currentStack >= 0) {
    VtSavedStack &cur = d.stacks[d.currentStack];
    if (cur.process != OOP_NIL && !cur.inUse && gThreadsStale) {
      VtReleaseSavedStack(static_cast<int>(d.currentStack), true);
      return static_cast<int>(d.currentStack);
    }
  }
  for (int i = 0; i < VT_STACK_SLOTS; ++i) {
    VtSavedStack &s = d.stacks[i];
    if (s.process == OOP_NIL || (gThreadsStale && !s.inUse)) {
      if (s.process != OOP_NIL) {
        VtReleaseSavedStack(i, true);
      }
      if (i > d.lastStack) {
        d.lastStack = i;
      }
      return i;
    }
  }
  return -1;
}

}  // namespace

VtSessionData *VtGetSessionData() {
  VtTool &t = Vt();
  // Answers null when no one is logged in, when there is no current session, or when the current
  // session has no record.
  if (!t.loggedIn || t.currentSession == 0) {
    return nullptr;
  }
  auto it = gRecords.find(t.currentSession);
  return it == gRecords.end() ? nullptr : it->second.get();
}

void VtCreateSessionData(int session, bool attach) {
  auto d = std::make_unique<VtSessionData>();
  d->debugSession = attach;
  gRecords[session] = std::move(d);
}

void VtDropSessionData(int session) {
  gRecords.erase(session);
}

void VtResetSessionData(int session) {
  auto it = gRecords.find(session);
  if (it == gRecords.end()) {
    return;
  }
  // The record is replaced by a fresh one. Only debugSession survives, and setUpPending is raised.
  // An unknown session id is ignored.
  const bool debug = it->second->debugSession;
  *it->second = VtSessionData();
  it->second->debugSession = debug;
  it->second->setUpPending = true;
}

// Answers a reference, so callers can also change the setting through it.
bool &VtAutoStackSave() {
  return VtSettings().autoStackSave;
}

void VtMarkSessionInit(bool on) {
  gInSessionInit = on;
}

bool VtThreadsStale() {
  return gThreadsStale;
}

void VtMarkThreadsFresh() {
  gThreadsStale = false;
}

void VtMarkThreadsStale() {
  gThreadsStale = true;
}

OopType VtSendArgs(OopType receiver, const char *selector, const OopType *args, int count) {
  OopType result = TwkPerform(receiver, selector, args, count);
  VtCheckTwkErr();
  return result;
}

bool VtTakeSessionInitMark() {
  bool marked = gInSessionInit;
  gInSessionInit = false;
  return marked;
}

void VtInitSessionData(bool namedValuesOnly) {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) {
    return;
  }
  // With namedValuesOnly this is false, so the early return below leaves no mark. On a full set-up
  // the flag is cleared only at the normal exits. An error that leaves early keeps it set for
  // VtTakeSessionInitMark.
  gInSessionInit = !namedValuesOnly;
  // Both holders in one request: the root holder keeps the stack holder
  // (slot 1) and the named values' objects.
  const OopType classes[2] = {VT_CLASS_ARRAY, VT_CLASS_ARRAY};
  const int64_t sizes[2] = {VT_ROOT_HOLDER_SIZE, VT_STACK_SLOTS};
  OopType made[2] = {OOP_NIL, OOP_NIL};
  TwkNewOops(2, classes, sizes, made);
  VtCheckTwkErr();
  // The stack holder goes into slot 1 of the root holder, so it lives as long as the root holder
  // does.
  TwkStoreOop(made[0], 1, made[1]);
  VtCheckTwkErr();
  d->rootHolder = made[0];
  d->stackHolder = made[1];
  d->rootSize = VT_ROOT_HOLDER_SIZE;
  if (namedValuesOnly) {
    return;
  }
  if (!TwkDllDbInConversion() && TwkObjExists(kRepositoryState)) {
    VtCheckTwkErr();
    int64_t size = TwkFetchVaryingSize_(kRepositoryState);
    VtCheckTwkErr();
    if (size >= 1) {
      OopType first = TwkFetchOop(kRepositoryState, 1);
      VtCheckTwkErr();
      TwkDllSetDbInConversion(first != kFalse ? 1 : 0);
    }
    if (size >= 2) {
      OopType second = TwkFetchOop(kRepositoryState, 2);
      VtCheckTwkErr();
      VtCode().removeAllDisabled = second == VT_OOP_TRUE;
    }
  }
  VtCheckTwkErr();
  if (TwkDllDbInConversion()) {
    gInSessionInit = false;
    return;
  }
  // Stores the root holder at index 3 of the session state; the index is sent as smallInt(3), that
  // is 26.
  const OopType args[2] = {smallInt(3), d->rootHolder};
  OopType answer = VtSendArgs(VT_SYSTEM, "__sessionStateAt:put:", args, 2);
  if (answer == VT_SYSTEM) {
    // The session state keeps both holders now; the tool's own hold on
    // them can go.
    VtQueueRelease(d->stackHolder);
    VtQueueRelease(d->rootHolder);
  }
  gInSessionInit = false;
}

void VtReleaseSavedStack(int slot, bool terminate) {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr || slot < 0 || slot >= VT_STACK_SLOTS) {
    return;
  }
  VtSavedStack &s = d->stacks[slot];
  OopType process = s.process;
  const bool fromScheduler = s.fromScheduler;
  // The slot is emptied before any termination, so it stays free even if terminating fails.
  s = VtSavedStack();
  if (process != OOP_NIL) {
    // Processes taken from the scheduler are never terminated here, only released. A failed
    // terminate9 is retried with unsafeTerminate. If that also fails and names a different
    // process, that process is unsafely terminated as well.
    if (!fromScheduler && terminate) {
      OopType errorProcess = OOP_NIL;
      bool ok = terminateProcess(process, false, &errorProcess);
      if (!ok) {
        OopType further = OOP_NIL;
        ok = terminateProcess(process, true, &further);
        if (!ok && further != OOP_NIL && further != process) {
          OopType ignored = OOP_NIL;
          terminateProcess(further, true, &ignored);
        }
        VtWrite("\nContinuing with current vantor command:\n");
      }
    }
    VtQueueRelease(process);
    VtFlushReleases();
  }
  if (d->stackHolder != OOP_NIL) {
    // Holder slots are one-based: stack slot 0 lives at holder index 1.
    TwkStoreOop(d->stackHolder, slot + 1, OOP_NIL);
    VtCheckTwkErr();
  }
}

void VtReleaseAllSavedStacks(bool terminate) {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) {
    return;
  }
  // Only slots up to the lastStack mark can hold a process. Afterwards threads count as stale, so
  // freeStackSlot and VtFreeSavedStacks may reuse unused slots.
  for (int i = 0; i <= d->lastStack && i < VT_STACK_SLOTS; ++i) {
    if (d->stacks[i].process != OOP_NIL) {
      VtReleaseSavedStack(i, terminate);
      if (d->currentStack == i) {
        d->currentStack = -1;
      }
    }
  }
  gThreadsStale = true;
}

bool VtFreeSavedStacks() {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr) {
    return true;
  }
  bool anyFree = false;
  for (int i = 0; i < VT_STACK_SLOTS; ++i) {
    VtSavedStack &s = d->stacks[i];
    // Releases only unused, non-scheduler stacks, and only while threads are stale. The answer is
    // true when any slot is empty afterwards, or when there is no session.
    if (s.process != OOP_NIL && !s.inUse && !s.fromScheduler && gThreadsStale) {
      VtReleaseSavedStack(i, true);
    }
    anyFree = anyFree || s.process == OOP_NIL;
  }
  return anyFree;
}

VtSavedStack *VtCurrentSavedStack() {
  VtSessionData *d = VtGetSessionData();
  if (d == nullptr || d->currentStack < 0 || d->stacks[d->currentStack].process == OOP_NIL) {
    return nullptr;
  }
  return &d->stacks[d->currentStack];
}

void VtSaveErrorStack(TwkErrorSType &e) {
  VtSessionData *d = VtGetSessionData();
  // Only a context with its low bit set is saved.
  if (d == nullptr || e.context == OOP_NIL || (e.context & 1) == 0) {
    return;
  }
  for (int i = 0; i <= d->lastStack && i < VT_STACK_SLOTS; ++i) {
    if (d->stacks[i].process == e.context) {
      d->currentStack = i;
      // The process is already in a slot, so it only becomes current again.
      VtQueueRelease(e.context);  // the slot's own reference is the one kept
      e.context = OOP_NIL;
      return;
    }
  }
  // A debug session may have no holders yet; the named-values holders are made first so the stack
  // can be stored.
  if (d->debugSession && d->stackHolder == OOP_NIL) {
    VtInitSessionData(true);
  }
  int slot = freeStackSlot(*d);
  if (slot < 0) {
    return;  // all 500 in use: nothing is saved
  }
  VtSavedStack &s = d->stacks[slot];
  s.process = e.context;
  e.context = OOP_NIL;
  s.notFatal = !VtIsFatalSessionError(e);
  s.resumable = s.notFatal;
  s.frameLevel = 1;
  // A stack kept in use is passed over by freeStackSlot and VtFreeSavedStacks.
  s.inUse = VtAutoStackSave() || d->debugSession;
  d->currentStack = slot;
  if (d->stackHolder != OOP_NIL) {
    TwkStoreOop(d->stackHolder, slot + 1, s.process);
    VtCheckTwkErr();
  }
}
