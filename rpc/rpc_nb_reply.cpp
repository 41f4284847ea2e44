// The reply machine of the non-blocking calls and the poll of the current
// session.  A stage is one reply item; it is read only once the whole item
// is buffered (PlxPollForItem), so a poll with a time-out of 0 never waits
// for the session process.
#include <cstdio>
#include <new>

#include "plx_exception.h"
#include "plx_poll_item.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_exception_filter.h"
#include "rpc_nb.h"
#include "rpc_unwind_run.h"
#include "twk_trav_buf.h"

namespace {

template <typename T>
T *ptr(uint64_t word) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(word));
}

int stagesOf(int code) {
  switch (code) {
    case 1:
    case 8:
    case 13:
    case 38:
    case 77:
    case 79:
    case 98:
    case 111:
    case 119:
    case 127:
    case 185:
    case 188:
      return 1;
    case 120:
    case 122:
    case 172:
      return 2;
    case 132:
      return 3;
    case 166:
      return 4;
    default:
      return 0;
  }
}

// No list for the altered objects is no room, whatever capacity the record
// gives (and went out with), as the blocking calls read it.
void readAltered(PlxSession *s, TwkStoreTravDoArgsSType *S) {
  const int64_t capacity = S->altered != nullptr && S->alteredCapacity > 0 ? S->alteredCapacity : 0;
  const int64_t n = AssembleI64Array(s, S->altered, capacity, PlxArg::OOP_ARRAY);
  S->alteredCapacity = static_cast<int32_t>(n);
}

// Reads the item of stage `stage` of the reply to code.
void readStage(TwkSessionSlot *slot, int code, int stage) {
  PlxSession *s = slot->transport;
  TwkNbArea *nb = &slot->nbArea;
  auto *c = ptr<TwkClampedTravArgsSType>(nb->words[0]);
  auto *S = ptr<TwkStoreTravDoArgsSType>(nb->words[1]);
  auto *buffer = ptr<TwkTravBufType>(nb->words[2]);
  switch (code * 8 + stage) {
    case 1 * 8 + 1:
    case 79 * 8 + 1:
    case 111 * 8 + 1:
      PlxReadResult(s);
      return;
    case 8 * 8 + 1:
      nb->defaultResult = PlxReadBool(s);
      return;
    case 13 * 8 + 1:
    case 77 * 8 + 1:
    case 98 * 8 + 1:
    case 127 * 8 + 1:
    case 132 * 8 + 2:
      nb->defaultResult = PlxReadOop(s);
      return;
    case 38 * 8 + 1:
    case 119 * 8 + 1:
    case 120 * 8 + 2:
    case 122 * 8 + 2:
    case 166 * 8 + 4:
      nb->defaultResult = PlxReadTravBuf(s, buffer);
      return;
    case 185 * 8 + 1:
    case 188 * 8 + 1:
      nb->defaultResult = static_cast<OopType>(
          AssembleByteArray(s, ptr<uint8_t>(nb->words[2]), static_cast<int64_t>(nb->word)));
      return;
    case 120 * 8 + 1:
    case 122 * 8 + 1:
    case 172 * 8 + 1:
    case 166 * 8 + 3: {
      // The exports that make their own argument record keep none for the
      // reply: the object is read and dropped.
      const OopType oop = PlxReadOop(s);
      if (c != nullptr) c->resultOop = oop;
      return;
    }
    case 172 * 8 + 2:
      c->travBuff->usedBytes = 0;
      nb->defaultResult = PlxReadTravBuf(s, c->travBuff) == 0 ? 1 : 0;
      S->completed = 1;
      return;
    case 132 * 8 + 1:
    case 166 * 8 + 1:
      readAltered(s, S);
      return;
    case 132 * 8 + 3:
    case 166 * 8 + 2:
      S->completed = PlxReadBool(s);
      return;
    default:
      TwkSupSignalError(TWK_ERR_BAD_REQUEST, nullptr);
  }
}

void endCall(TwkSessionSlot *slot) {
  traceCallEnd(slot);
  slot->nbArea.stage = -1;
  slot->opcodeInProgress = -1;
  TwkSupContext()->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
}

int nbPollReply(TwkSessionSlot *slot, int timeoutMs) {
  TwkFilterGuard guard(__LINE__);
  return nbAdvanceReply(slot, timeoutMs);
}

}  // namespace

int nbAdvanceReply(TwkSessionSlot *slot, int timeoutMs) {
  if (slot->opcodeInProgress == -1) return RPC_NB_RESULT_READY;
  TwkCallContext *ctx = TwkSupContext();
  if (!(ctx->flags & TWK_CTX_REMOTE)) {
    slot->opcodeInProgress = -1;
    ctx->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
    return RPC_NB_RESULT_READY;
  }
  const int code = slot->opcodeInProgress;
  if (code == 0) return nbAdvanceLogin(slot, timeoutMs);
  const int stages = stagesOf(code);
  if (stages == 0) TwkSupSignalError(TWK_ERR_BAD_REQUEST, nullptr);
  TwkNbArea *nb = &slot->nbArea;
  bool progressed = false;
  while (nb->stage >= 0 && nb->stage < stages) {
    if (!PlxPollForItem(slot->transport, timeoutMs)) break;
    nb->stage++;
    progressed = true;
    readStage(slot, code, nb->stage);
  }
  if (nb->stage >= stages) {
    endCall(slot);
    return RPC_NB_RESULT_READY;
  }
  return progressed ? RPC_NB_PROGRESSED : RPC_NB_NOT_READY;
}

int nbPollCurrentSession(int timeoutMs) {
  int answer = 0;
  const int status = RpcRunUnwinding(
      [&answer, timeoutMs] { answer = nbPollReply(TwkSupCurrentSlot(), timeoutMs); });
  if (status != TWK_UNWIND_NONE) {
    (void)rethrowToErrJump();
    return RPC_NB_NOT_READY;
  }
  return answer;
}

void traceNbStatus(int answer, const char *name) {
  if (!TwkSupCallTraceSet()) return;
  const char *status = answer == RPC_NB_PROGRESSED      ? "PROGRESSED"
                       : answer == RPC_NB_RESULT_READY ? "RESULT_READY"
                                                       : "NOT_READY";
  char line[128];
  snprintf(line, sizeof line, "%s  %s", name, status);
  dbgTraceToFile(line);
}
