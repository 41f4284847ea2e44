// Readers of scalar items and of arrays in chunks.  Each blocks until its
// packet is complete, checks its kinds, takes the value and consumes it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plx_compress.h"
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

// Closes the connection when an array fails after its first chunk was
// consumed: the chunks still to come would be taken for the next items.
struct ArrayGuard {
  PlxSession *s;
  bool midArray = false;
  ~ArrayGuard() {
    if (midArray) PlxCloseConnection(s);
  }
};

int64_t assemble(PlxSession *s, int argKind, size_t width, uint8_t *dest, int64_t capacity,
                 const char *zeroText) {
  uint8_t *p = nextArgPacket(s, argKind);
  if (p[1] == PlxArg::EMPTY_ARRAY) {
    consumeItem(s, p, PLX_EMPTY_ARRAY_SIZE, __LINE__);
    return 0;
  }
  if (capacity < 0) capacity = 0;
  const bool swap = s->swapMode != 0;
  ArrayGuard guard{s};
  PlxArrayHeader h = PlxGetArrayHeader(p);
  const int64_t total = h.total;
  int64_t position = 0;
  int64_t stored = 0;
  for (;;) {
    // A filler count that does not match the body's length would put the
    // body somewhere else than the sender did.
    if (h.pad != PlxPadOf(h.wireLen)) {
      plxInputDesync(s, PLX_ERR_PACKET_SIZE, "array packet pad does not match its wire length", p);
    }
    const size_t bytes = h.uncomprLen != 0 ? h.uncomprLen : h.wireLen;
    const int64_t size = static_cast<int64_t>(bytes / width);
    if (size == 0) plxInputDesync(s, PLX_ERR_PACKET_SIZE, zeroText, p);
    if (size > total - position) {
      plxInputDesync(s, PLX_ERR_PACKET_SIZE, "array chunks exceed the array's total", p);
    }
    const int64_t room = capacity - stored;
    if (room > 0) {
      const int64_t n = size < room ? size : room;
      uint8_t *out = dest + stored * static_cast<int64_t>(width);
      if (h.uncomprLen != 0) {
        // Decompressed straight into the caller's buffer, so it must fit whole.
        plxUncompress(s, p + h.bodyOffset, h.wireLen, bytes, out,
                      static_cast<uint64_t>(room) * width, __LINE__);
        if (width == 8 && swap) {
          for (int64_t i = 0; i < n; i++) {
            uint64_t v;
            memcpy(&v, out + 8 * i, 8);
            v = __builtin_bswap64(v);
            memcpy(out + 8 * i, &v, 8);
          }
        }
      } else if (width == 8) {
        for (int64_t i = 0; i < n; i++) {
          uint64_t v;
          PlxGetWord8Elements(&v, p + h.bodyOffset + 8 * i, 1, swap);
          memcpy(out + 8 * i, &v, 8);
        }
      } else {
        memcpy(out, p + h.bodyOffset, static_cast<size_t>(n));
      }
      stored += n;
    }
    position += size;
    traceRecvArray(s, p, static_cast<int32_t>(h.packetLen), static_cast<int32_t>(h.uncomprLen),
                   static_cast<int32_t>(h.total), __LINE__);
    if (!consumePacket(s, h.packetLen)) {
      plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", p);
    }
    if (position >= total) {
      guard.midArray = false;
      return stored;
    }
    guard.midArray = true;
    const int kind = PlxNextPacket(s);
    p = s->inputPtr;
    if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
    if (p[1] == PlxArg::EMPTY_ARRAY) {
      // Where a later chunk is expected an empty array is a chunk of size 0.
      plxInputDesync(s, PLX_ERR_PACKET_SIZE, zeroText, p);
    }
    if (p[1] != argKind) PlxArgKindError(s, p[1], argKind, p);
    h = PlxGetArrayHeader(p);
  }
}

}  // namespace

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
  return assemble(s, PlxArg::BYTE_ARRAY, 1, buffer, capacity,
                  "packet size zero in AssembleByteArray");
}

int64_t AssembleI64Array(PlxSession *s, uint64_t *buffer, int64_t capacity, int argKind) {
  return assemble(s, argKind, 8, reinterpret_cast<uint8_t *>(buffer), capacity,
                  "packet size zero in AssembleI64Array");
}
