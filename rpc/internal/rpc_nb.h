// The non-blocking calls: the senders that start a request and return, and
// the reply machine that the polls advance one stage (one reply item) at a
// time.
//
// The slot's TwkNbArea holds the call's state: words[0] the clamped-
// traversal arguments, words[1] the store-traversal-do arguments, words[2]
// the buffer the reply fills, words[3] the login state of a non-blocking
// login, word the buffer's capacity (185, 188), defaultResult the result
// (its low 32 bits count when resultSize is 4), stage the reply items read
// so far.
#ifndef TW_RPC_NB_H
#define TW_RPC_NB_H

#include <cstdint>

#include "rpc_session_table.h"

// Result kinds of the senders.
enum RpcNbKind : int {
  RPC_NB_VOID = 0,       // 0, 4 bytes: void and boolean replies, traversals
  RPC_NB_MORE_TRAV = 1,  // 1, 4 bytes
  RPC_NB_OOP = 2,        // nil, 8 bytes
  RPC_NB_LONG = 3,       // 0, 8 bytes
  RPC_NB_BYTES = 4,      // -1, 8 bytes
};

// Poll answers.
enum : int { RPC_NB_NOT_READY = 0, RPC_NB_PROGRESSED = 1, RPC_NB_RESULT_READY = 2 };

// The senders: start request code with up to nine argument words (numbers
// as they are, pointers as addresses).  Each checks the current session
// (2203 with the outstanding code, 4100, 4137), sets the call in progress
// and composes and sends the request; a code the sender does not compose
// gives 4102.  Errors reach the application as in a call frame.
void nbCall(int code, int kind, int arity, const uint64_t *a);

// A linked session has no process to send to: true after raising 2414
// naming the export name.
bool nbRefuseLinked(const char *name);

// One poll of the current session, waiting up to timeoutMs for each item:
// the poll answer, 0 after an error (handed to the application's error
// jump first when one is set).
int nbPollCurrentSession(int timeoutMs);
// The reply machine on slot; errors unwind.
int nbAdvanceReply(TwkSessionSlot *slot, int timeoutMs);
// The call trace's "name  STATUS" line of a poll.
void traceNbStatus(int answer, const char *name);

// The login stages of request 0 (rpc_nb_login.cpp); errors unwind.
int nbAdvanceLogin(TwkSessionSlot *slot, int timeoutMs);
// The login's time-out that bounds the blocking steps of a non-blocking
// login's polls (90,000 ms); tests shorten it.
void nbSetLoginTimeoutMs(int ms);
// The stages of a non-blocking login whose polls run blocking steps: the
// one after the first reply (the TLS handshake) and the one after the final
// reply (the TLS shut-down, the declarations).
enum class NbTimedStage { afterFirstReply, afterFinalReply };
// The login's time-out for the blocking steps of one stage alone.  A test
// shortens only the stage whose peer stays silent, so that no step that is
// answered races the time-out.
void nbSetStageTimeoutMs(NbTimedStage stage, int ms);
// Frees the login state a slot still holds (a logout in the middle of a
// non-blocking login).
void nbDropLogin(TwkSessionSlot *slot);

// Logout of a session with a call in progress: polls it without waiting,
// and unless that ended it sends a hard break and polls once more, waiting
// up to 40 ms.  Errors are dropped.  Answers 1 when the call has ended.
int nbEndForLogout(TwkSessionSlot *slot);
// The wait after that hard break (40 ms); a test whose session process
// answers the break lengthens it, so that its outcome does not depend on
// how soon a loaded machine runs that process.
void nbSetLogoutBreakWaitMs(int ms);
// Records in slot 0 that the session process of a session logged out with
// request code still in progress was not told (2203, non-fatal, the code
// as its argument).
void nbRecordLogoutUntold(int code);
#endif
