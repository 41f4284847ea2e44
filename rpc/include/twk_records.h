/* Exported records of the interface not declared with the calls that use
 * them: the certificate login's arguments and the 56-bit special objects.
 * The object-information records are in twk_object.h, the dates and times
 * in twk_date_time.h, object reports and traversal buffers in twk_obj_rep.h
 * and twk_trav_buf.h.  In C the records are plain structs; C++ adds their
 * defaults and member functions. */
#ifndef TWK_RECORDS_H
#define TWK_RECORDS_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

/* Arguments of the certificate login (all null and 0 by default). */
typedef struct TwkX509LoginArg {
  const char *nexilHostOrIp TWK_DEFAULT(0);
  const char *nexilNameOrPort TWK_DEFAULT(0);
  const char *privateKey TWK_DEFAULT(0);
  const char *certificate TWK_DEFAULT(0);
  const char *caCertificate TWK_DEFAULT(0);
  const char *extraVellArgs TWK_DEFAULT(0);
  const char *dirArg TWK_DEFAULT(0);
  const char *logArg TWK_DEFAULT(0);
  int32_t loginFlags TWK_DEFAULT(0);
  int32_t argsArePemText TWK_DEFAULT(0);
  int32_t sessionIsReadOnly TWK_DEFAULT(0); /* out */
#ifdef __cplusplus
  TWK_EXPORT int argsAreFileNames() const;
#endif
} TwkX509LoginArg;

#ifdef __cplusplus
/* 56-bit special objects: (value << 8) | tag. */
struct TwkSpecial56bit {
  /* The tag of a class whose object id follows 0x27601 (0x54, 0x5C, ...). */
  TWK_EXPORT static OopType special56bitNew(OopType cls, int64_t value);
  TWK_EXPORT static OopType special56bit0_new(int64_t value);
  TWK_EXPORT static int64_t value(OopType oop);
  TWK_EXPORT static uint64_t unsignedValue(OopType oop);
  TwkSpecial56bit &operator=(const TwkSpecial56bit &) { return *this; }
};
#endif

#endif
