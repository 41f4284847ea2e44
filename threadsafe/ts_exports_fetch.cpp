// Fetching exports of the thread-safe library: bytes, references, object
// information and what is derived from it, strings as UTF-16 and UTF-8,
// kinds, symbols and the export set.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "oop_special.h"
#include "ts_exports.h"
#include "twk_ts.h"

namespace {

constexpr int kTsFilterBase = 1000;

// Request codes passed to PlxBeginCmdTs by the fetching exports.
enum : int {
  kFetchBytes = 16,
  kFetchVaryingOops = 19,
  kFetchNamedOops = 22,
  kFetchOops = 26,
  kGetFreeOops = 83,
  kResolveSymbol = 91,
  kResolveSymbolObj = 92,
  kDirtyObjsInit = 103,
  kIsKindOf = 107,
  kIsSubclassOf = 108,
  kFetchObjInfo = 121,
  kDirtyExportedObjs = 139,
  kFetchUnicode = 181,
  kFetchUtf8 = 182,
  kFetchUtf8Bytes = 183,
  kFetchVylInfo = 195,
};

// Implementation kind 3 (special) and the invariant flag.
constexpr uint16_t kSpecialFlagBits = 0x000B;

// A null buffer still asks for maxBytes, but no bytes are taken into memory. The answer is the
// count assembled, or -1.
int64_t fetchBytes(TwkSession *session, OopType obj, int64_t startIndex, uint8_t *buffer,
                   int64_t maxBytes, TwkErrorSType *err) {
  int64_t result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (maxBytes < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    PlxBeginCmdTs(t, kFetchBytes);
    tsSendOop(t, obj);
    tsSendI64(t, startIndex);
    tsSendI64(t, maxBytes);
    PlxFinishCmdTs(t);
    result = AssembleByteArray(t, buffer, buffer != nullptr ? maxBytes : 0);
  });
  return result;
}

// Shared by the three reference fetches, with code choosing the request. The count is checked
// before anything is sent.
int fetchOops(int code, TwkSession *session, OopType obj, int64_t startIndex, OopType *buffer,
              int32_t count, TwkErrorSType *err) {
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
    PlxBeginCmdTs(t, code);
    tsSendOop(t, obj);
    tsSendI64(t, startIndex);
    tsSendInt(t, count);
    PlxFinishCmdTs(t);
    result = static_cast<int>(
        AssembleI64Array(t, buffer, buffer != nullptr ? count : 0, PlxArg::OOP_ARRAY));
  });
  return result;
}

// What both information records hold.
template <typename Info>
void presetInfo(Info *info) {
  // Defaults that fetchInfo writes first, so an early failure leaves nil ids and zero sizes, not
  // stale values.
  info->objId = OOP_NIL;
  info->objClass = OOP_NIL;
  info->objSize = 0;
  info->namedSize = 0;
  info->access = 0;
  info->flagBits = 0;
}

// The plain record has no extra fields, so these overloads do nothing for it.
void extraOf(TwkObjInfoSType *, const PlxObjInfo &) {}
void extraOf(TwkVylInfoSType *info, const PlxObjInfo &o) {
  info->vylBits = o.vylBits;
  info->vylExtra = o.vylExtra;
}
void specialExtraOf(TwkObjInfoSType *, OopType) {}
// What a language binding is told of a special beside its class, chosen by
// bits 3 to 7 of the reference.
void specialExtraOf(TwkVylInfoSType *info, OopType obj) {
  switch ((obj >> 3) & 0x1F) {
    case 0:
    case 5:
      info->vylBits = 0x800000;
      break;
    case 6:
      info->vylBits = 0xFFFFFFFF80800000ULL;
      break;
    default:
      info->vylBits = 0;
  }
  info->vylExtra = 0;
}

