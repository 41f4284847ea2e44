// Collections and membership, classes and identity.  TwkObjExists,
// TwkIsKindOf and TwkIsKindOfClass answer a special whose class the checked
// rule gives without a request (TwkIsKindOf only when the classes agree);
// TwkIsSubclassOf answers a class compared with itself at once.
#include <cstring>

#include "oop_special.h"
#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

// The request codes sent through TwkSupObjCall; each export or helper below picks its code from
// this list.
enum : int {
  kAddOopsToNsc = 2,
  kAddOopToNsc = 3,
  kClassNamedSize = 6,
  kIvNameToIdx = 35,
  kRemoveOopFromNsc = 55,
  kRemoveOopsFromNsc = 56,
  kObjExists = 84,
  kAppendBytes = 86,
  kAppendOops = 87,
  kIsKindOf = 107,
  kIsSubclassOf = 108,
  kPerformSym = 112,
  kHiddenSetIncludesOop = 140,
  kNscIncludesOop = 148,
};

// The Symbol includes: sent by TwkObjInCollection.
constexpr OopType kIncludesSelector = 236545;

// Requests of two references answering BOOL.
BoolType boolOfPair(int code, OopType a, OopType b) {
  // Starts at 0, which is what comes back if the body never reaches the read.
  BoolType result = 0;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, a);
    rpcSendOop(s, b);
    // The command is finished before the reply is read; the reply here is a single BOOL.
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

// Requests of a reference and an OOP_ARRAY; 0: MSG_RESULT, 1: BOOL.
BoolType withOops(int code, OopType obj, const OopType *values, int32_t count, bool answers) {
  // With answers false the reply is only read as a result, and 0 is returned; callers that pass
  // false drop the value.
  BoolType result = 0;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendOops(s, values, count);
    if (answers) {
      PlxFinishCmd(s);
      result = PlxReadBool(s);
    } else {
      rpcReadResultOnly(s);
    }
  });
  return result;
}

// 107 and 108: two references and the flag byte, answering BYTE.
BoolType kindRequest(int code, OopType a, OopType b, uint8_t flag) {
  // The reply of 107 and 108 is read as a BYTE, not a BOOL, and returned as it is.
  BoolType result = 0;
  TwkSupObjCall(code, [&](PlxSession *s) {
    rpcSendOop(s, a);
    rpcSendOop(s, b);
    rpcSendByte(s, flag);
    PlxFinishCmd(s);
    result = PlxReadByte(s);
  });
  return result;
}

BoolType isKindOf(OopType obj, OopType aClass, uint8_t flag) {
  // A special whose class is known without a request and equals aClass answers 1 at once;
  // OOP_ILLEGAL or any other class goes on to request 107.
  const OopType cls = TwkSupFetchSpecialClass(obj);
  if (cls != OOP_ILLEGAL && cls == aClass) return 1;
  return kindRequest(kIsKindOf, obj, aClass, flag);
}

