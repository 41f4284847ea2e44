/* The exported records compiled as C: their sizes and field offsets as a C
 * program sees them, compared with C++'s in records_test.cpp. */
#include <stddef.h>

#include "twk_date_time.h"
#include "twk_obj_rep.h"
#include "twk_object.h"
#include "twk_records.h"
#include "twk_trav_buf.h"
#include "twk_user_action.h"

#define LAYOUT(T, f) offsetof(T, f)

void twkRecordLayoutsFromC(size_t *out) {
  size_t i = 0;
  out[i++] = sizeof(TwkObjRepHdrSType);
  out[i++] = LAYOUT(TwkObjRepHdrSType, idxSizeBits);
  out[i++] = sizeof(TwkObjRepSType);
  out[i++] = sizeof(TwkObjInfoSType);
  out[i++] = LAYOUT(TwkObjInfoSType, flagBits);
  out[i++] = sizeof(TwkVylInfoSType);
  out[i++] = LAYOUT(TwkVylInfoSType, vylExtra);
  out[i++] = sizeof(TwkVylInfoArgType);
  out[i++] = LAYOUT(TwkVylInfoArgType, flags);
  out[i++] = sizeof(TwkFetchObjInfoArgsSType);
  out[i++] = LAYOUT(TwkFetchObjInfoArgsSType, reserved);
  out[i++] = sizeof(TwkDateAndTime);
  out[i++] = LAYOUT(TwkDateAndTime, dayOfYear);
  out[i++] = sizeof(TwkPosixDateAndTime);
  out[i++] = sizeof(TwkDateTimeSType);
  out[i++] = LAYOUT(TwkDateTimeSType, timeZone);
  out[i++] = sizeof(TwkX509LoginArg);
  out[i++] = LAYOUT(TwkX509LoginArg, sessionIsReadOnly);
  out[i++] = sizeof(TwkClampedTravArgsSType);
  out[i++] = sizeof(TwkUserActionRec);
  out[i++] = LAYOUT(TwkUserActionRec, library);
}

/* A C program walks a buffer's reports by hand. */
int twkCountReportsFromC(const TwkTravBufType *buf) {
  const unsigned char *p = buf->body;
  const unsigned char *end = buf->body + buf->usedBytes;
  int n = 0;
  while (p + TWK_OBJ_REP_HDR_SIZE <= end) {
    const TwkObjRepHdrSType *h = (const TwkObjRepHdrSType *)p;
    p += TWK_OBJ_REP_HDR_SIZE + ((h->valueBufSize + 7u) & ~7u);
    n++;
  }
  return n;
}