// Answers -1 for a missing info record or a failed call, and -2 for an invalid special or an
// object reported as missing. Otherwise it answers 0, or the amount read into the buffer.
template <typename Info>
int64_t fetchInfo(TwkSession *session, OopType obj, int32_t flag, Info *info, uint8_t *buffer,
                  int64_t bufSize, TwkErrorSType *err) {
  constexpr bool vyl = std::is_same_v<Info, TwkVylInfoSType>;
  if (info == nullptr) {
    tsArgError(err, TS_ERR_ARG_MISSING, "info must be non-NULL");
    return -1;
  }
  presetInfo(info);
  if constexpr (vyl) {
    info->vylBits = 0;
    info->vylExtra = 0;
  }
  // A special is answered without any request, so the session is not used on this path.
  if (TwkSupIsSpecial(obj)) {
    const OopType cls = TwkSupFetchSpecialClass(obj);
    if (cls == OOP_ILLEGAL) {
      tsArgError(err, TS_ERR_BAD_SPECIAL, "invalid special objId");
      return -2;
    }
    info->objId = obj;
    info->objClass = cls;
    // Readable: a special always exists.
    info->access = 1;
    info->flagBits = kSpecialFlagBits;
    specialExtraOf(info, obj);
    return 0;
  }
  int64_t result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    // A null buffer forces bufSize to 0, so no contents are asked for.
    if (buffer == nullptr) bufSize = 0;
    if (bufSize < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "bufSize < 0");
    PlxBeginCmdTs(t, vyl ? kFetchVylInfo : kFetchObjInfo);
    tsSendOop(t, obj);
    // The value from its first element: request 121 counts from 0, 195
    // from 1.
    tsSendI64(t, vyl ? 1 : 0);
    tsSendI64(t, bufSize);
    // The plain request sends 1 when addToExportSet is nonzero; the vyl request always sends 0.
    tsSendInt(t, vyl ? 0 : flag != 0);
    tsSendInt(t, 1);
    PlxFinishCmdTs(t);
    // The fields are copied from the peeked header before it is consumed. The order matters,
    // because consuming moves past the header.
    const PlxObjInfo o =
        PlxGetObjInfo(vyl ? PlxPeekVylObjInfoHdr(t) : PlxPeekObjInfoHdr(t), false, vyl);
    info->objId = o.objId;
    info->objClass = o.objClass;
    info->objSize = o.objSize;
    info->namedSize = o.namedSize;
    info->access = o.access;
    info->flagBits = o.flagBits;
    extraOf(info, o);
    if (vyl) {
      PlxConsumeVylObjInfoHdr(t);
    } else {
      PlxConsumeObjInfoHdr(t);
    }
    // The contents are read only when there is room and one of the two low access bits is set. The
    // two low flag bits pick the form: 1 means bytes, 3 means nothing to read, and anything else
    // means 64-bit references. Take bufSize 20: that gives 2 references, reported as 2 by the
    // plain request and as 16 bytes by the vyl request.
    if (bufSize > 0 && (o.access & 3) != 0) {
      switch (o.flagBits & 3) {
        case 1:
          result = AssembleByteArray(t, buffer, bufSize);
          break;
        case 3:
          result = 0;
          break;
        default:
          result = AssembleI64Array(t, reinterpret_cast<uint64_t *>(buffer), bufSize / 8,
                                    PlxArg::OOP_ARRAY);
          if (vyl) result *= 8;
      }
      return;
    }
    // Reached only when no contents were read. If access bit 4 is set, the object is reported as
    // missing with -2.
    if ((o.access & 4) != 0) {
      tsArgError(err, TS_ERR_BAD_SPECIAL, "object does not exist");
      result = -2;
      return;
    }
    result = 0;
  });
  return result;
}

