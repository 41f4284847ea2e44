// Storing and creating exports of the thread-safe library: bytes and
// references into objects, collections, the export set, and new objects.
#include <cstring>

#include "ts_exports.h"
#include "utf16_scan.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 2000;

// Request codes; each helper passes one to PlxBeginCmdTs as the first item of its command, so the
// arguments sent after it must be in the order that code's request reads them.
enum : int {
  kAddOopsToNsc = 2,
  kNewObjs = 42,
  kReleaseAllObjs = 53,
  kReleaseObjs = 54,
  kRemoveOopsFromNsc = 56,
  kStoreIdxOops = 66,
  kStoreNamedOops = 68,
  kStoreOops = 70,
  kSaveObjs = 85,
  kNewBytes = 90,
  kStoreBytes = 118,
  kNewUtf8String = 179,
  kNewUnicodeString = 180,
  kNewStringFromUtf16 = 196,
};

// Class oops handed to tsNewBytes to choose the kind of byte object the peer creates; the
// ByteArray, String and Symbol exports differ only by which one they pass.
constexpr OopType kClassString = 74753;
constexpr OopType kClassSymbol = 110849;
constexpr OopType kClassByteArray = 103425;

// Shared body of the three oop-store exports. It sends the target, the start index, the flag only
// when withFlag is set, then the oops; the indexed store passes false, so its command carries no
// flag. The result becomes 1 only after the reply is read, and stays 0 on a negative count or a
// failed call.
BoolType storeOops(int code, TwkSession *session, OopType obj, int64_t startIndex,
                   const OopType *oops, int32_t count, TwkErrorSType *err, bool withFlag,
                   int32_t flag) {
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    PlxBeginCmdTs(t, code);
    tsSendOop(t, obj);
    tsSendI64(t, startIndex);
    if (withFlag) tsSendBool(t, flag);
    tsSendOops(t, oops, count);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// Sends just a list of oops under the given code, for the save and release exports; 1 once the
// reply is read, 0 when count is negative or the call fails.
BoolType oopsOnly(int code, TwkSession *session, const OopType *oops, int32_t count,
                  TwkErrorSType *err) {
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, code);
    tsSendOops(t, oops, count);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// A null text counts as empty, so the null-terminated exports send zero bytes for it instead of
// reading through the pointer.
int64_t strLen(const char *text) {
  return text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
}

// Units before the first 0.
int64_t unitsLen(const uint16_t *units) {
  // The terminator is not counted, and a null pointer skips the loop: {0x41, 0x42, 0} gives 2,
  // null gives 0.
  int64_t n = 0;
  if (units != nullptr) {
    while (units[n] != 0) n++;
  }
  return n;
}

// 1 when every unit is below 128; 4 when any is a surrogate; else 2.
int32_t characterWidth(const uint16_t *units, int64_t count) {
  // Worked: {0x41, 0xE9} gives 2 because 0xE9 is 233; {0x41, 0xD83D} returns 4 at the second unit
  // without looking further, since one surrogate already settles the widest case.
  int32_t width = 1;
  for (int64_t i = 0; i < count; i++) {
    const uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDFFF) return 4;
    if (u >= 128) width = 2;
  }
  return width;
}

// The flag goes before the count, unlike the byte-object command. The text is sent as exactly
// count bytes, so a zero inside it travels as data. The new oop is read after the command is
// finished; OOP_ILLEGAL remains on a negative count or a failed call.
OopType newUtf8(TwkSession *session, const char *text, int64_t count, int32_t flag,
                TwkErrorSType *err) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    PlxBeginCmdTs(t, kNewUtf8String);
    tsSendInt(t, flag);
    tsSendI64(t, count);
    tsSendBytes(t, text, count);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

// Sends the count, then the width from characterWidth (1 for a null array), then the units; the
// reply is the new string's oop.
OopType newUnicode(TwkSession *session, const uint16_t *units, int64_t count, TwkErrorSType *err) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    PlxBeginCmdTs(t, kNewUnicodeString);
    tsSendI64(t, count);
    tsSendInt(t, units != nullptr ? characterWidth(units, count) : 1);
    PlxSendU16Array(t, units, units != nullptr ? count : 0);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

}  // namespace

