// The request stubs: for each request code of their arity, the argument
// items in catalogue order, then the reply into the caller's variables.
//
// Arguments arrive as 64-bit words: numbers as they are, pointers (texts,
// buffers, the caller's result variables) as addresses.
#include <cstdint>

#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_exception_filter.h"
#include "rpc_stub_words.h"
#include "twk_trav_buf.h"

namespace {

// A code the stub does not serve: the header composed for it is discarded
// with the command and the lock is left, so that nothing of it reaches the
// wire with the next command.
[[noreturn]] void unknownRequest(PlxSession *s) {
  PlxRaise(s, TWK_ERR_BAD_REQUEST, nullptr, nullptr);
}

}  // namespace

void rpcReadOopReply(TwkSessionSlot *slot, OopType *result) {
  const OopType value = PlxReadOop(slot->transport);
  traceCallEnd(slot);
  *result = value;
}

void rpcReadEmptyReply(TwkSessionSlot *slot) {
  PlxFinishCmd(slot->transport);
  PlxReadResult(slot->transport);
  traceCallEnd(slot);
}

int readPollForSignalReply(TwkSessionSlot *slot) {
  return PlxReadBool(slot->transport);
}

void rpcCall0(TwkSessionSlot *slot, int code) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_LOGOUT:
    case RPC_RELEASE_ALL_OOPS:
    case RPC_DIRTY_OBJS_INIT:
    case RPC_BEGIN:
    case RPC_SEND_OOB_EVENTS:
    case RPC_RELEASE_ALL_GLOBAL_OOPS:
      rpcReadEmptyReply(slot);
      return;
    default:
      unknownRequest(s);
  }
}

void rpcCall1(TwkSessionSlot *slot, int code, uint64_t a1) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_POLL_FOR_SIGNAL: {
      PlxFinishCmd(s);
      const int value = readPollForSignalReply(slot);
      traceCallEnd(slot);
      *RpcWordPtr<int32_t>(a1) = value;
      return;
    }
    case RPC_GET_CLEAR_ALL_TEMPS_COUNT: {
      PlxFinishCmd(s);
      const int32_t value = PlxReadInt(s);
      traceCallEnd(slot);
      *RpcWordPtr<int32_t>(a1) = value;
      return;
    }
    default:
      unknownRequest(s);
  }
}

void rpcCall2(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_SET_HALT_ON_ERROR:
    case RPC_VELL_TRACE: {
      RpcSendInt(s, a1);
      PlxFinishCmd(s);
      const int32_t value = PlxReadInt(s);
      traceCallEnd(slot);
      *RpcWordPtr<int32_t>(a2) = value;
      return;
    }
    default:
      unknownRequest(s);
  }
}

void rpcCall3(TwkSessionSlot *slot, int code, uint64_t, uint64_t, uint64_t) {
  TwkFilterGuard guard(__LINE__);
  PlxBeginCmd(slot->transport, code);
  unknownRequest(slot->transport);
}

void rpcCall4(TwkSessionSlot *slot, int code, uint64_t, uint64_t, uint64_t, uint64_t) {
  TwkFilterGuard guard(__LINE__);
  PlxBeginCmd(slot->transport, code);
  unknownRequest(slot->transport);
}

void rpcCall5(TwkSessionSlot *slot, int code, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  TwkFilterGuard guard(__LINE__);
  PlxBeginCmd(slot->transport, code);
  unknownRequest(slot->transport);
}

// 98: source object, context, symbol list, flags, environment, &result.
void rpcCall6(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_EXECUTE:
      RpcSendOop(s, a1);
      RpcSendOop(s, a2);
      RpcSendOop(s, a3);
      RpcSendInt(s, a4);
      RpcSendUInt(s, a5);
      PlxFinishCmd(s);
      rpcReadOopReply(slot, RpcWordPtr<OopType>(a6));
      return;
    default:
      unknownRequest(s);
  }
}

// 122: source length, source, context, symbol list, environment, the
// clamped-traversal arguments, &status.
void rpcCall7(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6, uint64_t a7) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_EXECUTE_STR_TRAV: {
      auto *c = RpcWordPtr<TwkClampedTravArgsSType>(a6);
      RpcSendI64(s, a1);
      PlxSendByteArray(s, RpcWordPtr<const uint8_t>(a2), static_cast<int64_t>(a1));
      RpcSendOop(s, a3);
      RpcSendOop(s, a4);
      RpcSendUInt(s, c->travBuff->allocatedBytes);
      RpcSendInt(s, static_cast<uint32_t>(c->level));
      RpcSendOop(s, c->clampSpec);
      RpcSendInt(s, static_cast<uint32_t>(c->retrievalFlags));
      RpcSendUInt(s, a5);
      RpcSendInt(s, 1);
      PlxFinishCmd(s);
      c->resultOop = PlxReadOop(s);
      const uint32_t status = PlxReadTravBuf(s, c->travBuff);
      traceCallEnd(slot);
      *RpcWordPtr<int32_t>(a7) = static_cast<int32_t>(status);
      return;
    }
    default:
      unknownRequest(s);
  }
}

// 13: class, source length, source, context, symbol list, flags, environment,
//     &result.
// 185: class, context, symbol list, source length, result capacity, source,
//      result buffer, &bytes stored.
void rpcCall8(TwkSessionSlot *slot, int code, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
              uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  TwkFilterGuard guard(__LINE__);
  PlxSession *s = slot->transport;
  PlxBeginCmd(s, code);
  switch (code) {
    case RPC_EXECUTE_STR:
      RpcSendOop(s, a1);
      RpcSendI64(s, a2);
      PlxSendByteArray(s, RpcWordPtr<const uint8_t>(a3), static_cast<int64_t>(a2));
      RpcSendOop(s, a4);
      RpcSendOop(s, a5);
      RpcSendInt(s, a6);
      RpcSendUInt(s, a7);
      PlxFinishCmd(s);
      rpcReadOopReply(slot, RpcWordPtr<OopType>(a8));
      return;
    case RPC_EXECUTE_STR_FETCH_BYTES: {
      RpcSendOop(s, a1);
      RpcSendOop(s, a2);
      RpcSendOop(s, a3);
      RpcSendI64(s, a4);
      RpcSendI64(s, a5);
      RpcSendInt(s, 1);
      PlxSendByteArray(s, RpcWordPtr<const uint8_t>(a6), static_cast<int64_t>(a4));
      PlxFinishCmd(s);
      const int64_t stored = AssembleByteArray(s, RpcWordPtr<uint8_t>(a7), static_cast<int64_t>(a5));
      traceCallEnd(slot);
      *RpcWordPtr<int64_t>(a8) = stored;
      return;
    }
    default:
      unknownRequest(s);
  }
}

void rpcCall9(TwkSessionSlot *slot, int code, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
              uint64_t, uint64_t, uint64_t, uint64_t) {
  TwkFilterGuard guard(__LINE__);
  PlxBeginCmd(slot->transport, code);
  unknownRequest(slot->transport);
}
