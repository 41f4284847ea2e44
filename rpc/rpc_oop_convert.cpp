// The conversions between C values and references that may need the
// session process: integers beyond SmallIntegers, Floats, Characters (which
// need a current session), old-format references and pointers.
#include <cstring>

#include "oop_special.h"
#include "rpc_error.h"
#include "rpc_obj_call.h"
#include "rpc_session_table.h"
#include "twk_object.h"
#include "twk_oop.h"

namespace {

enum : int { kFetchBytes = 16, kFetchClass = 17, kObjExists = 84 };

// What reading a number found.
enum class Found { value, other, fetchFailed };

// A failed TwkFetchObjectInfo on anything but a special sent its request,
// which failed and has reported through its own frame.
Found fetchFailure(OopType oop) {
  return TwkSupIsSpecial(oop) ? Found::other : Found::fetchFailed;
}

// Reads a LargeInteger's value: sign word, low and high magnitude words.
Found readLargeInteger(OopType oop, bool *negative, uint64_t *magnitude) {
  TwkObjInfoSType info = {OOP_ILLEGAL, OOP_ILLEGAL, 0, 0, 0, 0};
  uint32_t words[4] = {};
  TwkFetchObjInfoArgsSType args = {};
  args.startIndex = 1;
  args.bufSize = sizeof words;
  args.info = &info;
  args.buffer = reinterpret_cast<uint8_t *>(words);
  if (!TwkFetchObjectInfo(oop, &args)) return fetchFailure(oop);
  if (info.objClass != TWK_CLASS_LARGE_INTEGER) return Found::other;
  const int64_t wordCount = args.numReturned / 4;
  if (wordCount == 2) {
    *magnitude = words[1];
  } else if (wordCount == 3) {
    *magnitude = uint64_t{words[2]} << 32 | words[1];
  } else {
    return Found::other;
  }
  *negative = words[0] != 0;
  return Found::value;
}

// The integer value of oop within [-maxNegative, maxPositive].
Found integerValue(OopType oop, uint64_t maxPositive, uint64_t maxNegative, int64_t *value) {
  if (TwkSupIsSmallInteger(oop)) {
    const int64_t v = TwkSupSmallIntegerValue(oop);
    if (v >= 0 ? uint64_t(v) > maxPositive : 0 - uint64_t(v) > maxNegative) return Found::other;
    *value = v;
    return Found::value;
  }
  bool negative = false;
  uint64_t magnitude = 0;
  const Found found = readLargeInteger(oop, &negative, &magnitude);
  if (found != Found::value) return found;
  if (negative ? magnitude > maxNegative : magnitude > maxPositive) return Found::other;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return Found::value;
}

int64_t oopToInteger(OopType oop, uint64_t maxPositive, uint64_t maxNegative, const char *label) {
  TwkSupTraceLabel(label);
  // Anything but a SmallInteger is read from the session process: without
  // a current session that is 4100 before anything else.
  if (!TwkSupIsSmallInteger(oop) && !checkCurrentSession()) return 0;
  int64_t value = 0;
  const Found found = integerValue(oop, maxPositive, maxNegative, &value);
  if (found == Found::value) return value;
  if (found == Found::other) TwkSupRaiseError(TWK_ERR_NOT_INTEGER, nullptr);
  return 0;
}

// The variants with an error flag raise nothing of their own; a fetch that
// fails still reports through its own frame.
int64_t oopToIntegerFlag(OopType oop, uint64_t maxPositive, uint64_t maxNegative,
                         int32_t *errorFlag, const char *label) {
  TwkSupTraceLabel(label);
  int64_t value = 0;
  if (integerValue(oop, maxPositive, maxNegative, &value) == Found::value) return value;
  if (errorFlag != nullptr) *errorFlag = 1;
  return 0;
}

uint32_t characterValue(OopType oop, uint32_t limit, const char *label) {
  TwkSupTraceLabel(label);
  if (!checkCurrentSession()) return 0;
  const uint32_t value = static_cast<uint32_t>((oop >> 8) & 0x7FFFFFFF);
  if ((oop & 0xFF) == TWK_CHARACTER_TAG && value <= limit) return value;
  TwkSupRaiseError(TWK_ERR_NOT_CHARACTER, nullptr);
  return 0;
}

// The double of a SmallDouble, a Float or a SmallFloat.
Found floatValue(OopType oop, double *value) {
  if (TwkSupIsSmallDouble(oop)) {
    *value = TwkSupSmallDoubleToDouble(oop);
    return Found::value;
  }
  TwkObjInfoSType info = {OOP_ILLEGAL, OOP_ILLEGAL, 0, 0, 0, 0};
  uint8_t bytes[8] = {};
  TwkFetchObjInfoArgsSType args = {};
  args.startIndex = 1;
  args.bufSize = sizeof bytes;
  args.info = &info;
  args.buffer = bytes;
  if (!TwkFetchObjectInfo(oop, &args)) return fetchFailure(oop);
  // A short value would leave part of the number unread.
  if (info.objClass == TWK_CLASS_FLOAT && args.numReturned == 8) {
    memcpy(value, bytes, 8);
    return Found::value;
  }
  if (info.objClass == TWK_CLASS_SMALL_FLOAT && args.numReturned >= 4) {
    float f;
    memcpy(&f, bytes, 4);
    *value = f;
    return Found::value;
  }
  return Found::other;
}

OopType newByteObjectAnswering(OopType aClass, const void *bytes, int64_t count) {
  return TwkCreateByteObj(aClass, OOP_ILLEGAL, static_cast<const uint8_t *>(bytes), count, 0, 0);
}

}  // namespace

