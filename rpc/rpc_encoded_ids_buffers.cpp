// Compression of caller buffers (zlib and LZ4 blocks) and in-place byte
// swapping: thin wrappers that answer the libraries' own results.
#include <lz4.h>
#include <zlib.h>

#include <cstdint>

#include "twk_encoded_ids.h"

extern "C" {

// zlib's lengths are unsigned long; the capacity is taken from the low 32
// bits of *destLen, as callers built for 32-bit lengths expect.
TWK_EXPORT int32_t TwkCompress(void *dest, uint64_t *destLen, const void *src, int32_t srcLen) {
  // zlib's answer to a call it cannot make.
  if (destLen == nullptr) return Z_STREAM_ERROR;
  uLongf len = static_cast<uint32_t>(*destLen);
  const int status = compress(static_cast<Bytef *>(dest), &len, static_cast<const Bytef *>(src),
                              static_cast<uLong>(static_cast<uint32_t>(srcLen)));
  *destLen = static_cast<uint32_t>(len);
  return status;
}

TWK_EXPORT int32_t TwkUncompress(void *dest, uint64_t *destLen, const void *src, int32_t srcLen) {
  // zlib's answer to a call it cannot make.
  if (destLen == nullptr) return Z_STREAM_ERROR;
  uLongf len = static_cast<uint32_t>(*destLen);
  const int status = uncompress(static_cast<Bytef *>(dest), &len, static_cast<const Bytef *>(src),
                                static_cast<uLong>(static_cast<uint32_t>(srcLen)));
  *destLen = static_cast<uint32_t>(len);
  return status;
}

TWK_EXPORT int32_t TwkCompressUsingLz4(const char *src, char *dest, int32_t srcLen,
                                       int32_t destCapacity) {
  return LZ4_compress_default(src, dest, srcLen, destCapacity);
}

TWK_EXPORT int32_t TwkUncompressUsingLz4(const char *src, char *dest, int32_t srcLen,
                                         int32_t destCapacity) {
  return LZ4_decompress_safe(src, dest, srcLen, destCapacity);
}

TWK_EXPORT void TwkSwapBytesUint(uint32_t *values, int64_t n) {
  if (values == nullptr) return;
  for (int64_t i = 0; i < n; i++) values[i] = __builtin_bswap32(values[i]);
}

TWK_EXPORT void TwkSwapBytesUshort(uint16_t *values, int64_t n) {
  if (values == nullptr) return;
  for (int64_t i = 0; i < n; i++) values[i] = __builtin_bswap16(values[i]);
}

}  // extern "C"
