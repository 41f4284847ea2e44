// The non-blocking login: the steps of the password login, started by
// TwkNbLoginEx and advanced by the polls one reply at a time.
//
// Each login keeps its own state (the login record, the session process's
// id, the warnings) in memory the slot owns until the login ends, so that
// two logins in progress at once never see each other's.
//
// What still blocks: the launcher call and the connection to the session
// process (TwkNbLoginEx and the first poll), the TLS handshake after the
// first reply, the TLS shut-down after the final reply and the declaration
// of client actions (requests 75).  Each is bounded by the login's time-out
// (90 s): the launcher call and the connection by their own waits, the TLS
// steps and the declarations by a deadline on the connection for the poll
// that runs them.  A session process that stays silent past it fails the
// login.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "err_num.h"
#include "host_fatal.h"
#include "host_time.h"
#include "login_secrets.h"
#include "plx_conn_io.h"
#include "plx_exception.h"
#include "plx_poll_item.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_login.h"
#include "rpc_nb.h"
#include "rpc_unwind_run.h"
#include "twk_nb.h"

namespace {

constexpr uint32_t kDebugLoginFlag = 0x4000;
constexpr uint32_t kFinalWarning = 0x4;

// The login's time-out, as for the launcher call and the connection, for
// the blocking steps of each stage that runs any.
constexpr int kLoginTimeoutMs = 90000;
int afterFirstReplyTimeoutMs = kLoginTimeoutMs;
int afterFinalReplyTimeoutMs = kLoginTimeoutMs;

int &timeoutOf(NbTimedStage stage) {
  return stage == NbTimedStage::afterFirstReply ? afterFirstReplyTimeoutMs
                                                : afterFinalReplyTimeoutMs;
}

// The deadline of one stage's blocking steps on the session's connection,
// cleared when the stage ends.  It goes through the slot: a failed step may
// have released the transport.
class StageDeadline {
 public:
  StageDeadline(int id, NbTimedStage stage) : id_(id) {
    set(HostNanoClock() + static_cast<int64_t>(timeoutOf(stage)) * 1000000);
  }
  ~StageDeadline() { set(0); }
  StageDeadline(const StageDeadline &) = delete;
  StageDeadline &operator=(const StageDeadline &) = delete;

