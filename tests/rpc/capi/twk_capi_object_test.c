/* Object references, dates and OOP maps used from C through the shared
 * library.  No session is logged in: the object calls fail with 4100 and
 * answer their failure values. */
#include <stddef.h>
#include <stdint.h>

#include "twk_date_time.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_oop_map.h"

static int lastError(void) {
  TwkErrorSType err;
  return TwkErr(&err) ? err.number : 0;
}

/* 1 when the client-side conversions answer as they must. */
int capiConversions(void) {
  TwkDateTimeSType r;
  if (TwkI32ToOop(-1) != (OopType)(int64_t)-6) return 0;
  if (Twk_doubleToSmallDouble(1.0) != (OopType)0x7F00000000000006ULL) return 0;
  if (TwkFloatKindSign(TwkFloatMinusInfinityVal()) != -TWK_FLOAT_INFINITY) return 0;
  if (TwkOopToBool(OOP_TRUE) != 1) return 0;
  if (!TwkCTimeToDateTime(951782400, &r) || r.year != 2000 || r.dayOfYear != 60) return 0;
  return 1;
}

/* The failure values of object calls without a session, each with 4100. */
int capiObjectFailures(void) {
  uint8_t buf[4];
  if (TwkFetchOop(0x1001, 1) != OOP_NIL || lastError() != 4100) return 0;
  if (TwkFetchBytes__(0x1001, 1, buf, 4) != -1 || lastError() != 4100) return 0;
  if (TwkNewString("x") != OOP_ILLEGAL || lastError() != 4100) return 0;
  if (TwkFetchObjImpl(0x1001) != -1 || lastError() != 4100) return 0;
  /* Specials need no session. */
  if (TwkFetchClass(OOP_NIL) != TWK_CLASS_UNDEFINED_OBJECT || lastError() != 0) return 0;
  return 1;
}

static int countEntry(TwkOopMapEntry *entry, void *first, void *second) {
  (void)second;
  *(intptr_t *)first += TwkOopMapEntryGetValue(entry);
  return 1;
}

/* Answers the sum of the values a walk finds, after adds and a delete. */
intptr_t capiOopMap(void) {
  TwkOopMap *map = TwkOopMapCreate();
  int32_t isNew = 0;
  intptr_t sum = 0;
  if (map == NULL) return -1;
  TwkOopMapEntryAdd(map, 0x101, 1, &isNew);
  TwkOopMapEntryAdd(map, 0x201, 10, &isNew);
  TwkOopMapEntryAdd(map, 0x301, 100, &isNew);
  TwkOopMapEntryAdd(map, 0x101, 1000, &isNew); /* exists: keeps 1 */
  TwkOopMapEntryDelete(TwkOopMapEntryFind(map, 0x201));
  TwkOopMapForeach(map, countEntry, &sum, NULL);
  TwkOopMapDestroy(map);
  return isNew == 0 ? sum : -2;
}
