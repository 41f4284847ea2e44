// Call frames and request stubs: every export that asks the session process
// for something runs through callFrame<n>, which protects the caller's error
// handling, checks the current session, marks the call in progress and
// calls the stub rpcCall<n> that composes the command, sends it and reads
// the reply into the caller's result variables.
#ifndef TW_RPC_CALL_FRAME_H
#define TW_RPC_CALL_FRAME_H

#include <cstdint>
#include <cstdio>

#include "rpc_session_table.h"

// A local routine in place of the stub (no export passes one).
using TwkLocalRoutine = void (*)();

// Answer 0 when the call succeeded; after a failure without an error jump, 1
// when the record is not fatal and 0 when it is.
int callFrame0(int code, TwkLocalRoutine local);
int callFrame1(int code, TwkLocalRoutine local, uint64_t a1);
int callFrame2(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2);
int callFrame3(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3);
int callFrame4(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
int callFrame5(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5);
int callFrame6(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6);
int callFrame7(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7);
int callFrame8(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
int callFrame9(int code, TwkLocalRoutine local, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9);

// A frame around a stub of its own: stub composes request code, sends it
// and reads the reply into what context names.  Answers as the numbered
// frames do.
using TwkRequestStub = void (*)(TwkSessionSlot *slot, int code, void *context);
int callFrameStub(int code, TwkRequestStub stub, void *context);

// The stubs: one switch over the request codes of their arity.  A code the
// stub does not serve is refused with 4102, leaving no part of its command in
// the output buffer and the transport lock free.
void rpcCall0(TwkSessionSlot *slot, int code);
void rpcCall1(TwkSessionSlot *slot, int code, uint64_t a1);
void rpcCall2(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2);
void rpcCall3(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3);
void rpcCall4(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4);
void rpcCall5(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5);
void rpcCall6(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6);
void rpcCall7(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6, uint64_t a7);
void rpcCall8(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
void rpcCall9(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9);

// The session check of the frames (signals 2203, 4137 or 4100).
void checkSessionInCmd(int code, TwkCallContext *ctx);
// The session check of exports outside frames: 1 when the current session
// may be used, else 0 after the error was raised.
int checkCurrentSession();

// Reply readers of the stubs.
void rpcReadOopReply(TwkSessionSlot *slot, OopType *result);
void rpcReadEmptyReply(TwkSessionSlot *slot);
int readPollForSignalReply(TwkSessionSlot *slot);

// The call trace: a file (wins) or a callback.
using TwkCallTraceFn = void (*)(const char *line);
void TwkSupSetCallTraceFile(FILE *file);
void TwkSupSetCallTraceCallback(TwkCallTraceFn fn);
bool TwkSupCallTraceSet();
FILE *TwkSupCallTraceFile();
TwkCallTraceFn TwkSupCallTraceCallback();
// Flushes the trace file, closes it unless it is standard output, and turns
// the trace off.
void TwkSupCloseCallTraceFile();
void dbgTraceToFile(const char *line);
void traceCallEnd(TwkSessionSlot *slot);

// Request codes served here.
enum : int {
  RPC_LOGIN = 0,
  RPC_LOGOUT = 36,
  RPC_RELEASE_ALL_OOPS = 53,
  RPC_EXECUTE_STR = 13,
  RPC_EXECUTE = 98,
  RPC_DIRTY_OBJS_INIT = 103,
  RPC_POLL_FOR_SIGNAL = 110,
  RPC_BEGIN = 111,
  RPC_EXECUTE_STR_TRAV = 122,
  RPC_SEND_OOB_EVENTS = 131,
  RPC_GET_CLEAR_ALL_TEMPS_COUNT = 133,
  RPC_INSTALL_USER_ACTION = 75,
  RPC_SET_HALT_ON_ERROR = 167,
  RPC_RELEASE_ALL_GLOBAL_OOPS = 168,
  RPC_VELL_TRACE = 171,
  RPC_FINISH_LOGIN = 177,
  RPC_EXECUTE_STR_FETCH_BYTES = 185,
};

#endif
