// Readers of scalar items and of arrays in chunks.  Each blocks until its
// packet is complete, checks its kinds, takes the value and consumes it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plx_exception.h"
#include "plx_item_reader.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// The next item, which must be exactly of argKind.
uint8_t *nextItem(PlxSession *s, int argKind) {
  const int kind = PlxNextPacket(s);
  uint8_t *p = s->inputPtr;
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != argKind) PlxArgKindError(s, p[1], argKind, p);
  return p;
}

void consumeItem(PlxSession *s, uint8_t *p, size_t size, int line) {
  traceRecv(s, p, static_cast<int32_t>(size), line);
  if (!consumePacket(s, size)) plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", p);
}

uint8_t readByteItem(PlxSession *s, int argKind) {
  uint8_t *p = nextItem(s, argKind);
  const uint8_t v = PlxGetByteItem(p);
  consumeItem(s, p, PLX_BYTE_ITEM_SIZE, __LINE__);
  return v;
}

uint32_t readInt32Item(PlxSession *s, int argKind) {
  uint8_t *p = nextItem(s, argKind);
  const uint32_t v = PlxGetInt32Item(p, s->swapMode != 0);
  consumeItem(s, p, PLX_INT32_ITEM_SIZE, __LINE__);
  return v;
}

uint64_t readInt64Item(PlxSession *s, int argKind) {
  uint8_t *p = nextItem(s, argKind);
  const uint64_t v = PlxGetInt64Item(p, s->swapMode != 0);
  consumeItem(s, p, PLX_INT64_ITEM_SIZE, __LINE__);
  return v;
}

size_t unprocessedOf(const PlxSession *s) {
  return static_cast<size_t>(s->inputLimit - s->inputPtr);
}

// Closes the connection when anything unwinds out of an array after its
// first chunk was accepted (a failed read, a wrong packet kind, an error
// packet between chunks).
struct ArrayGuard {
  PlxSession *s;
  bool armed = true;
  ~ArrayGuard() {
    if (armed && s->netConnection.socket != -1) PlxCloseConnection(s);
  }
};

// Takes one checked chunk whose header is at inputPtr and consumes it.  A
// plain body that is stored whole and has not all arrived goes straight
// from the connection into the caller's buffer; anything else is read into
// the input buffer first.
void takeChunk(PlxSession *s, PlxArrayAssembly &a, const PlxArrayHeader &h, int argKind) {
  uint8_t *p = s->inputPtr;
  traceRecvArray(s, p, static_cast<int32_t>(h.packetLen), static_cast<int32_t>(h.uncomprLen),
                 static_cast<int32_t>(h.total), __LINE__);
  uint8_t *at = nullptr;
  if (unprocessedOf(s) < h.packetLen && h.uncomprLen == 0 && a.plainTarget(h, &at) == h.wireLen) {
    // The filler of a plain chunk comes before its body (and the read that
    // brings it may bring the whole chunk).
    while (unprocessedOf(s) < h.bodyOffset) fillInput(s, PLX_READ_CHUNK);
    if (unprocessedOf(s) < h.packetLen) {
      p = s->inputPtr;
      const size_t have = unprocessedOf(s) - h.bodyOffset;
      memcpy(at, p + h.bodyOffset, have);
      s->inputPtr = s->inputLimit;
      PlxReadBodiesDirect(s, a, h, at, have, argKind);
      return;
    }
  }
  while (unprocessedOf(s) < h.packetLen) fillInput(s, PLX_READ_CHUNK);
  p = s->inputPtr;
  try {
    a.take(h, p + h.bodyOffset);
  } catch (const PlxException &e) {
    PlxArrayFailed(s, e, argKind, p);
  }
  if (!consumePacket(s, h.packetLen))
    plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", p);
}

}  // namespace

int64_t PlxAssembleArray(PlxSession *s, int argKind, size_t width, uint8_t *dest, int64_t capacity,
                         const PlxArrayOptions &options) {
  int kind = PlxNextChunk(s);
  uint8_t *p = s->inputPtr;
  // Another item where the array belongs leaves the input in step.
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != argKind && p[1] != PlxArg::EMPTY_ARRAY) PlxArgKindError(s, p[1], argKind, p);
  if (p[1] == PlxArg::EMPTY_ARRAY) {
    consumeItem(s, p, PLX_EMPTY_ARRAY_SIZE, __LINE__);
    return 0;
  }
  if (capacity < 0) capacity = 0;
  ArrayGuard guard{s};
  PlxArrayAssembly a(argKind, width, dest, static_cast<size_t>(capacity), s->swapMode != 0,
                     options.cutCompressed);
  if (options.limitText != nullptr) a.limitCompressedChunks(options.limitBytes, options.limitText);
  for (;;) {
    PlxArrayHeader h;
    try {
      h = a.check(p);
    } catch (const PlxException &e) {
      PlxArrayFailed(s, e, argKind, p);
    }
    takeChunk(s, a, h, argKind);
    if (a.done()) break;
    kind = PlxNextChunk(s);
    p = s->inputPtr;
    if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  }
  guard.armed = false;
  s->bytesSavedByDecompression += a.savedByDecompression();
  return static_cast<int64_t>(a.stored());
}

void PlxArrayFailed(PlxSession *s, const PlxException &e, int argKind, uint8_t *p) {
  if (e.number() == PLX_ERR_ARG_KIND) {
    PlxCloseConnection(s);
    PlxArgKindError(s, p[1], argKind, p);
  }
  plxInputDesync(s, e.number(), e.text(), p);
}

uint8_t PlxReadByte(PlxSession *s) {
  return readByteItem(s, PlxArg::BYTE);
}
uint8_t PlxReadBool(PlxSession *s) {
  return readByteItem(s, PlxArg::BOOL);
}
int32_t PlxReadInt(PlxSession *s) {
  return static_cast<int32_t>(readInt32Item(s, PlxArg::INT));
}
uint32_t PlxReadUInt(PlxSession *s) {
  return readInt32Item(s, PlxArg::UINT);
}
uint64_t PlxReadOop(PlxSession *s) {
  return readInt64Item(s, PlxArg::OOP);
}
int64_t PlxReadI64(PlxSession *s) {
  return static_cast<int64_t>(readInt64Item(s, PlxArg::I64));
}

int32_t PlxReadCanonInt(PlxSession *s) {
  uint8_t *p = nextItem(s, PlxArg::CanonINT);
  const int32_t v = PlxGetCanonInt(p);
  consumeItem(s, p, PLX_CANON_INT_SIZE, __LINE__);
  return v;
}

int64_t AssembleByteArray(PlxSession *s, uint8_t *buffer, int64_t capacity) {
  return PlxAssembleArray(s, PlxArg::BYTE_ARRAY, 1, buffer, capacity, {});
}

int64_t AssembleI64Array(PlxSession *s, uint64_t *buffer, int64_t capacity, int argKind) {
  return PlxAssembleArray(s, argKind, 8, reinterpret_cast<uint8_t *>(buffer), capacity, {});
}
