// LZ4 block compression of array chunks and traversal buffers.  Every block
// is independent: no dictionary or stream state is kept between items.
#ifndef TW_PLX_COMPRESS_H
#define TW_PLX_COMPRESS_H

#include <cstddef>
#include <cstdint>

struct PlxSession;
struct UtlCompressionContext;  // the LZ4 compression state

// Largest n that UtlCompressBound accepts.
constexpr uint64_t UTL_COMPRESS_MAX_INPUT = 0x7E000000;

// n + n/255 + 16 for n up to 0x7E000000, else 0.
uint64_t UtlCompressBound(uint64_t n);
// A zeroed state (ends the process when memory is exhausted); free() it.
UtlCompressionContext *UtlCompressionContextNew();
// The compressed size, or -1 after zeroing the state.
int UtlCompress(UtlCompressionContext *ctx, const void *src, int length, void *dst, int capacity);
// Null when exactly uncompressedSize bytes came out, else the decoder's text.
const char *UtlUncompress(const void *src, int compressedSize, void *dst, int uncompressedSize);

// The compressed size of length bytes at src written to dst (capacity
// bytes, at least UtlCompressBound(length)); raises 2165 on failure.
uint64_t plxCompress(PlxSession *s, uint8_t *dst, uint64_t capacity, const uint8_t *src,
                     uint64_t length);
// The pure decoder under plxUncompress: 0, or 2166 with its text in text
// (textSize bytes) when the body would not fit in dstSize bytes, its sizes
// exceed INT_MAX, or it does not decode to exactly uncompressedSize bytes.
int PlxDecodeBody(const uint8_t *body, uint64_t compressedSize, uint64_t uncompressedSize,
                  uint8_t *dst, uint64_t dstSize, int line, char *text, size_t textSize);
// Decompresses a body into dst (dstSize bytes); raises 2166 when it would
// not fit, its sizes exceed INT_MAX, or it does not decode to exactly
// uncompressedSize bytes.  line is the caller's, for traces.
void plxUncompress(PlxSession *s, const uint8_t *body, uint64_t compressedSize,
                   uint64_t uncompressedSize, uint8_t *dst, uint64_t dstSize, int line);

#endif
