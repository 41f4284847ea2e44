// Writers of arrays and traversal buffers: chunking, compression, and the
// direct path that writes large bodies straight from the caller's memory
// instead of copying them into the output buffer.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "plx_compress.h"
#include "plx_swizzle.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// Bodies above this many bytes are compressed when compression is on.
constexpr uint32_t kCompressAbove = 200;
// Plain byte chunks above this many bytes, and 8-byte chunks of at least
// kWord8DirectFrom bytes, go out from the caller's memory.
constexpr uint32_t kByteDirectAbove = 2000;
constexpr uint32_t kWord8DirectFrom = 256;
constexpr uint32_t kTravDirectAbove = 2000;

void traceChunk(PlxSession *s, const uint8_t *p, size_t size, uint32_t uncompr, int64_t total,
                int line) {
  traceSendArray(s, p, static_cast<int32_t>(size), 0, static_cast<int32_t>(uncompr),
                 static_cast<int32_t>(total), line);
}

// The record of a packet whose body goes out from the caller's memory counts
// the body in its size, though the body is not pending yet.
void traceDirectChunk(PlxSession *s, const uint8_t *p, size_t size, size_t notPending,
                      uint32_t uncompr, int64_t total, int line) {
  traceSendArray(s, p, static_cast<int32_t>(size), static_cast<int32_t>(notPending),
                 static_cast<int32_t>(uncompr), static_cast<int32_t>(total), line);
}

// A compressed chunk of n plain bytes: the body at offset 16, the filler
// behind it.
void sendCompressedChunk(PlxSession *s, int argKind, const uint8_t *plain, uint32_t n,
                         int64_t total) {
  const uint64_t bound = UtlCompressBound(n);
  // Gathered: an 8 KB threshold would otherwise send nearly every chunk in a
  // write of its own (the caller's PlxFlushCompressed sends them together).
  uint8_t *p = reserveGathered(s, PLX_ARRAY_HEADER_SIZE + PlxRound8(bound), 8, writeAll);
  const uint64_t wire = plxCompress(s, p + PLX_ARRAY_HEADER_SIZE, bound, plain, n);
  const size_t len = putArrayHeader(p, s, argKind, static_cast<uint32_t>(wire), total, n);
  memset(p + PLX_ARRAY_HEADER_SIZE + wire, 0, PlxPadOf(wire));
  s->outputPtr += len;
  traceChunk(s, p, len, n, total, __LINE__);
}

// The header (and for bytes its filler) goes out with everything pending;
// the body follows from the caller's memory.
void sendDirectChunk(PlxSession *s, int argKind, const uint8_t *body, uint32_t n, int64_t total) {
  const uint32_t pad = argKind == PlxArg::BYTE_ARRAY ? PlxPadOf(n) : 0;
  uint8_t *p = reserveAligned(s, PLX_ARRAY_HEADER_SIZE + pad, 8, writeAll);
  putArrayHeader(p, s, argKind, n, total, 0);
  memset(p + PLX_ARRAY_HEADER_SIZE, 0, pad);
  s->outputPtr += PLX_ARRAY_HEADER_SIZE + pad;
  traceDirectChunk(s, p, PLX_ARRAY_HEADER_SIZE + n + pad, n, 0, total, __LINE__);
  PlxQueueDirect(s, body, n);
}

void sendByteChunk(PlxSession *s, const uint8_t *bytes, int64_t m, int64_t total) {
  if (m > PLX_MAX_BYTE_CHUNK) arraySizeError(s, m, PLX_MAX_BYTE_CHUNK);
  const uint32_t n = static_cast<uint32_t>(m);
  if (n > kCompressAbove && s->fullCompressionEnabled) {
    sendCompressedChunk(s, PlxArg::BYTE_ARRAY, bytes, n, total);
  } else if (n > kByteDirectAbove) {
    sendDirectChunk(s, PlxArg::BYTE_ARRAY, bytes, n, total);
  } else {
    uint8_t *p = reserveAligned(s, PLX_ARRAY_HEADER_SIZE + PlxRound8(n), 8, writeAll);
    const size_t len = PlxPutByteChunk(p, s->swapMode != 0, bytes, n, total);
    s->outputPtr += len;
    traceChunk(s, p, len, 0, total, __LINE__);
  }
}

