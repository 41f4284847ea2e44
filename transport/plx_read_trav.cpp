// Reading a traversal buffer (OBJ_REPORTS) into the caller's TwkTravBufType.
//
// A compressed body is decompressed straight into the caller's buffer, so its
// packet must lie whole in the input buffer (which grows for it).  A plain
// body that is not buffered whole is read partly from the input buffer and
// the rest straight from the connection into the caller's buffer.  Every size
// the peer sends is checked against what the caller's buffer and the layout
// allow before it is used.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plx_compress.h"
#include "plx_swizzle.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

size_t unprocessedOf(const PlxSession *s) {
  return static_cast<size_t>(s->inputLimit - s->inputPtr);
}

void consumeTravBuf(PlxSession *s, const PlxTravBufHeader &h) {
  traceRecvArray(s, s->inputPtr, static_cast<int32_t>(h.packetLen),
                 static_cast<int32_t>(h.wireSize), static_cast<int32_t>(h.uncomprSize), __LINE__);
  if (!consumePacket(s, h.packetLen)) {
    plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", s->inputPtr);
  }
}

}  // namespace

uint32_t PlxReadTravBuf(PlxSession *s, TwkTravBufType *dest) {
  dest->usedBytes = 0;
  const int kind = PlxNextPacket(s);
  uint8_t *p = s->inputPtr;
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != PlxArg::OBJ_REPORTS) PlxArgKindError(s, p[1], PlxArg::OBJ_REPORTS, p);
  const PlxTravBufHeader h = PlxGetTravBufHeader(p);
  if (h.pad != PlxPadOf(h.wireSize)) {
    plxInputDesync(s, PLX_ERR_PACKET_SIZE, "traversal buffer pad does not match its wire size", p);
  }
  char text[160];
  const bool swizzle = s->swizzleTravBufs != 0;
  // The body is declared as 8 bytes but holds allocatedBytes: it is reached
  // through a pointer, never indexed as the declared array.
  uint8_t *const body = dest->body;

  if (h.uncomprSize != 0) {
    if (h.uncomprSize > dest->allocatedBytes) {
      snprintf(text, sizeof text, "PlxReadTravBuf uncomprSize %u > dest->allocatedBytes %u",
               h.uncomprSize, dest->allocatedBytes);
      plxError(s, PLX_ERR_TRAV_BUF_SIZE, text, nullptr);
    }
    // No LZ4 block of U bytes is longer than the bound of U: a larger wire
    // size is not trusted with an input buffer of that size.
    if (h.wireSize > UtlCompressBound(h.uncomprSize)) {
      snprintf(text, sizeof text, "PlxReadTravBuf wireSize %u too large for uncomprSize %u",
               h.wireSize, h.uncomprSize);
      plxInputDesync(s, PLX_ERR_DECOMPRESS, text, p);
    }
    if (unprocessedOf(s) < h.packetLen) {
      PlxGrowInput(s, h.packetLen - unprocessedOf(s));
      while (unprocessedOf(s) < h.packetLen) fillInput(s, h.packetLen - unprocessedOf(s));
      p = s->inputPtr;
    }
    plxUncompress(s, p + PLX_TRAV_BUF_HEADER_SIZE, h.wireSize, h.uncomprSize, body,
                  dest->allocatedBytes, __LINE__);
    dest->usedBytes = h.uncomprSize;
    consumeTravBuf(s, h);
    if (swizzle) swizzleTravBuf(s, body, body + h.uncomprSize, nullptr, 0);
    return h.status;
  }

  if (h.wireSize > dest->allocatedBytes) {
    snprintf(text, sizeof text, "PlxReadTravBuf bodySize %u > dest->allocatedBytes %u", h.wireSize,
             dest->allocatedBytes);
    plxError(s, PLX_ERR_TRAV_BUF_SIZE, text, nullptr);
  }
  const size_t have = unprocessedOf(s);
  if (have >= h.packetLen) {
    memcpy(body, p + PLX_TRAV_BUF_HEADER_SIZE, h.wireSize);
    consumeTravBuf(s, h);
  } else {
    // The buffered part of the body, then the rest straight from the
    // connection: exactly the body into the caller's buffer, the filler
    // (whatever the peer put there) into a scratch of its own.
    const size_t bodyHave =
        have - PLX_TRAV_BUF_HEADER_SIZE < h.wireSize ? have - PLX_TRAV_BUF_HEADER_SIZE : h.wireSize;
    const size_t fillHave = have - PLX_TRAV_BUF_HEADER_SIZE - bodyHave;
    memcpy(body, p + PLX_TRAV_BUF_HEADER_SIZE, bodyHave);
    traceRecvArray(s, p, static_cast<int32_t>(h.packetLen), static_cast<int32_t>(h.wireSize), 0,
                   __LINE__);
    s->inputPtr = s->inputLimit;
    readDirect(s, body + bodyHave, h.wireSize - bodyHave);
    uint8_t filler[8];
    readDirect(s, filler, h.pad - fillHave);
  }
  dest->usedBytes = h.wireSize;
  if (swizzle) swizzleTravBuf(s, body, body + h.wireSize, nullptr, 0);
  return h.status;
}
