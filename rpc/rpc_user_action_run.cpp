// Running a user action that the session process asked for (error 2259 in
// the middle of a reply): the lookup through the per-session object cache,
// the nested call context the action runs in, and the answer (request 115
// with the result, or request 101 with the error it ended with).
//
// The action is application code: no C++ exception may cross it.  The call
// is made under a setjmp in a frame that holds no C++ object, and
// TwkRaiseException leaves the action by longjmp back to that frame.
#include <csetjmp>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "err_msg.h"
#include "err_num.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "rpc_user_action_cache.h"
#include "twk_object.h"
#include "utl_string.h"

namespace {

constexpr int kRequestContinue = 115;
constexpr int kRequestSignal = 101;

// A session process that calls an action from a request made by an action,
// and so on, would otherwise grow the stack without end.
constexpr int kMaxNestedActions = 16;

struct ActionCall {
  OopType nameOop;
  int argCount;
  TwkUserActionFn function;
  const OopType *args;
  int raised;    // ended by TwkRaiseException, or by memory that ran out
  int noMemory;  // the action ran out of memory
};

// Where TwkRaiseException goes: the innermost running action's call.
jmp_buf *gRaiseTarget = nullptr;
int gDepth = 0;

void actionRaise() {
  if (gRaiseTarget != nullptr) longjmp(*gRaiseTarget, 1);
}

using F0 = OopType (*)();
using F1 = OopType (*)(OopType);
using F2 = OopType (*)(OopType, OopType);
using F3 = OopType (*)(OopType, OopType, OopType);
using F4 = OopType (*)(OopType, OopType, OopType, OopType);
using F5 = OopType (*)(OopType, OopType, OopType, OopType, OopType);
using F6 = OopType (*)(OopType, OopType, OopType, OopType, OopType, OopType);
using F7 = OopType (*)(OopType, OopType, OopType, OopType, OopType, OopType, OopType);
using F8 = OopType (*)(OopType, OopType, OopType, OopType, OopType, OopType, OopType, OopType);

// Through the generic function type, which the compiler takes as a cast
// meant on purpose: the application declared the function with its count.
template <class F>
F as(TwkUserActionFn fn) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
}

