// The session table: slots, contexts and the current session.
//
// The table is an array of slot pointers.  Slots are allocated in blocks (4
// static ones, then 12 at a time) that never move and are never freed, so a
// call that holds a slot (an outer call while a user action logs in and grows
// the table) keeps a valid slot.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "err_msg.h"
#include "host_mutex.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_call_frame.h"
#include "rpc_catalogue.h"
#include "rpc_exception_filter.h"
#include "rpc_error.h"
#include "rpc_policy.h"
#include "rpc_session_table.h"
#include "rpc_cfile.h"
#include "twk_err_jump.h"
#include "twk_session.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

TwkSessionSlot gStaticSlots[TWK_STATIC_SLOTS];
TwkSessionSlot *gStaticTable[TWK_STATIC_SLOTS];
TwkSessionSlot **gTable = gStaticTable;
int gMaxSessionId = TWK_STATIC_SLOTS - 1;

TwkCallContext gBaseContext;
TwkCallContext *gContext = &gBaseContext;
bool gInitialised = false;

// See TwkSupTryLockForBreak.  Re-entrant: a release may set the current
// session while it holds it.
HostMutex gBreakLock;

class BreakLockHold {
 public:
  BreakLockHold() { HostMutexEnter(&gBreakLock); }
  ~BreakLockHold() { HostMutexLeave(&gBreakLock); }
  BreakLockHold(const BreakLockHold &) = delete;
  BreakLockHold &operator=(const BreakLockHold &) = delete;
};

int gHaltOnError = 0;
int gConsoleReadActive = 0;
TwkSupLogoutFn gLogoutHook = nullptr;

void resetNbArea(TwkNbArea *nb) {
  memset(nb, 0, sizeof *nb);
  nb->defaultResult = OOP_NIL;
  nb->resultSize = 8;
  nb->stage = 0;
}

// A slot that holds no session: no transport, nothing in progress, a cleared
// record.
void clearSlot(TwkSessionSlot *slot) {
  memset(slot, 0, sizeof *slot);
  resetNbArea(&slot->nbArea);
  slot->opcodeInProgress = -1;
  slot->signalSocket = -1;
  TwkErrorRecordClear(&slot->error);
}

void resetBaseContext() {
  gBaseContext.flags = TWK_CTX_NO_SESSION;
  gBaseContext.sessionIndex = 0;
  gBaseContext.catchTop = -1;
  gBaseContext.catchHighest = -1;
  gBaseContext.actionOop = OOP_NIL;
  gBaseContext.next = nullptr;
  for (TwkCatchBuffer *&buffer : gBaseContext.catchBuffers) buffer = nullptr;
}

// The state at load: the static slots cleared, the table pointing at them.
struct LoadTimeSetup {
  LoadTimeSetup() {
    HostMutexInit(&gBreakLock);
    for (int i = 0; i < TWK_STATIC_SLOTS; i++) {
      clearSlot(&gStaticSlots[i]);
      gStaticTable[i] = &gStaticSlots[i];
    }
    resetBaseContext();
  }
} gLoadTimeSetup;

bool slotReserved(int id) {
  for (const TwkCallContext *c = gContext; c != nullptr; c = c->next) {
    if (c->sessionIndex == id) return true;
  }
  return false;
}

// A block of slots added when the table grows; blocks are chained so that a
// reset of the table can give them back.
struct GrownBlock {
  GrownBlock *next;
  TwkSessionSlot slots[TWK_SLOT_GROWTH];
};
GrownBlock *gGrownBlocks = nullptr;

// Grows the table by 12 slots; answers the first new id.
int growTable() {
  const int oldCount = gMaxSessionId + 1;
  const int newCount = oldCount + TWK_SLOT_GROWTH;
  auto **table =
      static_cast<TwkSessionSlot **>(UtlMalloc(sizeof(TwkSessionSlot *) * newCount, "twksup"));
  auto *block = static_cast<GrownBlock *>(UtlMalloc(sizeof(GrownBlock), "twksup"));
  block->next = gGrownBlocks;
  gGrownBlocks = block;
  memcpy(table, gTable, sizeof(TwkSessionSlot *) * oldCount);
  for (int i = 0; i < TWK_SLOT_GROWTH; i++) {
    clearSlot(&block->slots[i]);
    table[oldCount + i] = &block->slots[i];
  }
  if (gTable != gStaticTable) free(gTable);
  gTable = table;
  gMaxSessionId += TWK_SLOT_GROWTH;
  return oldCount;
}

void freeCatchBuffers(TwkCallContext *ctx) {
  for (TwkCatchBuffer *&buffer : ctx->catchBuffers) {
    free(buffer);
    buffer = nullptr;
  }
}

}  // namespace

