// The polls of a non-blocking call and the handle to wait on between them.
#include <cstdio>

#include "host_time.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_nb.h"
#include "twk_nb.h"

namespace {

// "name status n" in the transport trace of the current session.
void traceTransport(const char *name, int answer) {
  // Writes nothing unless the current slot has a transport with a positive trace level and an open
  // trace file. Each line is flushed at once.
  const TwkSessionSlot *slot = TwkSupCurrentSlot();
  const PlxSession *s = slot->transport;
  if (s == nullptr || s->netConnection.traceLevel <= 0 || s->netConnection.traceFile == nullptr) {
    return;
  }
  char stamp[HOST_TIME_STAMP_SIZE];
  fprintf(s->netConnection.traceFile, "%s plx: %s status %d\n", HostTimeStamp(stamp), name, answer);
  fflush(s->netConnection.traceFile);
}

// The poll, then the result into out when the call is over.
int endPoll(void *out, int timeoutMs, bool markError) {
  // While opcodeInProgress is not -1, the poll's own answer is returned untouched. Once it is -1,
  // the answer becomes RPC_NB_RESULT_READY and the default is copied out at the width presetResult
  // chose.
  int answer = nbPollCurrentSession(timeoutMs);
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->opcodeInProgress != -1) return answer;
  answer = RPC_NB_RESULT_READY;
  if (out != nullptr) {
    const TwkNbArea &nb = slot->nbArea;
    if (nb.resultSize == 4) {
      *static_cast<int32_t *>(out) = static_cast<int32_t>(nb.defaultResult);
    } else {
      *static_cast<int64_t *>(out) = static_cast<int64_t>(nb.defaultResult);
    }
  }
  // With markError, a finished call whose error category is not OOP_NIL answers one more than
  // RPC_NB_RESULT_READY.
  if (markError && slot->error.category != OOP_NIL) answer++;
  return answer;
}

}  // namespace

extern "C" {

TWK_EXPORT int TwkNbEnd(void **result) {
  if (nbRefuseLinked("TwkNbEnd")) return 0;
  int answer = nbPollCurrentSession(0);
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->opcodeInProgress == -1) {
    // Hands out the address of the slot's own default rather than a copy, so the value seen
    // through it is whatever the slot holds when read.
    if (result != nullptr) *result = &slot->nbArea.defaultResult;
    answer = RPC_NB_RESULT_READY;
  }
  traceNbStatus(answer, "TwkNbEnd");
  traceTransport("TwkNbEnd", answer);
  return answer;
}

TWK_EXPORT int TwkNbEndPoll(void *result, int timeoutMs) {
  if (nbRefuseLinked("TwkNbEndPoll")) return 0;
  const int answer = endPoll(result, timeoutMs, false);
  traceNbStatus(answer, "TwkNbEnd_");
  traceTransport("TwkNbEnd_", answer);
  return answer;
}

TWK_EXPORT int TwkNbEnd_(void *result) {
  if (nbRefuseLinked("TwkNbEnd_")) return 0;
  const int answer = endPoll(result, 0, true);
  traceNbStatus(answer, "TwkNbEnd_");
  traceTransport("TwkNbEnd_", answer);
  return answer;
}

TWK_EXPORT int TwkNbGetNotifyHandle(void) {
  // Returns -1 when linked, when the current id is not a valid session in use, or when it has no
  // transport; otherwise returns the connection's socket.
  if (nbRefuseLinked("TwkNbGetNotifyHandle")) return -1;
  const int id = TwkSupCurrentId();
  if (!TwkSupValidInUse(id)) return -1;
  const PlxSession *s = TwkSupSlot(id)->transport;
  return s != nullptr ? s->netConnection.socket : -1;
}

}  // extern "C"