void sendWord8Chunk(PlxSession *s, const uint64_t *values, int64_t c, int argKind, int64_t total) {
  if (c > PLX_MAX_WORD8_CHUNK) arraySizeError(s, c, PLX_MAX_WORD8_CHUNK);
  const uint32_t count = static_cast<uint32_t>(c);
  const uint32_t bytes = 8 * count;
  const bool swap = s->swapMode != 0;
  if (bytes > kCompressAbove && s->fullCompressionEnabled) {
    uint64_t reversed[PLX_MAX_WORD8_CHUNK];
    const uint64_t *plain = values;
    if (swap) {
      for (uint32_t i = 0; i < count; i++) reversed[i] = __builtin_bswap64(values[i]);
      plain = reversed;
    }
    sendCompressedChunk(s, argKind, reinterpret_cast<const uint8_t *>(plain), bytes, total);
  } else if (bytes >= kWord8DirectFrom && !swap) {
    // The client's order is the wire's: the elements go out as they lie.
    sendDirectChunk(s, argKind, reinterpret_cast<const uint8_t *>(values), bytes, total);
  } else {
    uint8_t *p = reserveAligned(s, PLX_ARRAY_HEADER_SIZE + bytes, 8, writeAll);
    const size_t len = PlxPutWord8Chunk(p, swap, argKind, values, count, total);
    s->outputPtr += len;
    traceChunk(s, p, len, 0, total, __LINE__);
  }
}

}  // namespace

void PlxSendByteArray(PlxSession *s, const uint8_t *bytes, int64_t n) {
  if (n == 0) return PlxSendEmptyArray(s);
  if (n < 0) arraySizeError(s, n, INT32_MAX);
  for (int64_t done = 0; done < n; done += PLX_MAX_BYTE_CHUNK) {
    const int64_t m = n - done < PLX_MAX_BYTE_CHUNK ? n - done : PLX_MAX_BYTE_CHUNK;
    sendByteChunk(s, bytes + done, m, done == 0 ? n : PLX_LATER_CHUNK_TOTAL);
  }
  PlxFlushCompressed(s);
}

void sendWord8Array(PlxSession *s, const uint64_t *values, int64_t n, int argKind) {
  if (n == 0) return PlxSendEmptyArray(s);
  if (n < 0) arraySizeError(s, n, INT32_MAX);
  for (int64_t done = 0; done < n; done += PLX_MAX_WORD8_CHUNK) {
    const int64_t c = n - done < PLX_MAX_WORD8_CHUNK ? n - done : PLX_MAX_WORD8_CHUNK;
    sendWord8Chunk(s, values + done, c, argKind, done == 0 ? n : PLX_LATER_CHUNK_TOTAL);
  }
  PlxFlushCompressed(s);
}

void PlxSendI64Array(PlxSession *s, const int64_t *values, int64_t count) {
  sendWord8Array(s, reinterpret_cast<const uint64_t *>(values), count, PlxArg::I64_ARRAY);
}

void PlxSendOopArray(PlxSession *s, const uint64_t *values, int64_t count) {
  sendWord8Array(s, values, count, PlxArg::OOP_ARRAY);
}

void PlxSendIntArray(PlxSession *s, const int32_t *ints, int64_t count, int64_t total) {
  // Taken as unsigned further down, a negative count would be a huge chunk.
  if (count < 0) arraySizeError(s, count, INT32_MAX);
  if (count > PLX_MAX_WORD8_CHUNK) {
    char text[96];
    snprintf(text, sizeof text, "PlxSendIntArray size %" PRId64 " > IPC_MAX_ARG_WORD8_LENGTH",
             count);
    plxError(s, PLX_ERR_PACKET_SIZE, text, nullptr);
  }
  uint64_t widened[PLX_MAX_WORD8_CHUNK];
  for (int64_t i = 0; i < count; i++) widened[i] = static_cast<uint64_t>(int64_t{ints[i]});
  sendWord8Chunk(s, widened, count, PlxArg::INT_ARRAY, total);
  // The widened elements live in this frame.
  if (s->directCount > 0) PlxFlushDirect(s);
}