// byClass is 1 for IsKindOf and IsSubclassOf and 0 for their Class variants. The answer is 1 or 0,
// or -1 when the call fails.
int kindTest(int code, TwkSession *session, OopType a, OopType b, uint8_t byClass,
             TwkErrorSType *err) {
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, code);
    tsSendOop(t, a);
    tsSendOop(t, b);
    tsSendByte(t, byClass);
    PlxFinishCmdTs(t);
    result = PlxReadByte(t) != 0 ? 1 : 0;
  });
  return result;
}

// Adds room for a terminator without overflowing at INT64_MAX.
int64_t saturatingPlusOne(int64_t v) {
  return v == INT64_MAX ? v : v + 1;
}

// A size the session process announced that no string can have: the reply is
// read to its end first, so the stream stays in step.
[[noreturn]] void badRequiredSize(TsTransport *t, int64_t required) {
  char text[96];
  snprintf(text, sizeof text, "required size %" PRId64 " out of range", required);
  plxThrowError(t, PLX_ERR_ARRAY_SIZE, text);
}

}  // namespace

// The entry the conversion exports use to read an object's class and bytes.
int64_t tsFetchObjInfo(TwkSession *session, OopType obj, int addToExportSet, TwkObjInfoSType *info,
                       uint8_t *buffer, int64_t bufSize, TwkErrorSType *err) {
  return fetchInfo(session, obj, addToExportSet, info, buffer, bufSize, err);
}

extern "C" {

int64_t TwkTsFetchBytes(TwkSession *session, OopType obj, int64_t startIndex, uint8_t *buffer,
                        int64_t maxBytes, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchBytes(session, obj, startIndex, buffer, maxBytes, err);
}

// buffer[0] is cleared first, so a refused call leaves an empty string. Up to bufSize - 1 bytes
// are asked for, so with 10 at most 9 are read and the terminator goes at buffer[got].
int64_t TwkTsFetchChars(TwkSession *session, OopType obj, int64_t startIndex, char *buffer,
                        int64_t bufSize, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (buffer != nullptr && bufSize > 0) buffer[0] = '\0';
  if (buffer == nullptr || bufSize <= 1) {
    tsArgError(err, TS_ERR_ARG_NEGATIVE, "maxSize < 1");
    return -1;
  }
  const int64_t got =
      fetchBytes(session, obj, startIndex, reinterpret_cast<uint8_t *>(buffer), bufSize - 1, err);
  if (got < 0) return -1;
  buffer[got] = '\0';
  return got;
}

int TwkTsFetchOops(TwkSession *session, OopType obj, int64_t startIndex, OopType *buffer,
                   int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchOops(kFetchOops, session, obj, startIndex, buffer, count, err);
}

int TwkTsFetchNamedOops(TwkSession *session, OopType obj, int64_t startIndex, OopType *buffer,
                        int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchOops(kFetchNamedOops, session, obj, startIndex, buffer, count, err);
}

int TwkTsFetchVaryingOops(TwkSession *session, OopType obj, int64_t startIndex, OopType *buffer,
                          int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchOops(kFetchVaryingOops, session, obj, startIndex, buffer, count, err);
}

int64_t TwkTsFetchObjInfo(TwkSession *session, OopType obj, int32_t addToExportSet,
                          TwkObjInfoSType *info, uint8_t *buffer, int64_t bufSize,
                          TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchInfo(session, obj, addToExportSet, info, buffer, bufSize, err);
}

// The int32 argument is ignored; the flag sent is always 0.
int64_t TwkTsFetchVylInfo(TwkSession *session, OopType obj, int32_t, TwkVylInfoSType *info,
                          uint8_t *buffer, int64_t bufSize, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return fetchInfo(session, obj, 0, info, buffer, bufSize, err);
}

// The class is answered only for an object that exists and has nonzero access.
OopType TwkTsFetchClass(TwkSession *session, OopType obj, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TwkObjInfoSType info;
  if (fetchInfo(session, obj, 0, &info, nullptr, 0, err) == 0 && info.access > 0) {
    return info.objClass;
  }
  return OOP_ILLEGAL;
}

// Any result other than 0 counts as failure. With no buffer, a successful fetch answers 0.
int64_t TwkTsFetchSize(TwkSession *session, OopType obj, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TwkObjInfoSType info;
  if (fetchInfo(session, obj, 0, &info, nullptr, 0, err) != 0) return -1;
  return info.objSize;
}

// Varying size is the total size less the named part.
int64_t TwkTsFetchVaryingSize(TwkSession *session, OopType obj, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  TwkObjInfoSType info;
  if (fetchInfo(session, obj, 0, &info, nullptr, 0, err) != 0) return -1;
  return info.objSize - info.namedSize;
}

// No error record is used. An object counts as existing when it has nonzero access and bit 0x40 of
// its flag bits is clear.
BoolType TwkTsObjExists(TwkSession *session, OopType obj) {
  TS_FILTER_GUARD();
  TwkObjInfoSType info;
  return fetchInfo(session, obj, 0, &info, nullptr, 0, nullptr) == 0 && info.access != 0 &&
         (info.flagBits & 0x40) == 0;
}

// The required length arrives before the elements. At most min(required, destSize) units are
// taken, or none for a null dest. With required 5 and destSize 3, 3 units are read and
// *requiredSize is 5.
int64_t TwkTsFetchUnicode(TwkSession *session, OopType str, uint16_t *dest, int64_t destSize,
                          int64_t *requiredSize, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (requiredSize == nullptr) {
    tsArgError(err, TS_ERR_ARG_MISSING, "requiredSize argument must be non-NULL");
    return -1;
  }
  *requiredSize = 0;
  int64_t result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (destSize < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "destSize < 0");
    PlxBeginCmdTs(t, kFetchUnicode);
    tsSendOop(t, str);
    tsSendI64(t, destSize);
    PlxFinishCmdTs(t);
    const int64_t required = PlxReadI64(t);
    const int64_t room = dest == nullptr ? 0 : required < destSize ? required : destSize;
    const int64_t got = AssembleShortArray(t, dest, room > 0 ? room : 0);
    if (required < 0) badRequiredSize(t, required);
    *requiredSize = required;
    result = got;
  });
  return result;
}

