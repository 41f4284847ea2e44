// Strings made from and fetched as Unicode text, and Integers from decimal
// text: one request each.
#include <cstring>

#include "rpc_obj_call.h"
#include "twk_symbols.h"
#include "utf16_scan.h"

namespace {

enum : int {
  kStringToInteger = 130,
  kNewUtf8String = 179,
  kFetchUtf8Bytes = 183,
  kNewStringFromUtf16 = 196,
};

}  // namespace

extern "C" {

TWK_EXPORT OopType TwkNewUtf8String_(const char *utf8, int64_t length, BoolType flag) {
  OopType result = OOP_ILLEGAL;
  // A null text or a length of zero or less sends an empty text: a length of -5 becomes a count of
  // 0, and no bytes are read from utf8.
  const int64_t count = utf8 != nullptr && length > 0 ? length : 0;
  TwkSupObjCall(kNewUtf8String, [&](PlxSession *s) {
    rpcSendInt(s, flag);
    rpcSendI64(s, count);
    rpcSendBytes(s, utf8, count);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT OopType TwkNewUtf8String(const char *utf8, BoolType flag) {
  // The length comes from strlen, so the text ends at its first zero byte; a null pointer sends a
  // count of 0.
  return TwkNewUtf8String_(utf8, utf8 != nullptr ? static_cast<int64_t>(strlen(utf8)) : 0, flag);
}

TWK_EXPORT OopType TwkNewStringFromUtf16(const uint16_t *units, int64_t count, int32_t flag) {
  OopType result = OOP_ILLEGAL;
  const int64_t n = units != nullptr && count > 0 ? count : 0;
  TwkUtf16ScanResult scan;
  // The scan runs over the same n units that are sent, so the class and zero flag sent ahead of
  // the bytes describe exactly those units.
  TwkSupScanUtf16(&scan, units, n);
  TwkSupObjCall(kNewStringFromUtf16, [&](PlxSession *s) {
    rpcSendI64(s, n);
    rpcSendInt(s, scan.largestClass);
    rpcSendInt(s, scan.hasZero);
    rpcSendInt(s, flag);
    // Each UTF-16 unit is two bytes: a count of 3 sends 6 bytes.
    rpcSendBytes(s, units, 2 * n);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT int64_t TwkFetchUtf8Bytes__(OopType string, int64_t startIndex, uint8_t *buffer,
                                       int64_t bufSize, OopType *utf8Object, int32_t flags,
                                       int64_t limit) {
  int64_t result = 0;
  // With no buffer or a non-positive size, the request asks for 0 bytes.
  const int64_t capacity = buffer != nullptr && bufSize > 0 ? bufSize : 0;
  TwkSupObjCall(kFetchUtf8Bytes, [&](PlxSession *s) {
    rpcSendOop(s, string);
    // The start index goes out one less: a startIndex of 1 is sent as 0.
    rpcSendI64(s, startIndex - 1);
    rpcSendI64(s, capacity);
    rpcSendInt(s, flags);
    rpcSendI64(s, limit);
    PlxFinishCmd(s);
    const OopType source = PlxReadOop(s);
    // The session made a UTF-8 object of its own: later chunks come from it.
    if (source != string && utf8Object != nullptr) *utf8Object = source;
    result = AssembleByteArray(s, buffer, capacity);
  });
  return result;
}

TWK_EXPORT int64_t TwkFetchUtf8Bytes_(OopType string, int64_t startIndex, uint8_t *buffer,
                                      int64_t bufSize, OopType *utf8Object, int32_t flags) {
  // INT64_MAX as the limit leaves only the buffer's capacity to bound the fetch.
  return TwkFetchUtf8Bytes__(string, startIndex, buffer, bufSize, utf8Object, flags, INT64_MAX);
}

TWK_EXPORT OopType TwkStringToInteger(const char *text, int64_t length) {
  // OOP_NIL, not OOP_ILLEGAL, is what the caller gets if the reply is never read.
  OopType result = OOP_NIL;
  const int64_t count = text != nullptr && length > 0 ? length : 0;
  TwkSupObjCall(kStringToInteger, [&](PlxSession *s) {
    rpcSendBytes(s, text, count);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

}  // extern "C"