bool TwkSupTryLockForBreak() {
  return HostMutexTryEnter(&gBreakLock);
}

void TwkSupUnlockForBreak() {
  HostMutexLeave(&gBreakLock);
}

void TwkSupSetSlotInUse(TwkSessionSlot *slot, int inUse) {
  BreakLockHold hold;
  slot->inUse = inUse;
}

TwkCallContext *TwkSupContext() {
  return gContext;
}

TwkCallContext *TwkSupSwapContext(TwkCallContext *ctx) {
  BreakLockHold hold;
  TwkCallContext *old = gContext;
  gContext = ctx;
  return old;
}

void TwkSupInitCallState() {
  PlxSetCmdNames(TwkRequestNames(), RPC_REQUEST_CODE_COUNT);
  TwkInstallExceptionFilter();
  TwkSupResetSessionTable();
  BreakLockHold hold;
  freeCatchBuffers(&gBaseContext);
  resetBaseContext();
  gContext = &gBaseContext;
  gInitialised = true;
}

bool TwkSupInitialised() {
  return gInitialised;
}

void TwkSupMarkInitialised() {
  gInitialised = true;
}

void TwkSupClearInitialised() {
  gInitialised = false;
}

void TwkSupFreeCatchBuffers(TwkCallContext *ctx) {
  freeCatchBuffers(ctx);
  ctx->catchHighest = -1;
  ctx->catchTop = -1;
}

// Zeroing alone would leave opcodeInProgress 0 in slot 0, which reads as a
// call in progress before any login; the slots are reset to the free state.
// Sessions still held (only a test re-initialises with sessions open) are
// released and grown slots given back.
void TwkSupResetSessionTable() {
  BreakLockHold hold;
  for (int id = 1; id <= gMaxSessionId; id++) {
    if (gTable[id]->transport != nullptr) PlxFreeSession(&gTable[id]->transport);
  }
  if (gTable != gStaticTable) free(gTable);
  while (gGrownBlocks != nullptr) {
    GrownBlock *next = gGrownBlocks->next;
    free(gGrownBlocks);
    gGrownBlocks = next;
  }
  for (int i = 0; i < TWK_STATIC_SLOTS; i++) {
    clearSlot(&gStaticSlots[i]);
    gStaticTable[i] = &gStaticSlots[i];
  }
  gTable = gStaticTable;
  gMaxSessionId = TWK_STATIC_SLOTS - 1;
}

int TwkSupMaxSessionId() {
  return gMaxSessionId;
}

TwkSessionSlot *TwkSupSlot(int id) {
  return gTable[id];
}

int TwkSupCurrentId() {
  return gContext->sessionIndex;
}

TwkSessionSlot *TwkSupCurrentSlot() {
  const int id = gContext->sessionIndex;
  return (id >= 0 && id <= gMaxSessionId) ? gTable[id] : gTable[0];
}

int TwkSupValidInUse(int id) {
  return (id > 0 && id <= gMaxSessionId && gTable[id]->inUse) ? 1 : 0;
}

int TwkSupNewSession(int remote, char *msgBuf, size_t msgSize, int quiet) {
  int n = 0;
  bool failed = false;
  {
    // No error jump may leave while the lock is held: the failure is
    // reported after it is given back.
    BreakLockHold hold;
    for (int id = 1; id <= gMaxSessionId; id++) {
      if (!gTable[id]->inUse && !slotReserved(id)) {
        n = id;
        break;
      }
    }
    if (n == 0) n = growTable();
    TwkSessionSlot *slot = gTable[n];
    if (remote) {
      slot->transport = static_cast<PlxSession *>(UtlMalloc(sizeof(PlxSession), "PlxSession"));
      slot->inUse = 1;
      if (!PlxInitSession(slot->transport, quiet, TwkRpcPolicy())) {
        // A failed initialisation has given back what it took and has no
        // connection; freeing it as a session would close whatever
        // descriptor its unset socket field names (0).
        free(slot->transport);
        slot->transport = nullptr;
        slot->inUse = 0;
        failed = true;
      }
    } else {
      slot->inUse = 1;
    }
    if (!failed) {
      slot->subordinate = 0;
      slot->ownsClientData = 0;
      slot->opcodeInProgress = -1;
      slot->signalSocket = -1;
      slot->clientData = nullptr;
      slot->clientFileMap = nullptr;
      TwkErrorRecordClear(&slot->error);
    }
  }
  if (failed) {
    if (msgBuf != nullptr && msgSize > 0) UtlStrlcpy(msgBuf, "malloc failure", msgSize);
    TwkSupFillError(TWK_ERR_MALLOC_FAILURE, "malloc failure");
    TwkSupJumpToErrJump();
    return 0;
  }
  return n;
}

