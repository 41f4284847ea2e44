// Storing into the current session's objects: bytes, references by index,
// named or indexed, whole contents, sizes and dynamic instance variables.
// None answers a value but TwkStoreOop_.
#include <cstring>

#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

enum : int {
  kStoreIdxOop = 65,
  kStoreIdxOops = 66,
  kStoreNamedOop = 67,
  kStoreNamedOops = 68,
  kStoreOops = 70,
  kReplaceVaryingOops = 104,
  kReplaceOops = 106,
  kStoreBytesInstanceOf = 118,
  kSetVaryingSize = 149,
  kStoreDynamicIv = 175,
  kStoreOopAnswering = 198,
};

// Callers that name no class pass OOP_NIL as aClass (TwkStoreByte and TwkStoreChars).
void storeBytes(OopType aClass, OopType obj, int64_t startIndex, const void *bytes, int64_t count) {
  TwkSupObjCall(kStoreBytesInstanceOf, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    rpcSendOop(s, obj);
    rpcSendI64(s, startIndex);
    rpcSendBytes(s, bytes, count);
    rpcReadResultOnly(s);
  });
}

// 65 and 67: an object, an index and a value.
void storeOopAt(int code, OopType obj, int64_t index, OopType value) {
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, index);
    rpcSendOop(s, value);
    rpcReadResultOnly(s);
  });
}

// 68 and 70: an object, a start index, the overlay flag and the values.
void storeOopsFrom(int code, OopType obj, int64_t startIndex, const OopType *values, int32_t count,
                   int overlay) {
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, startIndex);
    rpcSendBool(s, overlay);
    rpcSendOops(s, values, count);
    rpcReadResultOnly(s);
  });
}

// The only store helper that reads an answer, so it finishes the command itself instead of using
// rpcReadResultOnly; 0 is answered if no reply is read.
int32_t storeOopAnswering(OopType obj, int64_t index, OopType value) {
  int32_t result = 0;
  TwkSupObjCall(kStoreOopAnswering, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, index);
    rpcSendOop(s, value);
    PlxFinishCmd(s);
    result = PlxReadInt(s);
  });
  return result;
}

void replaceOops(OopType obj, const OopType *values, int32_t count, int overlay) {
  TwkSupObjCall(kReplaceOops, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendBool(s, overlay);
    rpcSendOops(s, values, count);
    rpcReadResultOnly(s);
  });
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkStoreByte(OopType obj, int64_t index, uint8_t value) {
  // One byte is sent through the bytes request with count 1, taken from the parameter's own
  // address.
  storeBytes(OOP_NIL, obj, index, &value, 1);
}

TWK_EXPORT void TwkStoreBytesInstanceOf(OopType aClass, OopType obj, int64_t startIndex,
                                        const uint8_t *bytes, int64_t count) {
  storeBytes(aClass, obj, startIndex, bytes, count);
}

TWK_EXPORT void TwkStoreChars(OopType obj, int64_t startIndex, const char *text) {
  // A null text stores nothing, and the terminator is never stored: "ab" writes 2 bytes from
  // startIndex.
  storeBytes(OOP_NIL, obj, startIndex, text,
             text != nullptr ? static_cast<int64_t>(strlen(text)) : 0);
}

TWK_EXPORT void TwkStoreOop(OopType obj, int64_t index, OopType value) {
  // Same request as TwkStoreOop_, with the answer dropped.
  storeOopAnswering(obj, index, value);
}

TWK_EXPORT int32_t TwkStoreOop_(OopType obj, int64_t index, OopType value) {
  return storeOopAnswering(obj, index, value);
}

TWK_EXPORT void TwkStoreOops(OopType obj, int64_t startIndex, const OopType *values,
                             int32_t count) {
  // The plain and Overlay variants share one code and differ only in the flag sent, 0 or 1.
  storeOopsFrom(kStoreOops, obj, startIndex, values, count, 0);
}

TWK_EXPORT void TwkOverlayStoreOops(OopType obj, int64_t startIndex, const OopType *values,
                                    int32_t count) {
  storeOopsFrom(kStoreOops, obj, startIndex, values, count, 1);
}

TWK_EXPORT void TwkStoreNamedOop(OopType obj, int32_t index, OopType value) {
  // The 32-bit index is widened to 64 bits on the wire.
  storeOopAt(kStoreNamedOop, obj, index, value);
}

TWK_EXPORT void TwkStoreNamedOops(OopType obj, int64_t startIndex, const OopType *values,
                                  int32_t count) {
  storeOopsFrom(kStoreNamedOops, obj, startIndex, values, count, 0);
}

TWK_EXPORT void TwkOverlayStoreNamedOops(OopType obj, int64_t startIndex, const OopType *values,
                                         int32_t count) {
  // Overlay form of TwkStoreNamedOops: flag 1 under the same request code.
  storeOopsFrom(kStoreNamedOops, obj, startIndex, values, count, 1);
}

TWK_EXPORT void TwkStoreIdxOop(OopType obj, int64_t index, OopType value) {
  storeOopAt(kStoreIdxOop, obj, index, value);
}

TWK_EXPORT void TwkStoreIdxOops(OopType obj, int64_t startIndex, const OopType *values,
                                int32_t count) {
  // Unlike storeOopsFrom, this request carries no overlay flag.
  TwkSupObjCall(kStoreIdxOops, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, startIndex);
    rpcSendOops(s, values, count);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkReplaceOops(OopType obj, const OopType *values, int32_t count) {
  // replaceOops sends no start index: the values are sent for the whole object.
  replaceOops(obj, values, count, 0);
}

TWK_EXPORT void TwkOverlayReplaceOops(OopType obj, const OopType *values, int32_t count) {
  replaceOops(obj, values, count, 1);
}

TWK_EXPORT void TwkReplaceVaryingOops(OopType obj, const OopType *values, int32_t count) {
  // Neither a start index nor an overlay flag is sent.
  TwkSupObjCall(kReplaceVaryingOops, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendOops(s, values, count);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkSetVaryingSize(OopType obj, int64_t size) {
  // The size goes out as a 64-bit value and only the result is read back.
  TwkSupObjCall(kSetVaryingSize, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, size);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkStoreDynamicIv(OopType obj, OopType symbol, OopType value) {
  // Wire order is object, symbol, then value.
  TwkSupObjCall(kStoreDynamicIv, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendOop(s, symbol);
    rpcSendOop(s, value);
    rpcReadResultOnly(s);
  });
}

}  // extern "C"
