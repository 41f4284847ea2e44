// Reading object information (OBJ_INFO, 40 bytes, or 56 in the Vyl variant)
// and the value that follows it.
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// Reads the OBJ_INFO item into info, consumes it, then reads the value item chosen by the low two
// flag bits into buffer.
int64_t readInfo(PlxSession *s, PlxObjInfoOut *info, uint8_t *buffer, int64_t capacity, bool vyl) {
  const int kind = PlxNextPacket(s);
  uint8_t *p = s->inputPtr;
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != PlxArg::OBJ_INFO) PlxArgKindError(s, p[1], PlxArg::OBJ_INFO, p);
  // PlxNextPacket framed only 40 bytes, so the Vyl variant's further bytes may still be unread;
  // the loop waits for them.
  const size_t size = vyl ? PLX_VYL_OBJ_INFO_SIZE : PLX_OBJ_INFO_SIZE;
  // Nothing in the packet says it is the longer variant: the examination
  // answered it complete at 40 bytes.
  while (static_cast<size_t>(s->inputLimit - s->inputPtr) < size) {
    // Grows by the missing count first so that fillInput has room for it.
    PlxGrowInput(s, size - static_cast<size_t>(s->inputLimit - s->inputPtr));
    fillInput(s, size - static_cast<size_t>(s->inputLimit - s->inputPtr));
  }
  p = s->inputPtr;
  const PlxObjInfo o = PlxGetObjInfo(p, s->swapMode != 0, vyl);
  info->objId = o.objId;
  info->objClass = o.objClass;
  info->objSize = o.objSize;
  info->namedSize = o.namedSize;
  info->access = o.access;
  info->flagBits = o.flagBits;
  if (vyl) {
    info->vylBits = o.vylBits;
    info->vylExtra = o.vylExtra;
  }
  traceRecv(s, p, static_cast<int32_t>(size), __LINE__);
  if (!consumePacket(s, size)) plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", p);

  // With no buffer or no room no value item is read, and 0 is returned.
  if (buffer == nullptr || capacity <= 0) return 0;
  switch (o.flagBits & 3) {
    case 1:
      return AssembleByteArray(s, buffer, capacity);
    case 3:
      return 0;
    default: {
      // Capacity 100 gives 12 oop slots; the Vyl variant returns bytes (12 oops give 96), the
      // other the oop count.
      const int64_t oops = AssembleI64Array(s, reinterpret_cast<uint64_t *>(buffer), capacity / 8,
                                            PlxArg::OOP_ARRAY);
      return vyl ? oops * 8 : oops;
    }
  }
}

}  // namespace

int64_t PlxReadObjInfo(PlxSession *s, PlxObjInfoOut *info, uint8_t *buffer, int64_t capacity) {
  return readInfo(s, info, buffer, capacity, false);
}

int64_t PlxReadVylObjInfo(PlxSession *s, PlxObjInfoOut *info, uint8_t *buffer, int64_t capacity) {
  // The Vyl reader also keeps the returned byte count in info.
  const int64_t bytes = readInfo(s, info, buffer, capacity, true);
  info->valueBytes = bytes;
  return bytes;
}
