/* UTF-8 text functions that need no session, exported by both client
 * libraries. */
#ifndef TWK_UTF8_TEXT_H
#define TWK_UTF8_TEXT_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_object.h" /* BoolType */

TWK_EXTERN_C_BEGIN

/* Decodes one UTF-8 character of at most available bytes into *character:
 * answers its length (1 to 4), or -1 for an invalid, overlong, surrogate or
 * cut-short sequence (*character is then not written).  Never reads a byte
 * at or past available, except that a first byte below 0x80 is taken as it
 * is. */
TWK_EXPORT int64_t TwkNextUtf8Character(const char *utf8, int64_t available, uint32_t *character);
/* Copies the NUL-terminated UTF-8 text as 8-bit characters into
 * destination (destinationSize bytes, NUL included).  False when a
 * character does not fit in 8 bits or the text is invalid (destination
 * untouched), or when the destination is too small (it then holds a
 * NUL-terminated prefix; with size 0 nothing is written). */
TWK_EXPORT BoolType TwkUtf8To8bit(const char *utf8, char *destination, int64_t destinationSize);

TWK_EXTERN_C_END

#endif
