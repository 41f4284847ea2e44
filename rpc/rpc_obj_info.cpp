// Object information records: an object's identity, class, sizes and flags,
// with the first part of its value.  Specials are described without a
// request, by the same checked class rule as every other export.
#include "oop_special.h"
#include "rpc_obj_call.h"
#include "twk_object.h"

namespace {

enum : int { kFetchObjectInfo = 121, kFetchVylObjInfo = 195 };

// Implementation kind 3 (special) and the invariant flag.
constexpr uint16_t kSpecialFlagBits = 0x000B;

template <typename Info>
void describeSpecial(OopType obj, OopType cls, Info *info) {
  info->objId = obj;
  info->objClass = cls;
  info->objSize = 0;
  info->namedSize = 0;
  info->access = 0;
  info->flagBits = kSpecialFlagBits;
}

template <typename Info>
void copyInfo(const PlxObjInfoOut &from, Info *to) {
  to->objId = from.objId;
  to->objClass = from.objClass;
  to->objSize = from.objSize;
  to->namedSize = from.namedSize;
  to->access = from.access;
  to->flagBits = from.flagBits;
}

// What a language binding is told of a special beside its class, chosen by
// bits 3 to 7 of the reference.
uint64_t specialVylBits(OopType obj) {
  switch ((obj >> 3) & 0x1F) {
    case 0:
    case 5:
      return 0x800000;
    case 1:
      return 0xFFFFFFFF80800000ULL;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

TWK_EXPORT BoolType TwkFetchObjectInfo(OopType obj, TwkFetchObjInfoArgsSType *args) {
  if (args == nullptr) return 0;
  if (TwkSupIsSpecial(obj)) {
    const OopType cls = TwkSupFetchSpecialClass(obj);
    if (args->info != nullptr) describeSpecial(obj, cls, args->info);
    args->numReturned = 0;
    return cls != OOP_ILLEGAL;
  }
  // The caller's record keeps the 0-based index: callers have come to rely
  // on it.
  args->startIndex -= 1;
  args->reserved = 0;
  // A size of 0 or less, or no buffer, asks for no value at all, so that
  // nothing is ever written outside the caller's buffer.
  const int64_t capacity = args->buffer != nullptr && args->bufSize > 0 ? args->bufSize : 0;
  BoolType result = 0;
  TwkSupObjCall(kFetchObjectInfo, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, args->startIndex);
    rpcSendI64(s, capacity);
    rpcSendInt(s, args->retrievalFlags);
    rpcSendInt(s, 0);
    PlxFinishCmd(s);
    PlxObjInfoOut info = {};
    const int64_t returned = PlxReadObjInfo(s, &info, args->buffer, capacity);
    if (args->info != nullptr) copyInfo(info, args->info);
    args->numReturned = returned;
    result = 1;
  });
  return result;
}

TWK_EXPORT BoolType TwkFetchObjInfo(OopType obj, int64_t startIndex, int64_t bufSize,
                                    TwkObjInfoSType *info, uint8_t *buffer, int64_t *numReturned) {
  TwkFetchObjInfoArgsSType args = {};
  args.startIndex = startIndex;
  args.bufSize = bufSize;
  args.info = info;
  args.buffer = buffer;
  const BoolType result = TwkFetchObjectInfo(obj, &args);
  if (numReturned != nullptr) *numReturned = args.numReturned;
  return result;
}

TWK_EXPORT BoolType TwkFetchVylInfo(OopType obj, int64_t startIndex, int64_t bufSize,
                                    TwkVylInfoSType *info, uint8_t *buffer, int32_t) {
  if (info == nullptr || buffer == nullptr) return 0;
  if (TwkSupIsSpecial(obj)) {
    const OopType cls = TwkSupFetchSpecialClass(obj);
    describeSpecial(obj, cls, info);
    info->vylBits = specialVylBits(obj);
    info->vylExtra = 0;
    return cls != OOP_ILLEGAL;
  }
  TwkVylInfoArgType args = {};
  args.startIndex = startIndex;
  args.bufSize = bufSize > 0 ? bufSize : 0;
  args.info = info;
  args.buffer = buffer;
  BoolType result = 0;
  TwkSupObjCall(kFetchVylObjInfo, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    rpcSendI64(s, args.startIndex);
    rpcSendI64(s, args.bufSize);
    rpcSendInt(s, args.flags);
    rpcSendInt(s, 0);
    PlxFinishCmd(s);
    PlxObjInfoOut got = {};
    PlxReadVylObjInfo(s, &got, args.buffer, args.bufSize);
    copyInfo(got, info);
    info->vylBits = got.vylBits;
    info->vylExtra = got.vylExtra;
    result = 1;
  });
  return result;
}

}  // extern "C"
