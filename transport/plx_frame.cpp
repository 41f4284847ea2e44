// Packet examination: the one place that decides how long a received packet
// is.  Every length it answers is checked against what the packet can be, so
// that a corrupt stream is reported instead of desynchronising the reader.
#include "plx_frame.h"

#include <cstdio>

#include "err_num.h"
#include "plx_wire.h"

namespace {

PlxFrame notReady(int argKind, size_t length) {
  PlxFrame f{};
  f.kind = PLX_MSG_NOT_READY;
  f.argKind = argKind;
  f.length = length;
  return f;
}

PlxFrame complete(int kind, int argKind, size_t length) {
  PlxFrame f{};
  f.kind = kind;
  f.argKind = argKind;
  f.length = length;
  return f;
}

PlxFrame failed(int error, int argKind) {
  PlxFrame f{};
  f.kind = PLX_MSG_NOT_READY;
  f.argKind = argKind;
  f.error = error;
  return f;
}

}  // namespace

PlxFrame PlxExaminePacket(uint8_t *p, size_t avail) {
  if (avail == 0) return notReady(0, 0);
  const int kind = p[0];
  if (kind > PLX_MSG_MAX_VALID) {
    PlxFrame f = failed(TWK_ERR_PACKET_KIND, 0);
    snprintf(f.text, sizeof f.text, "unknown packet kind %d error %d", kind, TWK_ERR_PACKET_KIND);
    return f;
  }
  const size_t minSize = static_cast<size_t>(PlxPacketMinSize(kind));
  if (avail < minSize) return notReady(0, 0);

  if (kind == PLX_MSG_PAD_N) {
    // The length byte counts the whole packet.  Below 2 the reader would
    // consume nothing (or only the kind byte) and loop or lose its place; an
    // alignment packet is never longer than 7.
    const int n = p[1];
    if (n < 2 || n > 7) {
      PlxFrame f = failed(TWK_ERR_PACKET_KIND, 0);
      snprintf(f.text, sizeof f.text, "PAD_N packet length %d outside 2 to 7", n);
      return f;
    }
    if (avail < static_cast<size_t>(n)) return notReady(0, static_cast<size_t>(n));
    return complete(kind, 0, static_cast<size_t>(n));
  }
  if (kind != PLX_MSG_CONTINUE) return complete(kind, 0, minSize);

  const int argKind = p[1];
  if (argKind > PlxArg::MAX_ACCEPTED) {
    PlxFrame f = failed(TWK_ERR_ARG_KIND, argKind);
    snprintf(f.text, sizeof f.text, "for PLX_MSG_CONTINUE, unknown arg kind %d", argKind);
    return f;
  }
  size_t argMin = static_cast<size_t>(PlxArgMinSize(argKind));
  if (argMin < 2) argMin = 2;
  if (avail < argMin) return notReady(argKind, 0);
  if (argKind < PlxArg::I64_ARRAY) return complete(kind, argKind, argMin);

  if (argKind == PlxArg::OBJ_REPORTS) {
    PlxNormaliseTravBufHeader(p);
    return complete(kind, argKind, PlxGetTravBufHeader(p).packetLen);
  }
  PlxNormaliseArrayHeader(p);
  const size_t length = PlxGetArrayHeader(p).packetLen;
  if (avail < length) return notReady(argKind, length);
  return complete(kind, argKind, length);
}