void TwkSupTraceLabel(const char *label) {
  if ((TwkSupContext()->flags & TWK_CTX_CALL_TRACE) != 0 && TwkSupCallTraceSet()) {
    dbgTraceToFile(label);
  }
}

extern "C" {

TWK_EXPORT OopType TwkI64ToOop(int64_t value) {
  TwkSupTraceLabel("TwkI64ToOop");
  if (TwkSupFitsSmallInteger(value)) return TwkSupSmallIntegerOf(value);
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : uint64_t(value);
  const uint32_t words[3] = {value < 0 ? 1u : 0u, static_cast<uint32_t>(magnitude),
                             static_cast<uint32_t>(magnitude >> 32)};
  uint8_t bytes[12];
  for (int i = 0; i < 3; i++) {
    for (int b = 0; b < 4; b++) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
  }
  return TwkNewByteObj(TWK_CLASS_LARGE_INTEGER, bytes, sizeof bytes);
}

TWK_EXPORT int32_t TwkOopToI32(OopType oop) {
  return static_cast<int32_t>(oopToInteger(oop, INT32_MAX, uint64_t{1} << 31, "TwkOopToI32"));
}

TWK_EXPORT int32_t TwkOopToI32_(OopType oop, int32_t *errorFlag) {
  return static_cast<int32_t>(
      oopToIntegerFlag(oop, INT32_MAX, uint64_t{1} << 31, errorFlag, "TwkOopToI32"));
}

TWK_EXPORT int64_t TwkOopToI64(OopType oop) {
  return oopToInteger(oop, INT64_MAX, uint64_t{1} << 63, "TwkOopToI64");
}

TWK_EXPORT int64_t TwkOopToI64_(OopType oop, int32_t *errorFlag) {
  return oopToIntegerFlag(oop, INT64_MAX, uint64_t{1} << 63, errorFlag, "TwkOopToI64");
}

TWK_EXPORT int TwkOopToBool(OopType oop) {
  TwkSupTraceLabel("TwkOopToBool");
  if (oop == OOP_TRUE) return 1;
  if (oop == OOP_FALSE) return 0;
  TwkSupRaiseError(TWK_ERR_NOT_BOOLEAN, nullptr);
  return 0;
}

TWK_EXPORT char TwkOopToChr(OopType oop) {
  return static_cast<char>(characterValue(oop, 0xFF, "TwkOopToChr"));
}

TWK_EXPORT uint16_t TwkOopToChar16(OopType oop) {
  return static_cast<uint16_t>(characterValue(oop, 0xFFFF, "TwkOopToChr16"));
}

TWK_EXPORT uint32_t TwkOopToChar32(OopType oop) {
  return characterValue(oop, 0x10FFFF, "TwkOopToChar32");
}

TWK_EXPORT double TwkOopToFlt(OopType oop) {
  double value = 0;
  const Found found = floatValue(oop, &value);
  if (found == Found::value) return value;
  if (found == Found::other) TwkSupRaiseError(TWK_ERR_NOT_FLOAT, nullptr);
  return TwkFloatPlusQuietNanVal();
}

TWK_EXPORT int TwkOopToFlt_(OopType oop, double *result) {
  double value = 0;
  const bool ok = floatValue(oop, &value) == Found::value;
  if (result != nullptr) *result = ok ? value : TwkFloatPlusQuietNanVal();
  return ok ? 1 : 0;
}

TWK_EXPORT OopType Twk_doubleToSmallDouble(double value) {
  return TwkSupDoubleToSmallDouble(value);
}

TWK_EXPORT OopType TwkFltToOop(double value) {
  const OopType small = TwkSupDoubleToSmallDouble(value);
  if (small != OOP_ILLEGAL) return small;
  return newByteObjectAnswering(TWK_CLASS_FLOAT, &value, sizeof value);
}

TWK_EXPORT OopType TwkOldOopToNewOop(uint32_t oldOop) {
  const OopType oop = TwkSupOldOopConvert(oldOop);
  if (oop == OOP_ILLEGAL || (oop & 7) != 4 || TwkSupFetchSpecialClass(oop) != OOP_ILLEGAL) {
    return oop;
  }
  BoolType exists = 0;
  TwkSupObjCall(kObjExists, [&](PlxSession *s) {
    rpcSendOop(s, oop);
    PlxFinishCmd(s);
    exists = PlxReadBool(s);
  });
  return exists ? oop : OOP_ILLEGAL;
}

// The pointer pair keeps a pointer as 8 bytes in both builds (the x86 build's
// 4-byte pointer zero-extended), so the object reads the same whichever build
// made it.  The x86 build answers only a value that fits its pointer: a larger
// one (made by an x86-64 client) is no address of this process, and is refused
// with 2239 rather than cut to its low half.
static void *pointerFromWord(uint64_t word) {
#if UINTPTR_MAX < UINT64_MAX
  if (word > UINTPTR_MAX) {
    TwkSupRaiseError(TWK_ERR_PACKET_SIZE, nullptr);
    return nullptr;
  }
#endif
  return reinterpret_cast<void *>(static_cast<uintptr_t>(word));
}

TWK_EXPORT OopType TwkPointerToByteArray(const void *pointer) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
  // An aligned pointer is the SmallInteger p / 8 (p with 2 or-ed in).
  if ((p & 7) == 0) return static_cast<OopType>(p) | 2;
  const uint64_t word = p;
  return newByteObjectAnswering(TWK_CLASS_BYTE_ARRAY, &word, sizeof word);
}