OopType callWithArgs(TwkUserActionFn fn, int n, const OopType *a) {
  switch (n) {
    case 0:
      return as<F0>(fn)();
    case 1:
      return as<F1>(fn)(a[0]);
    case 2:
      return as<F2>(fn)(a[0], a[1]);
    case 3:
      return as<F3>(fn)(a[0], a[1], a[2]);
    case 4:
      return as<F4>(fn)(a[0], a[1], a[2], a[3]);
    case 5:
      return as<F5>(fn)(a[0], a[1], a[2], a[3], a[4]);
    case 6:
      return as<F6>(fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
    case 7:
      return as<F7>(fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    case 8:
      return as<F8>(fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    default:
      return OOP_NIL;
  }
}

// The library's own actions are C++: memory that runs out in one ends the
// action as a raise would, so that the exception never leaves the nested
// context it runs in.  A raise leaves through this frame, which holds no
// object.
OopType callKeepingMemoryFailureIn(ActionCall *call) {
  try {
    return callWithArgs(call->function, call->argCount, call->args);
  } catch (const std::bad_alloc &) {
    call->noMemory = 1;
    return OOP_NIL;
  }
}

// The call under its jump target.  No C++ object lives in this frame, and
// the variables that change after setjmp are volatile.
OopType TwkActCall(ActionCall *call) {
  jmp_buf target;
  jmp_buf *volatile saved = gRaiseTarget;
  volatile OopType result = OOP_NIL;
  if (setjmp(target) == 0) {
    gRaiseTarget = &target;
    result = callKeepingMemoryFailureIn(call);
    if (call->noMemory) {
      TwkSupFillError(TWK_ERR_NO_MEMORY, nullptr);
      call->raised = 1;
      result = OOP_NIL;
    }
  } else {
    call->raised = 1;
    result = OOP_NIL;
  }
  gRaiseTarget = saved;
  return result;
}

// Runs the action in a nested context; stillValid is cleared when the
// context's session did not survive it.
OopType TwkActRunNested(ActionCall *call, int *stillValid) {
  TwkCallContext nested{};
  TwkCallContext *outer = TwkSupContext();
  const int id = outer->sessionIndex;
  TwkSessionSlot *slot = TwkSupSlot(id);
  const int32_t savedOpcode = slot->opcodeInProgress;
  slot->opcodeInProgress = -1;
  slot->nbArea.stage = -1;
  nested.flags = (outer->flags & TWK_CTX_REMOTE) | TWK_CTX_CATCH_CHANGED;
  nested.sessionIndex = id;
  nested.next = outer;
  nested.catchTop = -1;
  nested.catchHighest = -1;
  nested.actionOop = call->nameOop;
  // Each call gets an unwind handler of its own; the action's nested
  // frames install and restore theirs above it.
  void *savedHandler = UnwindGetHandler();
  TwkSupSwapContext(&nested);
  gDepth++;
  const OopType result = TwkActCall(call);
  gDepth--;
  TwkSupFreeCatchBuffers(&nested);
  TwkSupSwapContext(outer);
  UnwindSetHandler(savedHandler);
  const int now = outer->sessionIndex;
  if (now != 0 && TwkSupValidInUse(now)) {
    TwkSupSlot(now)->opcodeInProgress = savedOpcode;
  } else {
    *stillValid = 0;
  }
  return result;
}

// The record's name, terminated.
const char *recordName(const TwkUserActionRec *rec, char *out, size_t size) {
  snprintf(out, size, "%.*s", TWK_USER_ACTION_NAME_SIZE - 1, rec->name);
  return out;
}

void sendAnswerError(TwkSessionSlot *slot, OopType context) {
  TwkErrorSType err;
  memcpy(&err, &slot->error, sizeof err);
  TwkErrorRecordClear(&slot->error);
  PlxTraceLine(slot->transport, "ERROR %d during client userAction\n", err.number);
  slot->opcodeInProgress = kRequestSignal;
  slot->nbArea.stage = 0;
  PlxBeginCmd(slot->transport, kRequestSignal);
  PlxSendInt64(slot->transport, context, PlxArg::OOP);
  PlxSendErr(slot->transport, &err);
  PlxFinishCmd(slot->transport);
}

// The action's session died while the call was served: the caller's
// request fails with 4100 (fatal) in slot 0, session 0 current.
[[noreturn]] void sessionGone(TwkCallContext *ctx) {
  TwkActResetOopCache();
  ctx->flags |= TWK_CTX_NO_SESSION;
  TwkSupSetCurrentSession(0);
  TwkSupFillErrorRecord(0, TWK_ERR_BAD_SESSION, nullptr);
  TwkSupSlot(0)->error.fatal = 1;
  TwkSupSlot(0)->opcodeInProgress = -1;
  TwkSupSlot(0)->nbArea.stage = -1;
  ctx->flags |= TWK_CTX_ERROR_PENDING;
  UNWIND(TWK_UNWIND_ERROR);
}

}  // namespace

void TwkActInstallRunner() {
  TwkSupSetUserActionRunner(TwkSupRunClientUserAction);
  TwkSupSetActionRaise(actionRaise);
}

int TwkActMaxNesting() {
  return kMaxNestedActions;
}

const TwkUserActionRec *TwkActLookup(OopType nameOop, int fetch) {
  PlxSession *t = TwkSupCurrentSlot()->transport;
  const TwkUserActionRec *hit = TwkActCacheFind(nameOop);
  if (hit != nullptr) return hit;
  if (!fetch) return nullptr;
  if (t != nullptr) {
    PlxTraceLine(t, "TwkActLookup calling TwkFetchBytes_(%" PRIu64 "...)\n", nameOop);
  }
  uint8_t text[TWK_USER_ACTION_NAME_SIZE] = {};
  const int64_t got = TwkFetchBytes_(nameOop, 1, text, TWK_USER_ACTION_NAME_SIZE - 1);
  t = TwkSupCurrentSlot()->transport;
  if (got < 1) {
    if (t != nullptr) {
      PlxTraceLine(t, "TwkActLookup error in FetchBytes oop %" PRIu64 "\n", nameOop);
    }
    return nullptr;
  }
  text[got] = '\0';
  const TwkUserActionRec *rec = TwkActFind(reinterpret_cast<const char *>(text));
  if (rec != nullptr) {
    AddToUaDict(nameOop, rec);
    if (t != nullptr) {
      PlxTraceLine(t, "TwkActLookup added oop %" PRIu64 " name %s\n", nameOop,
                   reinterpret_cast<const char *>(text));
    }
  }
  return rec;
}

int TwkSupRunClientUserAction(OopType context, int argCount, const OopType *args) {
  TwkCallContext *ctx = TwkSupContext();
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  const int32_t savedOpcode = slot->opcodeInProgress;
  const int32_t savedStage = slot->nbArea.stage;
  slot->opcodeInProgress = -1;
  ctx->flags &= ~TWK_CTX_CALL_IN_PROGRESS;

  // The record's arguments are copied: the action's nested requests reuse
  // the slot's error record.
  OopType argv[TWK_MAX_ERROR_ARGS] = {};
  const int given =
      argCount < 0 ? 0 : (argCount > TWK_MAX_ERROR_ARGS ? TWK_MAX_ERROR_ARGS : argCount);
  memcpy(argv, args, sizeof(OopType) * static_cast<size_t>(given));
  const OopType nameOop = given > 0 ? argv[0] : OOP_NIL;
  const int n = given > 2 ? given - 2 : 0;

  PlxTraceLine(slot->transport, "TwkActLookup nameOop %" PRIu64 " for client userAction \n",
               nameOop);
  const TwkUserActionRec *rec = nullptr;
  if (gDepth >= kMaxNestedActions) {
    char text[96];
    snprintf(text, sizeof text, "\nuser actions nested more than %d deep", kMaxNestedActions);
    TwkSupFillError(TWK_ERR_ILLEGAL_IN_ACTION, text);
    slot->error.args[0] = nameOop;
    slot->error.argCount = 1;
  } else {
    rec = TwkActLookup(nameOop, 1);
    // The fetch of the name may have met a fatal error: the session is gone
    // and there is no connection to answer on.
    if (ctx->sessionIndex == 0 || !TwkSupValidInUse(ctx->sessionIndex)) sessionGone(ctx);
    slot = TwkSupCurrentSlot();
    char name[TWK_USER_ACTION_NAME_SIZE];
    if (rec == nullptr) {
      PlxTraceLine(slot->transport, "TwkActLookup result NULL\n");
      TwkSupFillError(TWK_ERR_NO_SUCH_ACTION, "no such userAction, ");
      slot->error.args[0] = nameOop;
      slot->error.argCount = 1;
    } else if (rec->argCount != n) {
      PlxTraceLine(slot->transport, "Composing Error %d, UserAction wrong number of args\n",
                   TWK_ERR_ACTION_ARG_COUNT);
      char text[96];
      snprintf(text, sizeof text, " %s, %d, %d", recordName(rec, name, sizeof name), rec->argCount,
               n);
      TwkSupFillError(TWK_ERR_ACTION_ARG_COUNT, text);
      slot->error.args[0] = static_cast<OopType>(rec->argCount) * 8 + 2;
      slot->error.args[1] = static_cast<OopType>(n) * 8 + 2;
      slot->error.argCount = 2;
      rec = nullptr;
    } else if (rec->function == nullptr) {
      // Its library refused it or was unloaded: the session process hears of
      // it as of an action that is not there.
      char text[96];
      snprintf(text, sizeof text, "no function for userAction (its library is not loaded), %s",
               recordName(rec, name, sizeof name));
      TwkSupFillError(TWK_ERR_NO_SUCH_ACTION, text);
      slot->error.args[0] = nameOop;
      slot->error.argCount = 1;
      rec = nullptr;
    }
  }

  if (rec != nullptr) {
    TwkErrorRecordClear(&slot->error);
    char name[TWK_USER_ACTION_NAME_SIZE];
    PlxTraceLine(slot->transport, "calling client userAction %s\n",
                 recordName(rec, name, sizeof name));
    ActionCall call = {nameOop, n, rec->function, argv + 2, 0, 0};
    int stillValid = 1;
    const OopType result = TwkActRunNested(&call, &stillValid);
    if (!stillValid) sessionGone(ctx);
    slot = TwkSupCurrentSlot();
    if (!call.raised) {
      PlxTraceLine(slot->transport, "Continue from client userAction\n");
      slot->opcodeInProgress = kRequestContinue;
      slot->nbArea.stage = 0;
      PlxBeginCmd(slot->transport, kRequestContinue);
      PlxSendInt64(slot->transport, OOP_NIL, PlxArg::OOP);
      PlxSendInt64(slot->transport, result, PlxArg::OOP);
      PlxFinishCmd(slot->transport);
    } else {
      sendAnswerError(slot, context);
    }
  } else {
    sendAnswerError(slot, context);
  }
  slot->opcodeInProgress = savedOpcode;
  slot->nbArea.stage = savedStage;
  return 1;
}