// dest must hold at least one byte, for the terminator. *requiredSize counts the terminator: with
// destSize 4 and required 10, 3 bytes are read, dest[3] is 0 and *requiredSize is 11.
int64_t TwkTsFetchUtf8(TwkSession *session, OopType str, uint8_t *dest, int64_t destSize,
                       int64_t *requiredSize, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  if (dest != nullptr && destSize > 0) dest[0] = 0;
  if (requiredSize == nullptr) {
    tsArgError(err, TS_ERR_ARG_MISSING, "requiredSize argument must be non-NULL");
    return -1;
  }
  *requiredSize = 0;
  int64_t result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (destSize <= 0 || dest == nullptr) {
      return tsArgError(err, TS_ERR_ARG_NEGATIVE, "destSize <= 0");
    }
    PlxBeginCmdTs(t, kFetchUtf8);
    tsSendOop(t, str);
    tsSendI64(t, destSize - 1);
    PlxFinishCmdTs(t);
    const int64_t required = PlxReadI64(t);
    const int64_t room = required < destSize - 1 ? required : destSize - 1;
    // At most destSize - 1 bytes, so the terminator always fits.
    const int64_t got = AssembleByteArray(t, dest, room > 0 ? room : 0);
    if (required < 0) badRequiredSize(t, required);
    dest[got] = 0;
    *requiredSize = saturatingPlusOne(required);
    result = got;
  });
  return result;
}

