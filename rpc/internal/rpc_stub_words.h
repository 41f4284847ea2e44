// The argument words of the request stubs: every argument reaches a stub as
// a 64-bit word, numbers as they are and pointers (texts, buffers, the
// caller's result variables) as addresses. These put a word back into its
// type or send it as the wire item the catalogue names.
#ifndef TW_RPC_STUB_WORDS_H
#define TW_RPC_STUB_WORDS_H

#include <cstdint>

#include "plx_session.h"
#include "plx_wire.h"

template <typename T>
inline T *RpcWordPtr(uint64_t word) {
  return reinterpret_cast<T *>(static_cast<uintptr_t>(word));
}

inline void RpcSendOop(PlxSession *s, uint64_t v) {
  PlxSendInt64(s, v, PlxArg::OOP);
}
inline void RpcSendI64(PlxSession *s, uint64_t v) {
  PlxSendInt64(s, v, PlxArg::I64);
}
inline void RpcSendInt(PlxSession *s, uint64_t v) {
  PlxSendInt32(s, static_cast<uint32_t>(v), PlxArg::INT);
}
inline void RpcSendUInt(PlxSession *s, uint64_t v) {
  PlxSendInt32(s, static_cast<uint32_t>(v), PlxArg::UINT);
}

#endif
