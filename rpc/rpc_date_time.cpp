// Dates and times: the small date-and-time special is made and read here;
// every other date-and-time goes through the session process.
#include "date_micros.h"
#include "oop_special.h"
#include "rpc_error.h"
#include "rpc_obj_call.h"
#include "twk_date_time.h"
#include "twk_object.h"

namespace {

// Request numbers sent through TwkSupObjCall by the helpers and exports below.
enum : int {
  kFetchClass = 17,
  kFetchDateTime = 94,
  kNewDateTime = 95,
  // Named the other way round in traces: the wire values follow the senders.
  kFetchDateAndTime = 192,
  kNewDateAndTime = 193,
};

// Request 192: both records and the answer.
BoolType fetchDateAndTime(OopType obj, TwkPosixDateAndTime *posix, TwkDateAndTime *local) {
  // Stays 0 unless the whole reply, down to its final boolean, was read.
  BoolType result = 0;
  TwkSupObjCall(kFetchDateAndTime, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    // The reply is read into locals first, so the caller's records change only after all six
    // values and the flag have arrived.
    TwkPosixDateAndTime p;
    TwkDateAndTime d;
    p.microseconds = PlxReadI64(s);
    p.offsetSeconds = PlxReadInt(s);
    d.microseconds = PlxReadI64(s);
    d.offsetSeconds = PlxReadInt(s);
    d.year = PlxReadInt(s);
    d.dayOfYear = PlxReadInt(s);
    const BoolType ok = PlxReadBool(s);
    *posix = p;
    *local = d;
    result = ok;
  });
  return result;
}

