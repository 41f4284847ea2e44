// What the request exports of the thread-safe library share: the items they
// send, the argument errors they post, and the shape of one call.
//
//   int64_t result = -1;                        // the failure value
//   tsCall(session, err, [&](TsTransport *t) {
//     if (count < 0) return tsArgError(err, TS_ERR_ARG_NEGATIVE, "numOops < 0");
//     PlxBeginCmdTs(t, 26);
//     ...items...
//     PlxFinishCmdTs(t);
//     result = ...reader...;                    // stored last
//   });
//   return result;
//
// An argument check inside the body runs after the session checks (the
// session is then held); one before tsCall runs first, even for a pointer
// that names no session.
#ifndef TW_TS_EXPORTS_H
#define TW_TS_EXPORTS_H

#include <cstdint>

#include "err_num.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "ts_exception_filter.h"
#include "ts_session.h"

// The argument errors of the exports: spellings of the table's numbers, never
// numbers of their own.
enum : int {
  TS_ERR_BAD_SPECIAL = TWK_ERR_OBJ_NOT_EXIST,  // "invalid special objId", "object does not exist"
  TS_ERR_NO_READ_AUTH = TWK_ERR_NO_READ_AUTH,  // "No read authorization to object"
  TS_ERR_TRAV_BUF = TWK_ERR_TRAV_BUF_ILLEGAL,  // a traversal buffer of the wrong size
  TS_ERR_ARG_NEGATIVE = TWK_ERR_ARG_NEGATIVE,  // a count or size below its least value
  TS_ERR_ARG_MISSING = TWK_ERR_ARG_MISSING,    // a required pointer is null, or arguments disagree
  TS_ERR_NOT_DOUBLE = TWK_ERR_NOT_FLOAT,       // not a SmallDouble / not a float of 8 or 4 bytes
  TS_ERR_NOT_SMALLINT = TWK_ERR_NOT_SMALLINT,  // not a SmallInteger without a session
  TS_ERR_NOT_I64 = TWK_ERR_NOT_INTEGER,        // a LargeInteger beyond int64
};

// Posts an argument error (guard: empty record).
inline void tsArgError(TwkErrorSType *err, int number, const char *message) {
  tsPostError(err, number, message, TsGuard::ifEmpty);
}

inline void tsSendOop(TsTransport *t, uint64_t v) {
  PlxSendInt64(t, v, PlxArg::OOP);
}
inline void tsSendI64(TsTransport *t, int64_t v) {
  PlxSendInt64(t, static_cast<uint64_t>(v), PlxArg::I64);
}
inline void tsSendInt(TsTransport *t, int32_t v) {
  PlxSendInt32(t, static_cast<uint32_t>(v), PlxArg::INT);
}
inline void tsSendUInt(TsTransport *t, uint32_t v) {
  PlxSendInt32(t, v, PlxArg::UINT);
}
inline void tsSendBool(TsTransport *t, int v) {
  PlxSendByte(t, PlxArg::BOOL, v != 0 ? 1 : 0);
}
inline void tsSendByte(TsTransport *t, uint8_t v) {
  PlxSendByte(t, PlxArg::BYTE, v);
}
// Arrays: an empty array for a count of 0 or less or a null pointer.
inline void tsSendOops(TsTransport *t, const uint64_t *values, int64_t count) {
  if (count <= 0 || values == nullptr) {
    PlxSendEmptyArray(t);
  } else {
    PlxSendOopArray(t, values, count);
  }
}
inline void tsSendBytes(TsTransport *t, const void *bytes, int64_t count) {
  if (count <= 0 || bytes == nullptr) {
    PlxSendEmptyArray(t);
  } else {
    PlxSendByteArray(t, static_cast<const uint8_t *>(bytes), count);
  }
}
inline void tsSendI64s(TsTransport *t, const int64_t *values, int64_t count) {
  if (count <= 0 || values == nullptr) {
    PlxSendEmptyArray(t);
  } else {
    PlxSendI64Array(t, values, count);
  }
}

// A request whose reply is MSG_RESULT alone.
inline void tsFinishReadResult(TsTransport *t) {
  PlxFinishCmdTs(t);
  PlxReadResult(t);
}

// Object information of obj with at most bufSize value bytes into buffer
// (TwkTsFetchObjInfo without its filter guard, for the exports built on it).
int64_t tsFetchObjInfo(TwkSession *session, OopType obj, int addToExportSet,
                       struct TwkObjInfoSType *info, uint8_t *buffer, int64_t bufSize,
                       TwkErrorSType *err);
// A new object of cls from count bytes (request 90); 1 on failure.
OopType tsNewBytes(TwkSession *session, OopType cls, const uint8_t *bytes, int64_t count,
                   TwkErrorSType *err);
// A message send by selector text without arguments (request 77); 1 on
// failure.
OopType tsPerformText(TwkSession *session, OopType receiver, const char *selector,
                      TwkErrorSType *err);
// The bodies of TwkTsExecute_ and TwkTsPerform.  nonBlocking: the request
// is sent and the session left pending (nbState), the reply unread; the
// answer is then nil, or 1 when the request did not go out.
OopType tsExecute(TwkSession *session, const char *source, int64_t sourceSize, OopType sourceOop,
                  OopType context, OopType symbolList, int32_t flags, uint16_t environment,
                  TwkErrorSType *err, bool nonBlocking);
OopType tsPerform(TwkSession *session, OopType receiver, OopType selector, const char *selectorText,
                  const OopType *args, int32_t numArgs, int32_t flags, uint16_t environment,
                  TwkErrorSType *err, bool nonBlocking);
// The "sourceStr:" trace line of the executions (trace level 2 or more).
void tsTraceSource(TsTransport *t, const char *source, int64_t length);
// Bit of a non-blocking call's flags (kept in nbState) that asks a logout
// neither to break the call nor to send its request.
constexpr uint32_t TS_NB_NO_BREAK = 0x40;

// Decodes the value bytes (8 to 15) of a 64-bit integer object: u32 sign
// (not 0: negative), u32 low word, then (12 bytes or more) the high word.
// True with *out set, or false with *out at the nearest limit.
bool TsDecodeLargeInteger(const uint8_t *bytes, int64_t count, int64_t *out);

#endif