void PlxSendIntArrayChunked(PlxSession *s, const int32_t *ints, int64_t count) {
  if (count == 0) return PlxSendEmptyArray(s);
  if (count < 0) arraySizeError(s, count, INT32_MAX);
  for (int64_t done = 0; done < count; done += PLX_MAX_WORD8_CHUNK) {
    const int64_t c = count - done < PLX_MAX_WORD8_CHUNK ? count - done : PLX_MAX_WORD8_CHUNK;
    PlxSendIntArray(s, ints + done, c, done == 0 ? count : PLX_LATER_CHUNK_TOTAL);
  }
}

void PlxSendTravBuf(PlxSession *s, uint32_t length, uint8_t *reports, int compress, int mayModify,
                    int forceSwizzle, int status) {
  const bool swizzle = s->swizzleTravBufs != 0 || forceSwizzle != 0;
  const uint32_t pad = PlxPadOf(length);
  if (length > kCompressAbove && (compress != 0 || s->fullCompressionEnabled)) {
    const uint8_t *plain = reports;
    if (swizzle) {
      if (mayModify) {
        swizzleTravBufOut(s, reports, reports + length, nullptr, 0);
      } else {
        if (s->scratchSize < static_cast<int64_t>(length)) {
          const size_t size = size_t{length} + PLX_BUFFER_GROW_EXTRA;
          uint8_t *grown =
              static_cast<uint8_t *>(plxMalloc(s, size, "TWK transport decompression buffer"));
          free(s->scratchBuf);
          s->scratchBuf = grown;
          s->scratchSize = static_cast<int64_t>(size);
        }
        swizzleTravBufOut(s, reports, reports + length, s->scratchBuf,
                          static_cast<size_t>(s->scratchSize));
        plain = s->scratchBuf;
      }
    }
    const uint64_t bound = UtlCompressBound(length);
    if (bound == 0) plxError(s, PLX_ERR_COMPRESS, "input size exceeds INT_MAX", nullptr);
    uint8_t *p = reserveAligned(s, PLX_TRAV_BUF_HEADER_SIZE + PlxRound8(bound), 8, writeAll);
    const uint64_t wire = plxCompress(s, p + PLX_TRAV_BUF_HEADER_SIZE, bound, plain, length);
    if (s->netConnection.traceLevel > 2 && s->netConnection.traceFile != nullptr) {
      fprintf(s->netConnection.traceFile, "plxCompress2 size %u wireSize %" PRIu64 "\n", length,
              wire);
    }
    const size_t len = putTravBufHeader(p, s, static_cast<uint32_t>(wire), length, status);
    memset(p + PLX_TRAV_BUF_HEADER_SIZE + wire, 0, PlxPadOf(wire));
    s->outputPtr += len;
    traceChunk(s, p, len, static_cast<uint32_t>(wire), length, __LINE__);
  } else if (length > kTravDirectAbove && (!swizzle || mayModify)) {
    // Reversed before the header goes out, so that a body that does not hold
    // whole reports fails with nothing of the packet sent.
    if (swizzle) swizzleTravBufOut(s, reports, reports + length, nullptr, 0);
    uint8_t *p = reserveAligned(s, PLX_TRAV_BUF_HEADER_SIZE, 8, writeAll);
    putTravBufHeader(p, s, length, 0, status);
    s->outputPtr += PLX_TRAV_BUF_HEADER_SIZE;
    traceDirectChunk(s, p, PLX_TRAV_BUF_HEADER_SIZE + length + pad, length + pad, length, 0,
                     __LINE__);
    PlxQueueDirect(s, reports, length);
    uint8_t *f = reserveOutput(s, pad, writeAll);
    memset(f, 0, pad);
    s->outputPtr += pad;
    PlxFlushDirect(s);
  } else {
    uint8_t *p = reserveAligned(s, PLX_TRAV_BUF_HEADER_SIZE + PlxRound8(length), 8, writeAll);
    uint8_t *body = p + PLX_TRAV_BUF_HEADER_SIZE;
    // Checked before the header is written: a body that does not hold whole
    // reports fails with nothing of it in the output.
    if (swizzle) {
      swizzleTravBufOut(s, reports, reports + length, body, length);
    } else if (length > 0) {
      memcpy(body, reports, length);
    }
    const size_t len = putTravBufHeader(p, s, length, 0, status);
    memset(body + length, 0, pad);
    s->outputPtr += len;
    traceChunk(s, p, len, length, 0, __LINE__);
  }
}