// startIndex counts from 1 and is sent less one, so 1 goes out as 0. *utf8String is written only
// when the reply names an object other than str.
int64_t TwkTsFetchUtf8Bytes(TwkSession *session, OopType str, int64_t startIndex, uint8_t *dest,
                            int64_t maxBytes, OopType *utf8String, TwkErrorSType *err,
                            int32_t flags) {
  TS_FILTER_GUARD();
  int64_t result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (maxBytes < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numBytes < 0");
    PlxBeginCmdTs(t, kFetchUtf8Bytes);
    tsSendOop(t, str);
    tsSendI64(t, startIndex - 1);
    tsSendI64(t, maxBytes);
    tsSendInt(t, flags);
    tsSendI64(t, 0xFFFFFFFFFF);
    PlxFinishCmdTs(t);
    const OopType form = PlxReadOop(t);
    if (form != str && utf8String != nullptr) *utf8String = form;
    result = AssembleByteArray(t, dest, dest != nullptr ? maxBytes : 0);
  });
  return result;
}

int TwkTsIsKindOf(TwkSession *session, OopType obj, OopType cls, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return kindTest(kIsKindOf, session, obj, cls, 1, err);
}

int TwkTsIsKindOfClass(TwkSession *session, OopType obj, OopType cls, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return kindTest(kIsKindOf, session, obj, cls, 0, err);
}

int TwkTsIsSubclassOf(TwkSession *session, OopType cls, OopType superCls, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return kindTest(kIsSubclassOf, session, cls, superCls, 1, err);
}

int TwkTsIsSubclassOfClass(TwkSession *session, OopType cls, OopType superCls, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return kindTest(kIsSubclassOf, session, cls, superCls, 0, err);
}

OopType TwkTsResolveSymbol(TwkSession *session, const char *name, OopType symbolList,
                           TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kResolveSymbol);
    tsSendOop(t, symbolList);
    tsSendBytes(t, name, name != nullptr ? static_cast<int64_t>(strlen(name)) : 0);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

OopType TwkTsResolveSymbolObj(TwkSession *session, OopType symbol, OopType symbolList,
                              TwkErrorSType *err) {
  TS_FILTER_GUARD();
  OopType result = OOP_ILLEGAL;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kResolveSymbolObj);
    tsSendOop(t, symbol);
    tsSendOop(t, symbolList);
    PlxFinishCmdTs(t);
    result = PlxReadOop(t);
  });
  return result;
}

// A null buffer asks for count references but takes none into memory. The answer is how many were
// assembled.
int TwkTsGetFreeOops(TwkSession *session, OopType *buffer, int32_t count, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  int result = -1;
  tsCall(session, err, [&](TsTransport *t) {
    if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOopsRequested < 0");
    PlxBeginCmdTs(t, kGetFreeOops);
    tsSendInt(t, count);
    PlxFinishCmdTs(t);
    result = static_cast<int>(
        AssembleI64Array(t, buffer, buffer != nullptr ? count : 0, PlxArg::OOP_ARRAY));
  });
  return result;
}

BoolType TwkTsDirtyObjsInit(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, kDirtyObjsInit);
    tsFinishReadResult(t);
    result = 1;
  });
  return result;
}

// *count is both the room in buffer and, on success, how many references were stored. A null
// buffer or count, or a count of zero or less, asks for none.
BoolType TwkTsDirtyExportedObjs(TwkSession *session, OopType *buffer, int32_t *count,
                                TwkErrorSType *err) {
  TS_FILTER_GUARD();
  BoolType result = 0;
  tsCall(session, err, [&](TsTransport *t) {
    const int32_t capacity = count != nullptr && buffer != nullptr && *count > 0 ? *count : 0;
    PlxBeginCmdTs(t, kDirtyExportedObjs);
    tsSendInt(t, capacity);
    PlxFinishCmdTs(t);
    const int64_t got = AssembleI64Array(t, buffer, capacity, PlxArg::OOP_ARRAY);
    // Whether more remained than fitted: read to keep the stream in step;
    // the answer is true either way.
    PlxReadBool(t);
    if (count != nullptr) *count = static_cast<int32_t>(got);
    result = 1;
  });
  return result;
}

}  // extern "C"
