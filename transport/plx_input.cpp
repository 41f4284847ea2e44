// The input buffer: room for the next read, compaction, growth for a packet
// that must lie whole in it, and the examination of the packet at its front.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plx_frame.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// The input buffer never grows beyond this.
constexpr size_t kMaxInputBuffer = INT32_MAX;

size_t unprocessedOf(const PlxSession *s) {
  return static_cast<size_t>(s->inputLimit - s->inputPtr);
}

}  // namespace

size_t compactInput(PlxSession *s) {
  const size_t kept = unprocessedOf(s);
  memmove(s->inputBuf, s->inputPtr, kept);
  s->inputPtr = s->inputBuf;
  s->inputLimit = s->inputBuf + kept;
  traceConnection(s, PLX_TRACE_IN_BUF_MOVE_LEFT, static_cast<int32_t>(kept), __LINE__);
  s->lastInputAlignOfs = static_cast<uint64_t>(s->physicalBytesReceived);
  s->lastInputAlignNumUnprocessed = kept;
  return static_cast<size_t>(s->inBufSize) - kept;
}

size_t PlxInputSpace(PlxSession *s) {
  if (s->inputPtr == s->inputLimit) {
    s->inputPtr = s->inputLimit = s->inputBuf;
    return static_cast<size_t>(s->inBufSize);
  }
  const size_t free = static_cast<size_t>(s->inputBuf + s->inBufSize - s->inputLimit);
  if (free < static_cast<size_t>(s->inBufSize) / 2 && s->inputPtr > s->inputBuf) {
    return compactInput(s);
  }
  return free;
}

void PlxGrowInput(PlxSession *s, size_t missing) {
  const size_t kept = unprocessedOf(s);
  if (kept + missing <= static_cast<size_t>(s->inBufSize)) {
    if (s->inputLimit + missing > s->inputBuf + s->inBufSize) compactInput(s);
    return;
  }
  const size_t size = kept + missing + PLX_BUFFER_GROW_EXTRA;
  uint8_t *grown = static_cast<uint8_t *>(malloc(size));
  if (grown == nullptr) {
    PlxCloseConnection(s);
    PlxRaise(s, TWK_ERR_NO_MEMORY, "malloc failed for TWK transport input buffer", nullptr);
  }
  memcpy(grown, s->inputPtr, kept);
  free(s->inputBuf);
  s->inputBuf = s->inputPtr = grown;
  s->inputLimit = grown + kept;
  s->inBufSize = static_cast<int64_t>(size);
  s->lastInputGrowOfs = static_cast<uint64_t>(s->physicalBytesReceived);
}

bool PlxGrowInputWhenFull(PlxSession *s, uint64_t packetLength) {
  if (PlxInputSpace(s) > 0) return false;
  const size_t size = static_cast<size_t>(s->inBufSize);
  if (size >= kMaxInputBuffer) {
    plxInputDesync(s, PLX_ERR_PACKET_SIZE, "packet larger than the input buffer", s->inputPtr);
  }
  // Doubling: memory follows what has arrived, never what a header declares.
  size_t grown = size * 2 < kMaxInputBuffer ? size * 2 : kMaxInputBuffer;
  if (packetLength > size && packetLength + PLX_BUFFER_GROW_EXTRA < grown) {
    grown = static_cast<size_t>(packetLength) + PLX_BUFFER_GROW_EXTRA;
  }
  PlxGrowInput(s, grown - size);
  return true;
}

int framePacket(PlxSession *s) {
  PlxFrame f = PlxExaminePacket(s->inputPtr, unprocessedOf(s));
  // A kind the stream cannot hold means the input is out of step.
  if (f.error != 0) plxInputDesync(s, f.error, f.text, s->inputPtr);
  return f.kind;
}