int64_t PlxStoreTravDoSourceSize(const TwkStoreTravDoArgsSType *args) {
  return args->text != nullptr ? args->sourceSize : 0;
}

int64_t PlxStoreTravDoNumArgs(const TwkStoreTravDoArgsSType *args) {
  return args->args != nullptr ? args->numArgs : 0;
}

void PlxSendStoreTravDoArgs(PlxSession *s, TwkStoreTravDoArgsSType *args,
                            TwkClampedTravArgsSType *trav) {
  const auto text = reinterpret_cast<const uint8_t *>(args->text);
  const int64_t textSize = args->text != nullptr ? static_cast<int64_t>(strlen(args->text)) : 0;
  const int64_t sourceSize = PlxStoreTravDoSourceSize(args);
  const int64_t numArgs = PlxStoreTravDoNumArgs(args);
  PlxSendInt32(s, static_cast<uint32_t>(args->storeTravFlags), PlxArg::INT);
  PlxSendInt32(s, static_cast<uint32_t>(args->doFlags), PlxArg::INT);
  if (trav == nullptr) {
    PlxSendByte(s, PlxArg::BOOL, args->kind != 0 ? 1 : 0);
    if (args->kind != 0) {
      PlxSendInt64(s, args->receiver, PlxArg::OOP);
      PlxSendByteArray(s, text, textSize);
      PlxSendOopArray(s, args->args, numArgs);
    } else {
      PlxSendInt64(s, args->classOrContext, PlxArg::OOP);
      PlxSendInt64(s, static_cast<uint64_t>(sourceSize), PlxArg::I64);
      PlxSendByteArray(s, text, sourceSize);
      PlxSendInt64(s, args->receiver, PlxArg::OOP);
      PlxSendInt64(s, args->symbolList, PlxArg::OOP);
    }
    PlxSendInt32(s, args->environment, PlxArg::UINT);
    PlxSendInt32(s, static_cast<uint32_t>(args->alteredCapacity), PlxArg::INT);
  } else {
    PlxSendInt32(s, static_cast<uint32_t>(args->kind), PlxArg::INT);
    switch (args->kind) {
      case TWK_STDO_PERFORM:
        PlxSendInt64(s, args->receiver, PlxArg::OOP);
        PlxSendByteArray(s, text, textSize);
        PlxSendOopArray(s, args->args, numArgs);
        PlxSendInt32(s, args->environment, PlxArg::UINT);
        break;
      case TWK_STDO_ONE_OBJECT:
        PlxSendInt64(s, args->receiver, PlxArg::OOP);
        break;
      case TWK_STDO_TWO_OBJECTS:
        PlxSendInt64(s, args->receiver, PlxArg::OOP);
        PlxSendInt64(s, args->classOrContext, PlxArg::OOP);
        break;
      default:
        PlxSendInt64(s, args->classOrContext, PlxArg::OOP);
        PlxSendInt64(s, static_cast<uint64_t>(sourceSize), PlxArg::I64);
        PlxSendByteArray(s, text, sourceSize);
        PlxSendInt64(s, args->receiver, PlxArg::OOP);
        PlxSendInt64(s, args->symbolList, PlxArg::OOP);
        PlxSendInt32(s, args->environment, PlxArg::UINT);
        if (args->kind == TWK_STDO_EXECUTE_WITH_ARGS) {
          PlxSendOopArray(s, args->args, numArgs);
        }
        break;
    }
    PlxSendInt32(s, static_cast<uint32_t>(args->alteredCapacity), PlxArg::INT);
    PlxSendInt32(s, trav->travBuff != nullptr ? trav->travBuff->allocatedBytes : 0, PlxArg::UINT);
    PlxSendInt64(s, trav->clampSpec, PlxArg::OOP);
    PlxSendInt32(s, static_cast<uint32_t>(trav->level), PlxArg::INT);
    PlxSendInt32(s, static_cast<uint32_t>(trav->retrievalFlags), PlxArg::INT);
  }
  TwkTravBufType *store = args->storeBuffer;
  const int compress = trav != nullptr && (trav->retrievalFlags & 0x4) != 0;
  PlxSendTravBuf(s, store != nullptr ? store->usedBytes : 0,
                 store != nullptr ? store->body : nullptr, compress,
                 (args->storeTravFlags & 0x10) != 0, 0, 0);
}