TWK_EXPORT void *TwkByteArrayToPointer(OopType oop) {
  // The inverse of the aligned case above: value x 8 is the pointer.
  if (TwkSupIsSmallInteger(oop)) return pointerFromWord(oop & ~OopType{7});
  OopType cls = TwkSupFetchSpecialClass(oop);
  if (cls == OOP_ILLEGAL) {
    bool fetched = false;
    TwkSupObjCall(kFetchClass, [&](PlxSession *s) {
      rpcSendOop(s, oop);
      PlxFinishCmd(s);
      cls = PlxReadOop(s);
      fetched = true;
    });
    if (!fetched) return nullptr;
  }
  if (cls != TWK_CLASS_BYTE_ARRAY) {
    TwkSupRaiseError(TWK_ERR_NOT_EXPECTED_CLASS, nullptr);
    return nullptr;
  }
  uint8_t bytes[8] = {};
  int64_t got = -1;
  TwkSupObjCall(kFetchBytes, [&](PlxSession *s) {
    rpcSendOop(s, oop);
    rpcSendI64(s, 1);  // the first byte, 1-based as in every other byte fetch
    rpcSendI64(s, sizeof bytes);
    PlxFinishCmd(s);
    got = AssembleByteArray(s, bytes, sizeof bytes);
  });
  if (got < 0) return nullptr;
  if (got != 8) {
    TwkSupRaiseError(TWK_ERR_PACKET_SIZE, nullptr);
    return nullptr;
  }
  uint64_t word = 0;
  memcpy(&word, bytes, sizeof word);
  return pointerFromWord(word);
}

}  // extern "C"
