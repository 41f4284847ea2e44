// The output buffer: room for the next packet, the send threshold that keeps a
// long command from piling up in memory, and alignment packets.
#include <cstdlib>
#include <cstring>

#include "err_num.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// Bytes left behind a partial write that are moved down rather than left in
// place: a small tail is cheaper to move than to keep the buffer fragmented.
constexpr size_t kSmallTail = 64;

size_t pendingOf(const PlxSession *s) {
  return static_cast<size_t>(s->outputPtr - s->outputStart);
}

}  // namespace

void flushThreshold(PlxSession *s, size_t n, PlxWriteFn write) {
  write(s, s->outputStart, n);
  const size_t remaining = pendingOf(s) - n;
  if (remaining == 0) {
    s->outputStart = s->outputPtr = s->outputBuf;
  } else if (remaining > kSmallTail) {
    s->outputStart += n;
  } else {
    memmove(s->outputStart, s->outputStart + n, remaining);
    s->outputPtr -= n;
  }
}

namespace {

// Room for n bytes; thresholdCut: whether more than 2 x sendThreshold bytes
// pending first send the oldest threshold-sized piece.
uint8_t *reserveRoom(PlxSession *s, size_t n, PlxWriteFn write, bool thresholdCut) {
  size_t room = static_cast<size_t>(s->outputBuf + s->outBufSize - s->outputPtr);
  if (s->directCount > 0) {
    // Queued bodies sit between pieces of the pending output: it is written
    // whole with them, never cut by the threshold or moved.
    if (room >= n) return s->outputPtr;
    PlxFlushDirect(s);
    room = static_cast<size_t>(s->outBufSize);
  }
  if (room >= n) {
    if (thresholdCut && pendingOf(s) > 2 * s->sendThreshold) {
      flushThreshold(s, s->sendThreshold, write);
    }
    return s->outputPtr;
  }
  if (pendingOf(s) > 0) write(s, s->outputStart, pendingOf(s));
  s->outputStart = s->outputPtr = s->outputBuf;
  if (n > static_cast<size_t>(s->outBufSize)) {
    const size_t size = PlxRound8(n) + PLX_BUFFER_GROW_EXTRA;
    uint8_t *grown = static_cast<uint8_t *>(malloc(size));
    if (grown == nullptr) {
      PlxCloseConnection(s);
      PlxRaise(s, TWK_ERR_NO_MEMORY, "malloc failed for TWK transport output buffer", nullptr);
    }
    free(s->outputBuf);
    s->outputBuf = s->outputStart = s->outputPtr = grown;
    s->outBufSize = static_cast<int64_t>(size);
    s->lastOutputGrowOfs = static_cast<uint64_t>(s->physicalBytesTransmitted);
  }
  return s->outputPtr;
}

uint8_t *reserveAlignedRoom(PlxSession *s, size_t n, unsigned alignment, PlxWriteFn write,
                            bool thresholdCut) {
  // Reserve first, align afterwards: the reservation may write pending bytes
  // and move outputPtr, and the alignment counts where the item really lands.
  uint8_t *p = reserveRoom(s, n + alignment - 1, write, thresholdCut);
  const size_t missing = PlxAlignMissing(static_cast<uint64_t>(p - s->outputBuf), alignment);
  if (missing > 0) {
    PlxPutAlignPad(p, missing);
    s->outputPtr += missing;
    traceSend(s, p, static_cast<int32_t>(missing), __LINE__);
  }
  return s->outputPtr;
}

}  // namespace

uint8_t *reserveOutput(PlxSession *s, size_t n, PlxWriteFn write) {
  return reserveRoom(s, n, write, true);
}

uint8_t *reserveAligned(PlxSession *s, size_t n, unsigned alignment, PlxWriteFn write) {
  return reserveAlignedRoom(s, n, alignment, write, true);
}

uint8_t *reserveGathered(PlxSession *s, size_t n, unsigned alignment, PlxWriteFn write) {
  return reserveAlignedRoom(s, n, alignment, write, false);
}

size_t putArrayHeader(uint8_t *packet, const PlxSession *s, int argKind, uint32_t wireLen,
                      int64_t total, uint32_t uncomprLen) {
  return PlxPutArrayHeader(packet, s->swapMode != 0, argKind, wireLen, total, uncomprLen);
}

size_t putTravBufHeader(uint8_t *packet, const PlxSession *s, uint32_t wireSize,
                        uint32_t uncomprSize, int status) {
  return PlxPutTravBufHeader(packet, s->swapMode != 0, wireSize, uncomprSize, status);
}