int TwkSupNewRemoteSession(int quiet) {
  return TwkSupNewSession(1, nullptr, 0, quiet);
}

void TwkSupReleaseSession(int id) {
  if (id <= 0 || id > gMaxSessionId) return;
  TwkSupCloseClientFiles(id);
  BreakLockHold hold;
  TwkSessionSlot *slot = gTable[id];
  slot->inUse = 0;
  PlxFreeSession(&slot->transport);
  if (slot->ownsClientData && slot->clientData != nullptr) free(slot->clientData);
  slot->clientData = nullptr;
  slot->ownsClientData = 0;
  slot->signalSocket = -1;
  slot->opcodeInProgress = -1;
}

void TwkSupSetCurrentSession(int id) {
  if (id != gContext->sessionIndex || id == 0) TwkSupResetUserActionCache();
  BreakLockHold hold;
  gContext->sessionIndex = id;
  if (id <= 0 || id > gMaxSessionId || !gTable[id]->inUse) {
    gContext->flags |= TWK_CTX_NO_SESSION;
    return;
  }
  const TwkSessionSlot *slot = gTable[id];
  if (slot->transport != nullptr) {
    gContext->flags |= TWK_CTX_REMOTE;
  } else {
    gContext->flags &= ~TWK_CTX_REMOTE;
  }
  gContext->flags &= ~TWK_CTX_NO_SESSION;
  // A login in progress (request 0) is not a call in progress.
  if (slot->opcodeInProgress != -1 && slot->opcodeInProgress != 0) {
    gContext->flags |= TWK_CTX_CALL_IN_PROGRESS;
  } else {
    gContext->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
  }
}

int TwkSupSessionInCallChain(const TwkCallContext *ctx, int id) {
  for (const TwkCallContext *c = ctx; c != nullptr; c = c->next) {
    if (c->sessionIndex == id) return 1;
  }
  return 0;
}

int TwkSupCurrentVellProcessId() {
  if (gContext->flags & TWK_CTX_NO_SESSION) return 0;
  const TwkSessionSlot *slot = TwkSupCurrentSlot();
  return slot->inUse ? slot->vellProcessId : 0;
}

void *TwkSupGetClientFileMap(int id) {
  if (id <= 0 || id > gMaxSessionId) return nullptr;
  return gTable[id]->clientFileMap;
}

void TwkSupSetClientFileMap(int id, void *map) {
  if (id <= 0 || id > gMaxSessionId) return;
  gTable[id]->clientFileMap = map;
}

void TwkSupClearError() {
  TwkErrorRecordClear(&TwkSupCurrentSlot()->error);
  gContext->flags &= ~TWK_CTX_ERROR_PENDING;
}

void TwkSupMoveErrorToSlot0AndRelease(int id) {
  if (id <= 0 || id > gMaxSessionId) return;
  memcpy(&gTable[0]->error, &gTable[id]->error, sizeof(TwkErrorSType));
  TwkSupReleaseSession(id);
}

void TwkSupSetLogoutHook(TwkSupLogoutFn fn) {
  gLogoutHook = fn;
}

namespace {

// Logs out one session.  A level of the error-jump stack of its own brings
// TwkSetSessionId's error jump and the logout's failure back here, so that
// one failing session does not stop the others.
void logoutOne(int id) {
  jmp_buf here;
  TwkCallContext *ctx = gContext;
  const int savedTop = ctx->catchTop;
  if (setjmp(here) == 0) {
    TwkPushErrJump(here);
    if (TwkSetSessionId_(id) && gLogoutHook != nullptr) gLogoutHook();
    TwkPopErrJump(here);
  }
  // After a jump the level is already gone; otherwise it was popped.
  ctx->catchTop = savedTop;
}

}  // namespace

void TwkSupLogoutAll(int flag) {
  if (!flag) return;
  for (int id = 1; id <= gMaxSessionId; id++) {
    if (gTable[id]->inUse) logoutOne(id);
  }
}

void TwkSupSetHaltOnError(int value) {
  gHaltOnError = value;
}

void TwkSupSetConsoleReadActive(int value) {
  gConsoleReadActive = value;
}

int compareOops(const void *a, const void *b) {
  const uint64_t x = *static_cast<const uint64_t *>(a);
  const uint64_t y = *static_cast<const uint64_t *>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

void defaultLogger(const char *text) {
  printf("%s", text);
}

// ---- Seams filled by later parts of the library. ----

void TwkSupCloseClientFiles(int id) {
  ClientFilesCloseSession(id);
}