 private:
  void set(int64_t when) {
    PlxSession *t = TwkSupSlot(id_)->transport;
    if (t != nullptr) t->netConnection.deadlineNanos = when;
  }
  int id_;
};

// The state of one non-blocking login, owned by its slot (words[3]).
struct NbLogin {
  RpcLoginRun run;
  int firstWarning;  // the first reply announced a warning
  TwkErrorSType firstWarningRecord;
};

NbLogin *loginOf(const TwkSessionSlot *slot) {
  return reinterpret_cast<NbLogin *>(static_cast<uintptr_t>(slot->nbArea.words[3]));
}

// Wipes and frees the state: the copies hold the password.
void freeLogin(NbLogin *nb) {
  if (nb == nullptr) return;
  rpcLoginFreeCopies(&nb->run.rec);
  LoginWipe(nb, sizeof *nb);
  free(nb);
}

// After a failed step: the session's record to slot 0, the session gone,
// session 0 current, and the login's result 0 there.
void loginUnwound(int id) {
  if (id > 0 && TwkSupValidInUse(id)) {
    memcpy(&TwkSupSlot(0)->error, &TwkSupSlot(id)->error, sizeof(TwkErrorSType));
    TwkSupReleaseSession(id);
  }
  TwkSupSetCurrentSession(0);
  TwkNbArea *nb0 = &TwkSupSlot(0)->nbArea;
  nb0->defaultResult = 0;
  nb0->resultSize = 4;
}

// Whether the items of a reply up to and including an announced warning
// record are buffered: `before` items, then the record (its category, and
// seven more items unless the category says there is none).
int pollWithRecord(PlxSession *t, int before, bool announced, bool swapped, int timeoutMs) {
  size_t offsets[16];
  if (!PlxPollForItems(t, before, timeoutMs, offsets)) return 0;
  if (!announced) return 1;
  if (!PlxPollForItems(t, before + 1, timeoutMs, offsets)) return 0;
  const uint8_t *category = t->inputPtr + offsets[before];
  if (category[0] != PLX_MSG_CONTINUE || category[1] != PlxArg::OOP) return 1;
  if (PlxGetInt64Item(category, swapped) == OOP_ILLEGAL) return 1;
  return PlxPollForItems(t, before + 8, timeoutMs, offsets);
}

// The first reply: a result, four CanonINTs around a BOOL, and the warning
// record that the BOOL announces.
int pollFirstReply(PlxSession *t, int timeoutMs) {
  size_t offsets[16];
  if (!PlxPollForItems(t, 6, timeoutMs, offsets)) return 0;
  const uint8_t *caps = t->inputPtr + offsets[1];
  const uint8_t *warning = t->inputPtr + offsets[3];
  if (caps[0] != PLX_MSG_CONTINUE || warning[0] != PLX_MSG_CONTINUE) return 1;
  const bool swapped = (PlxGetCanonInt(caps) & 0x1) != 0;
  return pollWithRecord(t, 6, PlxGetByteItem(warning) != 0, swapped, timeoutMs);
}

// The final reply: a CanonINT, and the warning record it announces.
int pollFinalReply(PlxSession *t, int timeoutMs) {
  size_t offsets[16];
  if (!PlxPollForItems(t, 1, timeoutMs, offsets)) return 0;
  const uint8_t *final = t->inputPtr + offsets[0];
  if (final[0] != PLX_MSG_CONTINUE) return 1;
  const bool announced = (static_cast<uint32_t>(PlxGetCanonInt(final)) & kFinalWarning) != 0;
  return pollWithRecord(t, 1, announced, t->swapMode != 0, timeoutMs);
}

void waitForInput(TwkSessionSlot *slot, int timeoutMs) {
  PlxSession *t = slot->transport;
  if (t == nullptr || t->netConnection.socket < 0) return;
  HostError err;
  HostErrorClear(&err);
  (void)PlxConnWaitRead(t, timeoutMs, &err);
}

void endLogin(TwkSessionSlot *slot, NbLogin *nb) {
  slot->nbArea.words[3] = 0;
  freeLogin(nb);
  slot->nbArea.stage = 3;
  slot->opcodeInProgress = -1;
}

int advance(TwkSessionSlot *slot, NbLogin *nb, int timeoutMs) {
  RpcLoginRun *run = &nb->run;
  TwkNbArea *area = &slot->nbArea;
  waitForInput(slot, timeoutMs);
  switch (area->stage) {
    case 0:
      if (run->rec.startState == 0) return RPC_NB_NOT_READY;
      if (run->rec.startState != 1) {
        TwkSupSignalError(TWK_ERR_SESSION_CREATE, run->rec.errorText);
      }
      rpcLogin2(run);
      waitForInput(slot, timeoutMs);
      area->stage = 1;
      return RPC_NB_PROGRESSED;
    case 1: {
      if (!pollFirstReply(slot->transport, timeoutMs)) return RPC_NB_NOT_READY;
      area->stage = 2;
      const StageDeadline deadline(run->rec.sessionId, NbTimedStage::afterFirstReply);
      rpcLogin3(run);
      // The warning of the first reply stays for the session's record.
      if (run->warning) {
        nb->firstWarning = 1;
        memcpy(&nb->firstWarningRecord, &run->warningRecord, sizeof run->warningRecord);
        run->warning = 0;
      }
      if (run->passwordless) {
        TwkSupSsoStepFn sso = TwkSupSsoLoginStep();
        if (sso != nullptr && !sso(run->rec.sessionId, run->rec.host)) UNWIND(TWK_UNWIND_ERROR);
      }
      rpcLogin4(run);
      return RPC_NB_PROGRESSED;
    }
    case 2: {
      if (!pollFinalReply(slot->transport, timeoutMs)) return RPC_NB_NOT_READY;
      area->stage = 3;
      run->sessionIsReadOnly = nullptr;
      {
        const StageDeadline deadline(run->rec.sessionId, NbTimedStage::afterFinalReply);
        rpcLogin5(run);
      }
      TwkSupSetCurrentSession(run->rec.sessionId);
      const TwkErrorSType *warning = run->warning       ? &run->warningRecord
                                     : nb->firstWarning ? &nb->firstWarningRecord
                                                        : nullptr;
      finishLogin(warning, run->rec.flags, run->vellProcessId);
      const int finalWarned = run->warning;
      endLogin(slot, nb);
      area->resultSize = 4;
      area->defaultResult = finalWarned ? 0 : 1;
      TwkSupContext()->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
      return RPC_NB_RESULT_READY;
    }
    default:
      endLogin(slot, nb);
      return RPC_NB_RESULT_READY;
  }
}

// Steps 1 to 3 of TwkNbLoginEx under an unwind point: the unwind status.
int startLogin(RpcLoginRun *run) {
  return RpcRunUnwinding([run] { rpcLogin1(run); });
}

}  // namespace

