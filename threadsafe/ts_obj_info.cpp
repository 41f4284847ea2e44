// Object information replies (OBJ_INFO, 40 bytes, or 56 in the Vyl variant)
// examined in place: the header is brought into the client's byte order once
// and stays in the input until the caller consumes it.
#include <cstring>

#include "plx_wire.h"
#include "ts_transport.h"

namespace {

void reverse16(uint8_t *p) {
  uint16_t v;
  memcpy(&v, p, 2);
  v = __builtin_bswap16(v);
  memcpy(p, &v, 2);
}
void reverse32(uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  v = __builtin_bswap32(v);
  memcpy(p, &v, 4);
}
void reverse64(uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  memcpy(p, &v, 8);
}

uint8_t *peekInfo(TsTransport *t, bool vyl) {
  const int kind = PlxNextPacket(t);
  uint8_t *p = t->inputPtr;
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(t, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != PlxArg::OBJ_INFO) PlxArgKindError(t, p[1], PlxArg::OBJ_INFO, p);
  const size_t size = vyl ? PLX_VYL_OBJ_INFO_SIZE : PLX_OBJ_INFO_SIZE;
  // Nothing in the packet says it is the longer variant: framing answered it
  // complete at 40 bytes.
  while (static_cast<size_t>(t->inputLimit - t->inputPtr) < size) {
    PlxGrowInput(t, size - static_cast<size_t>(t->inputLimit - t->inputPtr));
    fillInput(t, size - static_cast<size_t>(t->inputLimit - t->inputPtr));
  }
  p = t->inputPtr;
  // Byte 2 becomes 1 once the fields are in the client's order, so a header
  // examined twice is reversed once.
  if (t->swapMode != 0 && p[2] != 1) {
    reverse16(p + 4);   // access
    reverse16(p + 6);   // flag bits
    reverse64(p + 8);   // object id
    reverse64(p + 16);  // class
    reverse64(p + 24);  // size
    reverse32(p + 32);  // named size
    reverse32(p + 36);
    if (vyl) {
      reverse64(p + 40);
      reverse64(p + 48);
    }
    p[2] = 1;
  }
  return p;
}

void consumeInfo(TsTransport *t, size_t size) {
  uint8_t *p = t->inputPtr;
  traceRecv(t, p, static_cast<int32_t>(size), __LINE__);
  if (!consumePacket(t, size)) plxInputDesync(t, PLX_ERR_PACKET_SIZE, "consumePacket failed", p);
}

}  // namespace

uint8_t *PlxPeekObjInfoHdr(TsTransport *t) {
  return peekInfo(t, false);
}

uint8_t *PlxPeekVylObjInfoHdr(TsTransport *t) {
  return peekInfo(t, true);
}

void PlxConsumeObjInfoHdr(TsTransport *t) {
  consumeInfo(t, PLX_OBJ_INFO_SIZE);
}

void PlxConsumeVylObjInfoHdr(TsTransport *t) {
  consumeInfo(t, PLX_VYL_OBJ_INFO_SIZE);
}
