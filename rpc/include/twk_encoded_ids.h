/* Encoded object-id arrays, free object ids, compression of caller buffers
 * and byte swapping.
 *
 * An encoded array is a sequence of references: a word other than
 * OOP_ILLEGAL (1) stands for itself; the word 1 is a run marker that, with
 * the word after it (last), stands for every reference from the previous
 * word + 256 up to last in steps of 256 (consecutive object ids), last
 * included.  Arrays of fewer than 4 references are stored unchanged. */
#ifndef TWK_ENCODED_IDS_H
#define TWK_ENCODED_IDS_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_object.h"
#include "twk_oop_type.h"

TWK_EXTERN_C_BEGIN

/* Encodes the n references (sorted in place first when sort is true) into
 * out, which holds n words.  Answers the words written, or -1 when the
 * references are not strictly ascending (out is then partly written). */
TWK_EXPORT int32_t TwkEncodeOopArray(OopType *refs, int32_t n, OopType *out, BoolType sort);
/* Decodes n words into out (max words).  Answers the references written, or
 * -1 when they would not fit (nothing is written then).  Never reads past
 * the n words: a marker as the last word stands for nothing. */
TWK_EXPORT int32_t TwkDecodeOopArray(const OopType *encoded, int32_t n, OopType *out, int32_t max);
/* The number of references TwkDecodeOopArray writes for the n words;
 * INT32_MAX when that is more than an int32_t holds. */
TWK_EXPORT int32_t TwkFetchNumEncodedOops(const OopType *encoded, int32_t n);

/* Free object ids of the current session (request 83, or request 143 with
 * the encoding switched on for 10 or more).  OOP_ILLEGAL on failure. */
TWK_EXPORT OopType TwkGetFreeOop(void);
TWK_EXPORT void TwkGetFreeOops(int32_t count, OopType *out);
/* Request 143: *count is the capacity of out on entry and the words
 * received on return. */
TWK_EXPORT void TwkGetFreeOopsEncoded(int32_t *count, OopType *out);

/* zlib compress and uncompress: the capacity is the low 32 bits of
 * *destLen, the bytes produced are stored back; the zlib status is
 * answered. */
TWK_EXPORT int32_t TwkCompress(void *dest, uint64_t *destLen, const void *src, int32_t srcLen);
TWK_EXPORT int32_t TwkUncompress(void *dest, uint64_t *destLen, const void *src, int32_t srcLen);
/* LZ4 blocks: the bytes produced; 0 (compress) or negative (uncompress) on
 * failure. */
TWK_EXPORT int32_t TwkCompressUsingLz4(const char *src, char *dest, int32_t srcLen,
                                       int32_t destCapacity);
TWK_EXPORT int32_t TwkUncompressUsingLz4(const char *src, char *dest, int32_t srcLen,
                                         int32_t destCapacity);

/* Reverses the bytes of each of the n elements in place. */
TWK_EXPORT void TwkSwapBytesUint(uint32_t *values, int64_t n);
TWK_EXPORT void TwkSwapBytesUshort(uint16_t *values, int64_t n);

TWK_EXTERN_C_END

#endif