void nbSetLoginTimeoutMs(int ms) {
  afterFirstReplyTimeoutMs = afterFinalReplyTimeoutMs = ms;
}

void nbSetStageTimeoutMs(NbTimedStage stage, int ms) {
  timeoutOf(stage) = ms;
}

int nbAdvanceLogin(TwkSessionSlot *slot, int timeoutMs) {
  NbLogin *nb = loginOf(slot);
  if (nb == nullptr) {
    slot->nbArea.defaultResult = 0;
    slot->nbArea.resultSize = 4;
    endLogin(slot, nullptr);
    return RPC_NB_RESULT_READY;
  }
  const int id = nb->run.rec.sessionId;
  try {
    return advance(slot, nb, timeoutMs);
  } catch (...) {
    // The slot may be gone already (a step that releases it): the state is
    // freed from the pointer held here.
    if (TwkSupSlot(id)->nbArea.words[3] == reinterpret_cast<uintptr_t>(nb)) {
      TwkSupSlot(id)->nbArea.words[3] = 0;
    }
    freeLogin(nb);
    TwkSupSlot(id)->opcodeInProgress = -1;
    TwkSupFinishPendingRelease();
    loginUnwound(id);
    throw;
  }
}

void nbDropLogin(TwkSessionSlot *slot) {
  NbLogin *nb = loginOf(slot);
  if (nb == nullptr) return;
  slot->nbArea.words[3] = 0;
  freeLogin(nb);
}

extern "C" {

TWK_EXPORT int TwkNbLoginEx(const char *user, const char *password, unsigned int flags,
                            int haltOnError) {
  if (!TwkSupInitialised()) {
    fputs("TwkLogin called before TwkInit\n", stderr);
    HostGuarantee(false, __FILE__, __LINE__);
  }
  if (TwkSupCallTraceSet()) dbgTraceToFile("TwkNbLoginEx");
  auto *nb = static_cast<NbLogin *>(calloc(1, sizeof(NbLogin)));
  if (nb == nullptr) {
    TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
    return 0;
  }
  RpcLoginRun *run = &nb->run;
  rpcLoginInitRecord(&run->rec);
  run->passwordless = password == nullptr || password[0] == '\0';
  if (!(flags & kDebugLoginFlag) && getenv("TW_DEBUG_LOGIN") != nullptr) flags |= kDebugLoginFlag;
  int prepared = 0;
  const RpcPrepareResult prep =
      rpcLoginPrepare(run, user, password, flags, haltOnError, &prepared, 0);
  if (prep != RPC_PREPARE_OK) {
    freeLogin(nb);
    if (prep == RPC_PREPARE_FAILED_JUMP) TwkSupJumpToErrJump();
    return 0;
  }
  const int id = run->rec.sessionId;
  if (startLogin(run) != TWK_UNWIND_NONE) {
    freeLogin(nb);
    loginUnwound(id);
    (void)rethrowToErrJump();
    return 0;
  }
  TwkSessionSlot *slot = TwkSupSlot(id);
  TwkNbArea *area = &slot->nbArea;
  slot->opcodeInProgress = 0;
  area->stage = 0;
  memset(area->words, 0, sizeof area->words);
  area->word = 0;
  area->resultSize = 4;
  area->defaultResult = 0;
  area->words[3] = reinterpret_cast<uintptr_t>(nb);
  return 1;
}

}  // extern "C"
