// One request of the object exports, composed and read by a lambda inside a
// call frame.
//
//   OopType result = OOP_NIL;              // the failure value
//   TwkSupObjCall(25, [&](PlxSession *s) {
//     rpcSendOop(s, obj);
//     rpcSendI64(s, index);
//     PlxFinishCmd(s);
//     result = PlxReadOop(s);              // assigned only once read whole
//   });
//   return result;
//
// The lambda runs inside the frame's unwind point: a failure leaves the
// caller's variables as they were preset, unless the lambda wrote them
// before the failure.  Lambdas therefore read every item of a reply into
// locals first and store into the caller's variables last.  The frame takes
// the application's error jump only after the lambda and the frame's own
// objects are gone; the lambda itself must be trivially destructible (it
// captures by reference).
#ifndef TW_RPC_OBJ_CALL_H
#define TW_RPC_OBJ_CALL_H

#include <cstdint>
#include <type_traits>

#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_exception_filter.h"

inline void rpcSendOop(PlxSession *s, uint64_t v) {
  PlxSendInt64(s, v, PlxArg::OOP);
}
inline void rpcSendI64(PlxSession *s, int64_t v) {
  PlxSendInt64(s, static_cast<uint64_t>(v), PlxArg::I64);
}
inline void rpcSendInt(PlxSession *s, int32_t v) {
  PlxSendInt32(s, static_cast<uint32_t>(v), PlxArg::INT);
}
inline void rpcSendUInt(PlxSession *s, uint32_t v) {
  PlxSendInt32(s, v, PlxArg::UINT);
}
inline void rpcSendBool(PlxSession *s, int v) {
  PlxSendByte(s, PlxArg::BOOL, v != 0 ? 1 : 0);
}
inline void rpcSendByte(PlxSession *s, uint8_t v) {
  PlxSendByte(s, PlxArg::BYTE, v);
}
// An OOP_ARRAY of count references; a count of 0 or less sends an empty
// array.
inline void rpcSendOops(PlxSession *s, const uint64_t *values, int64_t count) {
  if (count <= 0 || values == nullptr) {
    PlxSendEmptyArray(s);
  } else {
    PlxSendOopArray(s, values, count);
  }
}
inline void rpcSendBytes(PlxSession *s, const void *bytes, int64_t count) {
  if (count <= 0 || bytes == nullptr) {
    PlxSendEmptyArray(s);
  } else {
    PlxSendByteArray(s, static_cast<const uint8_t *>(bytes), count);
  }
}

template <typename F>
int TwkSupObjCall(int code, F &&compose) {
  using Fn = std::remove_reference_t<F>;
  static_assert(std::is_trivially_destructible_v<Fn>, "an error jump may pass over the lambda");
  return callFrameStub(
      code,
      [](TwkSessionSlot *slot, int c, void *context) {
        TwkFilterGuard guard(__LINE__);
        PlxSession *s = slot->transport;
        PlxBeginCmd(s, c);
        (*static_cast<Fn *>(context))(s);
        traceCallEnd(slot);
      },
      static_cast<void *>(&compose));
}

// A request that answers MSG_RESULT alone.
inline void rpcReadResultOnly(PlxSession *s) {
  PlxFinishCmd(s);
  PlxReadResult(s);
}

// The call-trace line of an export that sends no request of its own.
void TwkSupTraceLabel(const char *label);

#endif
