// Fetching: bytes, references, sizes, kinds and classes of the current
// session's objects, one request each.  TwkFetchObjImpl, TwkFetchTagSize and
// TwkFetchClass answer specials without a request.
#include "oop_special.h"
#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

// Requests of this family.
enum : int {
  kFetchByte = 15,
  kFetchBytes = 16,
  kFetchClass = 17,
  kFetchIdxOop = 18,
  kFetchIdxOops = 19,
  kFetchIdxSize = 20,
  kFetchNamedOop = 21,
  kFetchNamedOops = 22,
  kFetchNamedSize = 23,
  kFetchObjImpl = 24,
  kFetchOop = 25,
  kFetchOops = 26,
  kFetchSize = 28,
  kFetchNameOfClass = 88,
  kFetchDynamicIvs = 174,
  kFetchDynamicIv = 176,
  kFetchTagSize = 184,
};

// Requests of one object and an index answering one reference.
OopType fetchOopAt(int code, OopType obj, int64_t index) {
  // OOP_NIL is answered if the reply is never read.
  OopType result = OOP_NIL;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, index);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

// Requests of one object, a start index and a count answering an
// OOP_ARRAY of at most count references.
int32_t fetchOopsFrom(int code, OopType obj, int64_t startIndex, OopType *buffer, int32_t count) {
  int32_t result = 0;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, startIndex);
    // The count goes out as given, while the buffer capacity is clamped to 0 for a null buffer or
    // non-positive count; the answer is how many references were assembled, which can be fewer
    // than count.
    rpcSendInt(s, count);
    PlxFinishCmd(s);
    const int64_t got =
        AssembleI64Array(s, buffer, buffer != nullptr && count > 0 ? count : 0, PlxArg::OOP_ARRAY);
    result = static_cast<int32_t>(got);
  });
  return result;
}

// The preset is what a call that never reads its reply answers: TwkFetchSize_ gets 0,
// TwkFetchSize__ gets -1.
int64_t fetchI64Of(int code, OopType obj, int64_t preset) {
  int64_t result = preset;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    result = PlxReadI64(s);
  });
  return result;
}

int32_t fetchIntOf(int code, OopType obj, int32_t preset) {
  int32_t result = preset;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    result = PlxReadInt(s);
  });
  return result;
}

OopType fetchOopOf(int code, OopType obj) {
  OopType result = OOP_NIL;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

int64_t fetchBytes(OopType obj, int64_t startIndex, uint8_t *buffer, int64_t maxBytes,
                   int64_t preset) {
  int64_t result = preset;
  TwkSupObjCall(kFetchBytes, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, startIndex);
    // A non-positive maxBytes is sent as 0; a null buffer with maxBytes 10 still asks for 10 bytes
    // but assembles into no room.
    rpcSendI64(s, maxBytes > 0 ? maxBytes : 0);
    PlxFinishCmd(s);
    result = AssembleByteArray(s, buffer, buffer != nullptr && maxBytes > 0 ? maxBytes : 0);
  });
  return result;
}

}  // namespace

extern "C" {

TWK_EXPORT uint8_t TwkFetchByte(OopType obj, int64_t index) {
  uint8_t result = 0;
  TwkSupObjCall(kFetchByte, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, index);
    PlxFinishCmd(s);
    // A failed call answers 0, which looks the same as a real zero byte.
    result = PlxReadByte(s);
  });
  return result;
}

TWK_EXPORT int64_t TwkFetchBytes_(OopType obj, int64_t startIndex, uint8_t *buffer,
                                  int64_t maxBytes) {
  return fetchBytes(obj, startIndex, buffer, maxBytes, 0);
}

TWK_EXPORT int64_t TwkFetchBytes__(OopType obj, int64_t startIndex, uint8_t *buffer,
                                   int64_t maxBytes) {
  // The -1 preset lets a failed call be told apart from an empty result, which TwkFetchBytes_
  // reports as 0 in both cases.
  return fetchBytes(obj, startIndex, buffer, maxBytes, -1);
}

