/* Symbols, dictionaries and strings of the current session, and three
 * functions on 7-bit and UTF-8 text that need no session.
 *
 * Calls with a text key make a key object in the session (a Symbol or a
 * String), use it and release it again, so that the key does not stay in the
 * export set.  When the key cannot be made, nothing is looked up or stored.
 * Failures are reported as in twk_object.h; results are preset to the
 * failure value given. */
#ifndef TWK_SYMBOLS_H
#define TWK_SYMBOLS_H

#include <stddef.h>
#include <stdint.h>

#include "twk_export.h"
#include "twk_object.h"
#include "twk_oop_type.h"
#include "twk_utf8_text.h"

TWK_EXTERN_C_BEGIN

/* The object that name (or the Symbol symbol) denotes in symbolList, or
 * OOP_ILLEGAL. */
TWK_EXPORT OopType TwkResolveSymbol(const char *name, OopType symbolList);
TWK_EXPORT OopType TwkResolveSymbolObj(OopType symbol, OopType symbolList);
/* The association of symbol in symbolList, or OOP_ILLEGAL. */
TWK_EXPORT OopType TwkResolveSymbolToAssoc(OopType symbol, OopType symbolList);

/* Symbol-keyed dictionaries.  value and association (which may be NULL)
 * receive OOP_ILLEGAL on failure. */
TWK_EXPORT void TwkSymDictAt(OopType dict, const char *key, OopType *value, OopType *association);
TWK_EXPORT void TwkSymDictAtObj(OopType dict, OopType key, OopType *value, OopType *association);
TWK_EXPORT void TwkSymDictAtPut(OopType dict, const char *key, OopType value);
TWK_EXPORT void TwkSymDictAtObjPut(OopType dict, OopType key, OopType value);

/* String-keyed dictionaries, through the messages at: and at:put:. */
TWK_EXPORT void TwkStrKeyValueDictAt(OopType dict, const char *key, OopType *value);
TWK_EXPORT OopType TwkStrKeyValueDictAtObj(OopType dict, OopType key, OopType *value);
TWK_EXPORT void TwkStrKeyValueDictAtPut(OopType dict, const char *key, OopType value);
TWK_EXPORT void TwkStrKeyValueDictAtObjPut(OopType dict, OopType key, OopType value);

/* New strings from UTF-8 (NUL-terminated, or length bytes) or UTF-16 units;
 * OOP_ILLEGAL on failure. */
TWK_EXPORT OopType TwkNewUtf8String(const char *utf8, BoolType flag);
TWK_EXPORT OopType TwkNewUtf8String_(const char *utf8, int64_t length, BoolType flag);
TWK_EXPORT OopType TwkNewStringFromUtf16(const uint16_t *units, int64_t count, int32_t flag);

/* Up to bufSize bytes of string as UTF-8 from the 1-based startIndex; answers
 * the bytes copied (0 on failure).  When the session made a UTF-8 object for
 * the string, it is stored through utf8Object (when not NULL); later chunks
 * are fetched from that object. */
TWK_EXPORT int64_t TwkFetchUtf8Bytes_(OopType string, int64_t startIndex, uint8_t *buffer,
                                      int64_t bufSize, OopType *utf8Object, int32_t flags);
TWK_EXPORT int64_t TwkFetchUtf8Bytes__(OopType string, int64_t startIndex, uint8_t *buffer,
                                       int64_t bufSize, OopType *utf8Object, int32_t flags,
                                       int64_t limit);

/* The Integer the decimal text denotes, or OOP_NIL. */
TWK_EXPORT OopType TwkStringToInteger(const char *text, int64_t length);

/* True when no byte of the NUL-terminated text is 128 or above; the text's
 * length goes to *length either way. */
TWK_EXPORT BoolType TwkAll7Bit(const char *text, size_t *length);

TWK_EXTERN_C_END

#endif