// Common creator for byte objects of a given class: class oop, byte count, then the bytes. The
// ByteArray, String and Symbol exports differ only in the class oop and in how the count is found.
OopType tsNewBytes(TwkSession *session, OopType cls, const uint8_t *bytes, int64_t count,
                   TwkErrorSType *err) {
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    PlxBeginCmdTs(t, kNewBytes);
    tsSendOop(t, cls);
    tsSendI64(t, count);
    tsSendBytes(t, bytes, count);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

extern "C" {

// The class oop goes before the target object here, the reverse of storeOops' order; 1 after the
// reply, 0 on a negative count or failure.
BoolType TwkTsStoreBytes(TwkSession *session, OopType obj, int64_t startIndex, const uint8_t *bytes,
                         int64_t count, OopType ofClass, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    PlxBeginCmdTs(t, kStoreBytes);
    tsSendOop(t, ofClass);
    tsSendOop(t, obj);
    tsSendI64(t, startIndex);
    tsSendBytes(t, bytes, count);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// The overlay value travels as storeOops' flag, between the start index and the oops.
BoolType TwkTsStoreOops(TwkSession *session, OopType obj, int64_t startIndex, const OopType *oops,
                        int32_t count, TwkErrorSType *err, int32_t overlay) {
  TS_FILTER_GUARD();
  return storeOops(kStoreOops, session, obj, startIndex, oops, count, err, true, overlay);
}

BoolType TwkTsStoreNamedOops(TwkSession *session, OopType obj, int64_t startIndex,
                             const OopType *oops, int32_t count, TwkErrorSType *err,
                             int32_t overlay) {
  TS_FILTER_GUARD();
  return storeOops(kStoreNamedOops, session, obj, startIndex, oops, count, err, true, overlay);
}

// Same command shape as the other two stores, minus the flag.
BoolType TwkTsStoreIdxOops(TwkSession *session, OopType obj, int64_t startIndex,
                           const OopType *oops, int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return storeOops(kStoreIdxOops, session, obj, startIndex, oops, count, err, false, 0);
}

// Answers 1 once the reply is read and -1 otherwise, not the 0 of the BoolType exports.
int TwkTsAddOopsToNsc(TwkSession *session, OopType collection, const OopType *oops, int32_t count,
                      TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    PlxBeginCmdTs(t, kAddOopsToNsc);
    tsSendOop(t, collection);
    tsSendOops(t, oops, count);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// Three outcomes: -1 when count is negative or the call fails, otherwise 1 or 0 from the boolean
// the peer sends back.
int TwkTsRemoveOopsFromNsc(TwkSession *session, OopType collection, const OopType *oops,
                           int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    PlxBeginCmdTs(t, kRemoveOopsFromNsc);
    tsSendOop(t, collection);
    tsSendOops(t, oops, count);
    PlxFinishCmdTs(t);
    result = PlxReadBool(t) != 0 ? 1 : 0;
  });
  return result;
}

BoolType TwkTsSaveObjs(TwkSession *session, const OopType *oops, int32_t count,
                       TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return oopsOnly(kSaveObjs, session, oops, count, err);
}

BoolType TwkTsReleaseObjs(TwkSession *session, const OopType *oops, int32_t count,
                          TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return oopsOnly(kReleaseObjs, session, oops, count, err);
}

// The command carries no arguments beyond its code.
BoolType TwkTsReleaseAllObjs(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kReleaseAllObjs);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// Asks for one new instance: a one-element class array and a one-element array holding 0. The
// reply is read as an oop array with room for one; any element count other than 1 gives
// OOP_ILLEGAL.
OopType TwkTsNewObj(TwkSession *session, OopType cls, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    const int64_t zero = 0;
    PlxBeginCmdTs(t, kNewObjs);
    tsSendOops(t, &cls, 1);
    tsSendI64s(t, &zero, 1);
    PlxFinishCmdTs(t);
    OopType made = OOP_ILLEGAL;
    const int64_t got = AssembleI64Array(t, &made, 1, PlxArg::OOP_ARRAY);
    result = got == 1 ? made : OOP_ILLEGAL;
  });
  return result;
}

OopType TwkTsNewByteArray(TwkSession *session, const uint8_t *bytes, int64_t count,
                          TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsNewBytes(session, kClassByteArray, bytes, count, err);
}

// strLen turns a null text into an empty string; the _ variant takes the count from the caller, so
// its text may hold zero bytes.
OopType TwkTsNewString(TwkSession *session, const char *text, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsNewBytes(session, kClassString, reinterpret_cast<const uint8_t *>(text), strLen(text),
                    err);
}

OopType TwkTsNewString_(TwkSession *session, const char *text, int64_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsNewBytes(session, kClassString, reinterpret_cast<const uint8_t *>(text), count, err);
}

OopType TwkTsNewSymbol(TwkSession *session, const char *text, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsNewBytes(session, kClassSymbol, reinterpret_cast<const uint8_t *>(text), strLen(text),
                    err);
}

OopType TwkTsNewUtf8String_(TwkSession *session, const char *text, int64_t count,
                            int32_t convertToUnicode, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return newUtf8(session, text, count, convertToUnicode, err);
}

// convertToUnicode is passed straight through as newUtf8's flag.
OopType TwkTsNewUtf8String(TwkSession *session, const char *text, int32_t convertToUnicode,
                           TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return newUtf8(session, text, strLen(text), convertToUnicode, err);
}

OopType TwkTsNewUnicodeString_(TwkSession *session, const uint16_t *units, int64_t count,
                               TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return newUnicode(session, units, count, err);
}

// The length comes from scanning to the first zero unit; a null array gives 0.
OopType TwkTsNewUnicodeString(TwkSession *session, const uint16_t *units, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return newUnicode(session, units, unitsLen(units), err);
}

// A null array forces count to 0, so the scan and the byte send both see nothing. The scan's
// largest class and zero flag go before kind, then count * 2 bytes, e.g. 3 units send 6 bytes.
OopType TwkTsNewStringFromUtf16(TwkSession *session, const uint16_t *units, int64_t count,
                                int32_t kind, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "count < 0");
    if (units == nullptr) count = 0;
    TwkUtf16ScanResult scan;
    TwkSupScanUtf16(&scan, units, count);
    PlxBeginCmdTs(t, kNewStringFromUtf16);
    tsSendI64(t, count);
    tsSendInt(t, scan.largestClass);
    tsSendInt(t, scan.hasZero);
    tsSendInt(t, kind);
    // The units as they lie in memory, two bytes each.
    tsSendBytes(t, units, count * 2);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

}  // extern "C"