TWK_EXPORT int64_t TwkFetchChars_(OopType obj, int64_t startIndex, char *buffer, int64_t bufSize) {
  // No room even for the terminator: nothing to write into, nothing to ask.
  if (buffer == nullptr || bufSize <= 0) return 0;
  // Cleared first, so a call that fails still leaves an empty string.
  buffer[0] = '\0';
  // One byte is held back for the terminator: bufSize 10 asks for at most 9 bytes.
  const int64_t got =
      fetchBytes(obj, startIndex, reinterpret_cast<uint8_t *>(buffer), bufSize - 1, 0);
  // A count outside 1 to bufSize-1 is taken as none, so buffer[n] stays inside the buffer: with
  // bufSize 10, got -1 or 12 gives an empty string.
  const int64_t n = got > 0 && got < bufSize ? got : 0;
  buffer[n] = '\0';
  return n;
}

TWK_EXPORT OopType TwkFetchOop(OopType obj, int64_t index) {
  return fetchOopAt(kFetchOop, obj, index);
}

TWK_EXPORT int32_t TwkFetchOops(OopType obj, int64_t startIndex, OopType *buffer, int32_t count) {
  return fetchOopsFrom(kFetchOops, obj, startIndex, buffer, count);
}

TWK_EXPORT OopType TwkFetchNamedOop(OopType obj, int32_t index) {
  // The 32-bit index is widened to 64 bits, sharing TwkFetchOop's request shape.
  return fetchOopAt(kFetchNamedOop, obj, index);
}

TWK_EXPORT int32_t TwkFetchNamedOops(OopType obj, int64_t startIndex, OopType *buffer,
                                     int32_t count) {
  return fetchOopsFrom(kFetchNamedOops, obj, startIndex, buffer, count);
}

TWK_EXPORT OopType TwkFetchVaryingOop(OopType obj, int64_t index) {
  // The Varying names use the Idx request codes.
  return fetchOopAt(kFetchIdxOop, obj, index);
}

TWK_EXPORT int32_t TwkFetchVaryingOops(OopType obj, int64_t startIndex, OopType *buffer,
                                       int32_t count) {
  return fetchOopsFrom(kFetchIdxOops, obj, startIndex, buffer, count);
}

TWK_EXPORT int64_t TwkFetchSize_(OopType obj) {
  return fetchI64Of(kFetchSize, obj, 0);
}

TWK_EXPORT int64_t TwkFetchSize__(OopType obj) {
  return fetchI64Of(kFetchSize, obj, -1);
}

TWK_EXPORT int64_t TwkFetchVaryingSize_(OopType obj) {
  return fetchI64Of(kFetchIdxSize, obj, 0);
}

TWK_EXPORT int32_t TwkFetchNamedSize(OopType obj) {
  return fetchIntOf(kFetchNamedSize, obj, 0);
}

TWK_EXPORT int64_t TwkFetchTagSize(OopType obj) {
  // Specials answer 0 without any request.
  if (TwkSupIsSpecial(obj)) return 0;
  return fetchI64Of(kFetchTagSize, obj, 0);
}

TWK_EXPORT int32_t TwkFetchObjImpl(OopType obj) {
  if (TwkSupIsSpecial(obj)) return TWK_IMPL_SPECIAL;
  // -1 is answered if no reply is read.
  return fetchIntOf(kFetchObjImpl, obj, -1);
}

TWK_EXPORT OopType TwkFetchClass(OopType obj) {
  // A class from TwkSupFetchSpecialClass is answered directly; only OOP_ILLEGAL from it leads to a
  // request.
  const OopType cls = TwkSupFetchSpecialClass(obj);
  if (cls != OOP_ILLEGAL) return cls;
  return fetchOopOf(kFetchClass, obj);
}

TWK_EXPORT OopType TwkFetchNameOfClass(OopType aClass) {
  return fetchOopOf(kFetchNameOfClass, aClass);
}

TWK_EXPORT OopType TwkFetchDynamicIv(OopType obj, OopType symbol) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kFetchDynamicIv, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendOop(s, symbol);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT int32_t TwkFetchDynamicIvs(OopType obj, OopType *buffer, int32_t max) {
  int32_t result = 0;
  TwkSupObjCall(kFetchDynamicIvs, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    // max goes out as given, even if negative; only the buffer capacity is clamped to 0.
    rpcSendInt(s, max);
    PlxFinishCmd(s);
    result = static_cast<int32_t>(
        AssembleI64Array(s, buffer, buffer != nullptr && max > 0 ? max : 0, PlxArg::OOP_ARRAY));
  });
  return result;
}

}  // extern "C"