// Request 193.
OopType newDateAndTime(int64_t microseconds, int32_t offsetSeconds, int32_t year,
                       int32_t dayOfYear) {
  // Returned as it stands when the reply was not read.
  OopType result = OOP_ILLEGAL;
  TwkSupObjCall(kNewDateAndTime, [&](PlxSession *s) {
    rpcSendI64(s, microseconds);
    rpcSendInt(s, offsetSeconds);
    rpcSendInt(s, year);
    rpcSendInt(s, dayOfYear);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

// Whether a special is a small date-and-time, by the checked class rule or,
// for a special the rule does not accept, by the session process.
bool isSmallDateAndTime(OopType obj) {
  // OOP_ILLEGAL here means the local rule could not decide; only then is request 17 sent to ask
  // the session process for the class.
  OopType cls = TwkSupFetchSpecialClass(obj);
  if (cls == OOP_ILLEGAL) {
    cls = OOP_NIL;
    TwkSupObjCall(kFetchClass, [&](PlxSession *s) {
      rpcSendOop(s, obj);
      PlxFinishCmd(s);
      cls = PlxReadOop(s);
    });
  }
  return cls == TWK_CLASS_SMALL_DATE_AND_TIME;
}

// Every record gets these values before a fetch, so a failed fetch still leaves defined fields:
// zero microseconds and offset, day 1 of year 2001.
void setDefaults(TwkDateAndTime *out) {
  out->microseconds = 0;
  out->offsetSeconds = 0;
  out->year = 2001;
  out->dayOfYear = 1;
}

// Request 94; *out is filled, and *filled set, only when the whole reply
// was read.
void fetchDateTime(OopType obj, TwkDateTimeSType *out, bool *filled) {
  TwkSupObjCall(kFetchDateTime, [&](PlxSession *s) {
    rpcSendOop(s, obj);
    PlxFinishCmd(s);
    TwkDateTimeSType r;
    r.year = PlxReadInt(s);
    r.dayOfYear = PlxReadInt(s);
    r.milliseconds = PlxReadInt(s);
    r.timeZone = PlxReadOop(s);
    if (out != nullptr) *out = r;
    *filled = true;
  });
}

}  // namespace

extern "C" {

TWK_EXPORT int TwkFetchDateAndTime(OopType obj, TwkDateAndTime *out) {
  if (out == nullptr) return 0;
  setDefaults(out);
  // Only the session process can answer for a non-special object; the posix half of its reply is
  // read into scratch and dropped.
  if (!TwkSupIsSpecial(obj)) {
    TwkPosixDateAndTime scratch = {0, 0};
    return fetchDateAndTime(obj, &scratch, out);
  }
  if (!isSmallDateAndTime(obj)) return 0;
  // A small special is decoded locally, with no request.
  TwkSupMicrosToDateAndTime(TwkSupSmallDateAndTimeMicros(obj), TwkSupSmallDateAndTimeOffset(obj),
                            out);
  return 1;
}

TWK_EXPORT int TwkFetchDateAndTimePosix(OopType obj, TwkPosixDateAndTime *out) {
  if (out == nullptr) return 0;
  out->microseconds = 0;
  out->offsetSeconds = 0;
  if (!TwkSupIsSpecial(obj)) {
    TwkDateAndTime scratch;
    setDefaults(&scratch);
    return fetchDateAndTime(obj, out, &scratch);
  }
  if (!isSmallDateAndTime(obj)) return 0;
  // A small special counts its microseconds from the later epoch, so the constant is added to give
  // microseconds since 1970.
  out->microseconds = TwkSupSmallDateAndTimeMicros(obj) + TWK_MICROS_1970_TO_2001;
  out->offsetSeconds = TwkSupSmallDateAndTimeOffset(obj);
  return 1;
}

TWK_EXPORT OopType TwkNewDateAndTime(const TwkDateAndTime *value) {
  if (value == nullptr) return OOP_ILLEGAL;
  // A dayOfYear of -1 marks a record whose microseconds are already posix, the same marker the
  // posix path gives newDateAndTime.
  if (value->dayOfYear == -1) {
    return TwkNewDateAndTimePosix(value->microseconds, value->offsetSeconds);
  }
  OopType result = OOP_ILLEGAL;
  // Start of the given day in microseconds. -1 means the date cannot be converted, and then the
  // session process makes the object instead; the same happens when the sum overflows or no
  // special can hold it.
  const int64_t start = TwkSupDateToMicros(value->year, value->dayOfYear, value->offsetSeconds);
  int64_t micros = 0;
  if (start != -1 && !__builtin_add_overflow(start, value->microseconds, &micros)) {
    result = TwkSupNewSmallDateAndTime(micros, value->offsetSeconds);
  }
  if (result != OOP_ILLEGAL) return result;
  return newDateAndTime(value->microseconds, value->offsetSeconds, value->year, value->dayOfYear);
}

TWK_EXPORT OopType TwkNewDateAndTimePosix(int64_t microseconds, int32_t offsetSeconds) {
  // Negative times are never made locally as specials.
  if (microseconds >= 0) {
    const OopType small =
        TwkSupNewSmallDateAndTime(microseconds - TWK_MICROS_1970_TO_2001, offsetSeconds);
    if (small != OOP_ILLEGAL) return small;
  }
  // Year 0 and day -1 tell the session process that the microseconds are posix.
  return newDateAndTime(microseconds, offsetSeconds, 0, -1);
}

TWK_EXPORT int TwkFetchDateTime(OopType obj, TwkDateTimeSType *out) {
  bool filled = false;
  fetchDateTime(obj, out, &filled);
  // A frame answers 0 after a fatal failure too: only a reply read whole is
  // a success.
  return filled ? 0 : 1;
}

// Answers 1 exactly when fetchDateTime read the whole reply.
TWK_EXPORT int TwkFetchDateTime_(OopType obj, TwkDateTimeSType *out) {
  bool filled = false;
  fetchDateTime(obj, out, &filled);
  return filled ? 1 : 0;
}

TWK_EXPORT OopType TwkNewDateTime(OopType dateTimeClass, const TwkDateTimeSType *value) {
  if (value == nullptr) return OOP_ILLEGAL;
  OopType result = OOP_ILLEGAL;
  TwkSupObjCall(kNewDateTime, [&](PlxSession *s) {
    rpcSendOop(s, dateTimeClass);
    rpcSendInt(s, value->year);
    rpcSendInt(s, value->dayOfYear);
    rpcSendInt(s, value->milliseconds);
    rpcSendOop(s, value->timeZone);
    PlxFinishCmd(s);
    result = PlxReadOop(s);
  });
  return result;
}

TWK_EXPORT int TwkCTimeToDateTime(int64_t seconds, TwkDateTimeSType *out) {
  if (out == nullptr) return 0;
  // When the conversion fails, the fields are zeroed and an error is raised; if no enabled
  // error-jump level takes the raise, the call returns 0.
  if (TwkSupCTimeToDate(seconds, out)) return 1;
  out->year = 0;
  out->dayOfYear = 0;
  out->milliseconds = 0;
  TwkSupRaiseError(TWK_ERR_CTIME_RANGE, nullptr);
  return 0;
}

TWK_EXPORT int64_t TwkDateTimeToCTime(const TwkDateTimeSType *value) {
  int64_t seconds = 0;
  // A null record takes the same error path as an out-of-range one, and -1 is the answer when the
  // raise returns.
  if (value != nullptr && TwkSupDateToCTime(value, &seconds)) return seconds;
  TwkSupRaiseError(TWK_ERR_DATE_TIME_RANGE, nullptr);
  return -1;
}

}  // extern "C"
