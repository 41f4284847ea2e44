// Creating objects in the current session: byte objects and texts, new
// instances, and objects made with given contents (optionally at a given
// object id).
#include <cstring>
#include <vector>

#include "rpc_error.h"
#include "rpc_obj_call.h"
#include "twk_trav_buf.h"
#include "twk_object.h"
#include "twk_oop.h"

namespace {

// Request codes of this family; each is passed as the code argument to TwkSupObjCall.
enum : int {
  kNewOop = 41,
  kNewOops = 42,
  kNewOopUsingObjRep = 43,
  kCreateOopObj = 81,
  kCreateByteObj = 82,
  kNewByteObj = 90,
};

// A null text counts as length 0, so strlen is never called on null and an empty object is
// requested instead; "abc" gives 3, and the terminator is never counted.
int64_t textLength(const char *text) {
  return text != nullptr ? static_cast<int64_t>(strlen(text)) : 0;
}

}  // namespace

extern "C" {

// The count goes out before the bytes, as a 64-bit value. result keeps OOP_ILLEGAL unless the
// lambda reaches the read of the reply.
TWK_EXPORT OopType TwkNewByteObj(OopType aClass, const uint8_t *bytes, int64_t count) {
  OopType result = OOP_ILLEGAL;
  TwkSupObjCall(kNewByteObj, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    rpcSendI64(s, count);
    rpcSendBytes(s, bytes, count);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

// The text is sent without its terminator: "ab" becomes a 2-byte object of aClass.
TWK_EXPORT OopType TwkNewCharObj(OopType aClass, const char *text) {
  return TwkNewByteObj(aClass, reinterpret_cast<const uint8_t *>(text), textLength(text));
}

// String and Symbol differ only in the class passed on to TwkNewCharObj.
TWK_EXPORT OopType TwkNewString(const char *text) {
  return TwkNewCharObj(TWK_CLASS_STRING, text);
}

TWK_EXPORT OopType TwkNewSymbol(const char *text) {
  return TwkNewCharObj(TWK_CLASS_SYMBOL, text);
}

// Only the class goes out; OOP_NIL is answered if no reference is read back.
TWK_EXPORT OopType TwkNewOop(OopType aClass) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kNewOop, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT void TwkNewOops(int32_t count, const OopType *classes, const int64_t *sizes,
                           OopType *results) {
  // n is 0 when either array is null or count is not positive, so neither array is read; count -3
  // sends an empty class list.
  const int32_t n = classes != nullptr && sizes != nullptr && count > 0 ? count : 0;
  TwkSupObjCall(kNewOops, [&](PlxSession *s) {
    rpcSendOops(s, classes, n);
    // The sizes array always follows the classes on the wire, as an empty array when there are no
    // classes.
    if (n == 0) {
      PlxSendEmptyArray(s);
    } else {
      PlxSendI64Array(s, sizes, n);
    }
    PlxFinishCmd(s);
    // Up to n references are assembled into results; a null results gets capacity 0, so nothing is
    // written even though the request was sent.
    AssembleI64Array(s, results, results != nullptr ? n : 0, PlxArg::OOP_ARRAY);
  });
}

// Wire order is class, id, count (64-bit), value, flag, then the bytes; TwkCreateOopObj sends its
// count as 32-bit instead.
TWK_EXPORT OopType TwkCreateByteObj(OopType aClass, OopType objId, const uint8_t *bytes,
                                    int64_t count, int32_t value, BoolType flag) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kCreateByteObj, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    rpcSendOop(s, objId);
    rpcSendI64(s, count);
    rpcSendInt(s, value);
    rpcSendBool(s, flag);
    rpcSendBytes(s, bytes, count);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

// Same layout as TwkCreateByteObj, with references in place of bytes.
TWK_EXPORT OopType TwkCreateOopObj(OopType aClass, OopType objId, const OopType *values,
                                   int32_t count, int32_t value, BoolType flag) {
  OopType result = OOP_NIL;
  TwkSupObjCall(kCreateOopObj, [&](PlxSession *s) {
    rpcSendOop(s, aClass);
    rpcSendOop(s, objId);
    rpcSendInt(s, count);
    rpcSendInt(s, value);
    rpcSendBool(s, flag);
    rpcSendOops(s, values, count);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT void TwkNewOopUsingObjRep(TwkObjRepHdrSType *report) {
  if (!checkCurrentSession() || report == nullptr) return;
  const int32_t valueSize = static_cast<int32_t>(report->valueBufSize);
  // The low two bits of idxSizeBits select the kind checked below: a value of 20 bytes is refused
  // for kinds 0 and 2 but accepted for 1 and 3, and nothing is sent when refused.
  const uint64_t impl = report->idxSizeBits & 3;
  // A pointer object's value is whole references: anything else would send
  // part of one.
  if (valueSize < 0 || ((impl == 0 || impl == 2) && valueSize % 8 != 0)) {
    TwkSupRaiseError(TWK_ERR_PACKET_SIZE, nullptr);
    return;
  }
  // The bytes sent start at the report itself and run for length bytes, so the value is taken from
  // the memory directly after the header.
  const uint32_t length = TWK_OBJ_REP_HDR_SIZE + static_cast<uint32_t>(PlxRound8(valueSize));
  TwkSupObjCall(kNewOopUsingObjRep, [&](PlxSession *s) {
    // The caller's report is never reversed in place: a big-endian peer gets
    // a reversed copy.
    PlxSendTravBuf(s, length, reinterpret_cast<uint8_t *>(report), 0, 0, 0, 0);
    PlxFinishCmd(s);
    // A uint64_t vector gives the reply buffer 8-byte alignment and zeroed contents;
    // allocatedBytes is set before reading so PlxReadTravBuf is told the body's room.
    std::vector<uint64_t> reply((TWK_TRAV_BUF_HDR_SIZE + TWK_TRAV_BUF_MIN_SIZE) / 8);
    auto *buf = reinterpret_cast<TwkTravBufType *>(reply.data());
    buf->allocatedBytes = TWK_TRAV_BUF_MIN_SIZE;
    PlxReadTravBuf(s, buf);
    // A reply shorter than the header raises rather than copying bytes that were never received.
    if (buf->usedBytes < TWK_OBJ_REP_HDR_SIZE) {
      PlxRaise(s, TWK_ERR_PACKET_SIZE, "TwkNewOopUsingObjRep: no report header in the reply",
               nullptr);
    }
    // Only the header is copied back into the caller's report; its value part is left as it was.
    memcpy(report, buf->body, TWK_OBJ_REP_HDR_SIZE);
  });
}

}  // extern "C"