BoolType isSubclassOf(OopType aClass, OopType superclass, uint8_t flag) {
  // The same reference on both sides answers 1 for either flag value, without a request.
  if (aClass == superclass) return 1;
  return kindRequest(kIsSubclassOf, aClass, superclass, flag);
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkAddOopToNsc(OopType nsc, OopType member) {
  TwkSupObjCall(kAddOopToNsc, [&](PlxSession *s) {
    rpcSendOop(s, nsc);
    rpcSendOop(s, member);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkAddOopsToNsc(OopType nsc, const OopType *members, int32_t count) {
  // A request that answers no BOOL, so the 0 that withOops returns is discarded.
  withOops(kAddOopsToNsc, nsc, members, count, false);
}

TWK_EXPORT BoolType TwkRemoveOopFromNsc(OopType nsc, OopType member) {
  return boolOfPair(kRemoveOopFromNsc, nsc, member);
}

TWK_EXPORT BoolType TwkRemoveOopsFromNsc(OopType nsc, const OopType *members, int32_t count) {
  return withOops(kRemoveOopsFromNsc, nsc, members, count, true);
}

TWK_EXPORT BoolType TwkNscIncludesOop(OopType nsc, OopType member) {
  return boolOfPair(kNscIncludesOop, nsc, member);
}

TWK_EXPORT void TwkAppendBytes(OopType obj, int64_t count, const uint8_t *bytes) {
  TwkSupObjCall(kAppendBytes, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendBytes(s, bytes, count);
    rpcReadResultOnly(s);
  });
}

TWK_EXPORT void TwkAppendChars(OopType obj, const char *text) {
  // A null text appends nothing: a count of 0 goes out with the null pointer; otherwise strlen
  // gives the count, so the terminator is never sent.
  TwkAppendBytes(obj, text != nullptr ? static_cast<int64_t>(strlen(text)) : 0,
                 reinterpret_cast<const uint8_t *>(text));
}

TWK_EXPORT void TwkAppendOops(OopType obj, int32_t count, const OopType *values) {
  withOops(kAppendOops, obj, values, count, false);
}

TWK_EXPORT BoolType TwkHiddenSetIncludesOop(OopType member, int32_t hiddenSetNumber) {
  BoolType result = 0;
  TwkSupObjCall(kHiddenSetIncludesOop, [&](PlxSession *s) {
    rpcSendOop(s, member);
    rpcSendInt(s, hiddenSetNumber);
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT BoolType TwkObjInCollection(OopType member, OopType collection) {
  OopType answer = OOP_NIL;
  // Request 112 sends the collection as receiver, the includes: Symbol, member as a one-element
  // OOP_ARRAY, then the int 1 and the unsigned 0.
  TwkSupObjCall(kPerformSym, [&](PlxSession *s) {
    rpcSendOop(s, collection);
    rpcSendOop(s, kIncludesSelector);
    rpcSendOops(s, &member, 1);
    rpcSendInt(s, 1);
    rpcSendUInt(s, 0);
    PlxFinishCmd(s);
    answer = PlxReadOop(s);
  });
  // Only the true object counts as included; nil or any other answer gives 0.
  return answer == OOP_TRUE;
}

TWK_EXPORT BoolType TwkObjExists(OopType obj) {
  // A special whose class is known without a request is taken as existing, with no round trip.
  if (TwkSupFetchSpecialClass(obj) != OOP_ILLEGAL) return 1;
  BoolType result = 0;
  TwkSupObjCall(kObjExists, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    result = PlxReadBool(s);
  });
  return result;
}

TWK_EXPORT BoolType TwkIsKindOf(OopType obj, OopType aClass) {
  // Flag 1 here and 0 in TwkIsKindOfClass; both take the same shortcut first.
  return isKindOf(obj, aClass, 1);
}

TWK_EXPORT BoolType TwkIsKindOfClass(OopType obj, OopType aClass) {
  return isKindOf(obj, aClass, 0);
}

TWK_EXPORT BoolType TwkIsSubclassOf(OopType aClass, OopType superclass) {
  return isSubclassOf(aClass, superclass, 1);
}

TWK_EXPORT BoolType TwkIsSubclassOfClass(OopType aClass, OopType superclass) {
  return isSubclassOf(aClass, superclass, 0);
}

TWK_EXPORT int32_t TwkIvNameToIdx(OopType aClass, const char *name) {
  int32_t result = 0;
  TwkSupObjCall(kIvNameToIdx, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    // A null name sends zero bytes; otherwise strlen gives the count, so no terminator goes out.
    rpcSendBytes(s, name, name != nullptr ? static_cast<int64_t>(strlen(name)) : 0);
    PlxFinishCmd(s);
    // The reply is a single INT, returned as it is.
    result = PlxReadInt(s);
  });
  return result;
}

TWK_EXPORT int32_t TwkClassNamedSize(OopType aClass) {
  int32_t result = 0;
  TwkSupObjCall(kClassNamedSize, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    PlxFinishCmd(s);
    result = PlxReadInt(s);
  });
  return result;
}

}  // extern "C"
