// Byte reversal of traversal buffers between a client and a session process
// of the other byte order.  A body is a sequence of object reports: a 40-byte
// header (32-bit value-buffer size V, two 16-bit words, four 64-bit words)
// and a value buffer of V bytes raised to a multiple of 8.  Every header
// field is reversed by its width; the value buffer by the report's kind:
// bytes by the byte swizzle kind (bits 8-9 of the size-and-flags word),
// special objects not at all, everything else as 8-byte words.
//
// Every walk checks each report against what is left of the body before it
// reads it; a body that does not hold whole reports raises 2167.
#ifndef TW_PLX_SWIZZLE_H
#define TW_PLX_SWIZZLE_H

#include <cstddef>
#include <cstdint>

struct PlxSession;

// A received buffer: V and the flags are read after reversal.  In place when
// dest is null, else into dest (destSize at least end - first).
void swizzleTravBuf(PlxSession *s, uint8_t *first, const uint8_t *end, uint8_t *dest,
                    size_t destSize);
// A buffer about to be sent: V and the flags are read before reversal.
void swizzleTravBufOut(PlxSession *s, uint8_t *first, const uint8_t *end, uint8_t *dest,
                       size_t destSize);
// Reverses each 2-, 4- or 8-byte element (kind 1, 2, 3) of a byte object's
// value buffer from src into dst (which may be src); kind 0 copies.  A src or
// dst not aligned to the element size raises 2167.
void PlxSwizzleByteBody(PlxSession *s, int kind, const uint8_t *src, size_t length, uint8_t *dst);

#endif
