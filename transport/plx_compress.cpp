// LZ4 block compression (see plx_compress.h).
#include "plx_compress.h"

#include <lz4.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "plx_transport.h"
#include "utl_memory.h"

// Opaque: a context is only the LZ4 external state buffer, sized by LZ4_sizeofState, under this
// type.
struct UtlCompressionContext;

// Inputs above UTL_COMPRESS_MAX_INPUT get 0; otherwise n plus n/255 plus 16, so 1000 bytes give
// 1000 + 3 + 16 = 1019.
uint64_t UtlCompressBound(uint64_t n) {
  if (n > UTL_COMPRESS_MAX_INPUT) return 0;
  return n + n / 255 + 16;
}

// The state is zeroed before first use, and it is released with plain free in
// PlxFreeCompressionContext.
UtlCompressionContext *UtlCompressionContextNew() {
  const size_t size = static_cast<size_t>(LZ4_sizeofState());
  void *state = UtlMalloc(size, "UtlCompressionContext");
  memset(state, 0, size);
  return static_cast<UtlCompressionContext *>(state);
}

// Acceleration 1 is LZ4's default speed. A result of zero or less means the output did not fit in
// capacity; the state is then zeroed again so the next call starts from a fresh state, and -1 is
// returned.
int UtlCompress(UtlCompressionContext *ctx, const void *src, int length, void *dst, int capacity) {
  const int n = LZ4_compress_fast_extState(ctx, static_cast<const char *>(src),
                                           static_cast<char *>(dst), length, capacity, 1);
  if (n <= 0) {
    memset(ctx, 0, static_cast<size_t>(LZ4_sizeofState()));
    return -1;
  }
  return n;
}

// Null means success; any other count, including the negative one LZ4 gives for malformed input,
// is reported as a failure text.
const char *UtlUncompress(const void *src, int compressedSize, void *dst, int uncompressedSize) {
  const int n = LZ4_decompress_safe(static_cast<const char *>(src), static_cast<char *>(dst),
                                    compressedSize, uncompressedSize);
  return n == uncompressedSize ? nullptr : "LZ4_decompress_safe failure";
}

// The context is made on the first call and kept in the session for later ones. Both lengths are
// cast to int, so anything above INT_MAX is raised first.
uint64_t plxCompress(PlxSession *s, uint8_t *dst, uint64_t capacity, const uint8_t *src,
                     uint64_t length) {
  if (length > INT_MAX) plxError(s, PLX_ERR_COMPRESS, "input size exceeds INT_MAX", nullptr);
  if (capacity > INT_MAX) plxError(s, PLX_ERR_COMPRESS, "maxWireSize exceeds INT_MAX", nullptr);
  UtlCompressionContext *&ctx = s->netConnection.compressionContext;
  if (ctx == nullptr) ctx = UtlCompressionContextNew();
  const int n = UtlCompress(ctx, src, static_cast<int>(length), dst, static_cast<int>(capacity));
  if (n <= 0) {
    char text[64];
    snprintf(text, sizeof text, "TWK transport: UtlCompress failed status %d", n);
    plxError(s, PLX_ERR_COMPRESS, text, nullptr);
  }
  // This may go negative for input that does not shrink: 1000 bytes compressed to 400 add 600.
  s->bytesSavedByCompression += static_cast<int64_t>(length) - n;
  return static_cast<uint64_t>(n);
}

// Checks run in order: destination room, then the int limits LZ4 needs, then the decode itself.
// Each failure writes text and returns PLX_ERR_DECOMPRESS; success returns 0. line only labels the
// message.
int PlxDecodeBody(const uint8_t *body, uint64_t compressedSize, uint64_t uncompressedSize,
                  uint8_t *dst, uint64_t dstSize, int line, char *text, size_t textSize) {
  if (dstSize < uncompressedSize) {
    snprintf(text, textSize,
             "plxUncompress failed decompression would exceed size of destination buffer, "
             "destSize %" PRIu64 " < uncomprSize %" PRIu64 ", line %d",
             dstSize, uncompressedSize, line);
    return PLX_ERR_DECOMPRESS;
  }
  if (compressedSize > INT_MAX) {
    snprintf(text, textSize, "compressedSize exceeds INT_MAX");
    return PLX_ERR_DECOMPRESS;
  }
  if (uncompressedSize > INT_MAX) {
    snprintf(text, textSize, "unCompressedSize exceeds INT_MAX");
    return PLX_ERR_DECOMPRESS;
  }
  const char *why = UtlUncompress(body, static_cast<int>(compressedSize), dst,
                                  static_cast<int>(uncompressedSize));
  if (why != nullptr) {
    snprintf(text, textSize,
             "decompress failed, comprSize %" PRId64 " uncomprSize %" PRId64 " destSize %" PRId64
             " line %d; %s",
             static_cast<int64_t>(compressedSize), static_cast<int64_t>(uncompressedSize),
             static_cast<int64_t>(dstSize), line, why);
    return PLX_ERR_DECOMPRESS;
  }
  return 0;
}

// Raises on any failure from PlxDecodeBody, so the counter below counts only decoded bodies.
void plxUncompress(PlxSession *s, const uint8_t *body, uint64_t compressedSize,
                   uint64_t uncompressedSize, uint8_t *dst, uint64_t dstSize, int line) {
  char text[256];
  if (PlxDecodeBody(body, compressedSize, uncompressedSize, dst, dstSize, line, text,
                    sizeof text) != 0) {
    plxError(s, PLX_ERR_DECOMPRESS, text, nullptr);
  }
  s->bytesSavedByDecompression +=
      static_cast<int64_t>(uncompressedSize) - static_cast<int64_t>(compressedSize);
}
