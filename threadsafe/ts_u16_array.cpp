// UTF-16 arrays (argument kind 16): the writer with its chunking, compression
// and direct path, and the reader that assembles the chunks.
#include <climits>
#include <cstring>

#include "plx_compress.h"
#include "plx_wire.h"
#include "ts_transport.h"

namespace {

// Chunks of at least these many bytes are compressed (full compression on),
// or else written from the caller's memory (client's byte order only).
constexpr uint32_t kCompressFrom = 202;
constexpr uint32_t kDirectFrom = 252;
constexpr uint32_t kMaxChunkBytes = 2 * PLX_MAX_U16_CHUNK;

void sendU16Chunk(TsTransport *t, const uint16_t *units, uint32_t count, int64_t total) {
  const uint32_t n = 2 * count;
  if (n > kMaxChunkBytes) arraySizeError(t, count, PLX_MAX_U16_CHUNK);
  const bool swap = t->swapMode != 0;
  if (n >= kCompressFrom && t->fullCompressionEnabled) {
    uint16_t reversed[PLX_MAX_U16_CHUNK];
    const uint16_t *plain = units;
    if (swap) {
      for (uint32_t i = 0; i < count; i++) reversed[i] = __builtin_bswap16(units[i]);
      plain = reversed;
    }
    const uint64_t bound = UtlCompressBound(n);
    uint8_t *p = reserveAligned(t, PLX_ARRAY_HEADER_SIZE + PlxRound8(bound), 8, writeAll);
    const uint64_t wire = plxCompress(t, p + PLX_ARRAY_HEADER_SIZE, bound,
                                      reinterpret_cast<const uint8_t *>(plain), n);
    const size_t len =
        putArrayHeader(p, t, PlxArg::U16_ARRAY, static_cast<uint32_t>(wire), total, n);
    memset(p + PLX_ARRAY_HEADER_SIZE + wire, 0, PlxPadOf(wire));
    t->outputPtr += len;
    traceSendArray(t, p, static_cast<int32_t>(len), 0, static_cast<int32_t>(n),
                   static_cast<int32_t>(total), __LINE__);
  } else if (n >= kDirectFrom && !swap) {
    // The header and its filler go out with everything pending; the units
    // follow from the caller's memory.
    const uint32_t pad = PlxPadOf(n);
    uint8_t *p = reserveAligned(t, PLX_ARRAY_HEADER_SIZE + pad, 8, writeAll);
    putArrayHeader(p, t, PlxArg::U16_ARRAY, n, total, 0);
    memset(p + PLX_ARRAY_HEADER_SIZE, 0, pad);
    t->outputPtr += PLX_ARRAY_HEADER_SIZE + pad;
    traceSendArray(t, p, static_cast<int32_t>(PLX_ARRAY_HEADER_SIZE + pad + n),
                   static_cast<int32_t>(n), 0, static_cast<int32_t>(total), __LINE__);
    PlxQueueDirect(t, reinterpret_cast<const uint8_t *>(units), n);
  } else {
    uint8_t *p = reserveAligned(t, PLX_ARRAY_HEADER_SIZE + PlxRound8(n), 8, writeAll);
    const size_t len = PlxPutU16Chunk(p, swap, units, count, total);
    t->outputPtr += len;
    traceSendArray(t, p, static_cast<int32_t>(len), 0, 0, static_cast<int32_t>(total), __LINE__);
  }
}

}  // namespace

void PlxSendU16Array(TsTransport *t, const uint16_t *units, int64_t count) {
  if (count == 0) return PlxSendEmptyArray(t);
  if (count < 0) arraySizeError(t, count, INT32_MAX);
  for (int64_t done = 0; done < count; done += PLX_MAX_U16_CHUNK) {
    const int64_t c = count - done < PLX_MAX_U16_CHUNK ? count - done : PLX_MAX_U16_CHUNK;
    sendU16Chunk(t, units + done, static_cast<uint32_t>(c),
                 done == 0 ? count : PLX_LATER_CHUNK_TOTAL);
  }
  // The units lent for the call go out with the output around them.
  if (t->directCount > 0) PlxFlushDirect(t);
}

int64_t AssembleShortArray(TsTransport *t, uint16_t *dest, int64_t capacity) {
  // Units beyond the caller's room are skipped, so a compressed chunk is
  // unpacked aside when it does not fit; no sender makes one above the chunk
  // limit.
  PlxArrayOptions options;
  options.cutCompressed = true;
  options.limitBytes = kMaxChunkBytes;
  options.limitText = "U16_ARRAY chunk larger than 8000 units";
  return PlxAssembleArray(t, PlxArg::U16_ARRAY, 2, reinterpret_cast<uint8_t *>(dest), capacity,
                          options);
}
