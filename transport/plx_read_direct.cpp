// Receiving plain array bodies straight into the caller's buffer.
//
// A sender cuts an array into chunks of the largest size (16,000 bytes,
// 8,000 2-byte or 2,000 8-byte elements) and a last one of what is left, each a 16-byte header (and
// for bytes its filler) before its body.  So once one chunk's header is
// known, where the following headers and bodies lie in the stream can be
// foreseen: one scattered read puts each foreseen body where it belongs in
// the caller's buffer and each foreseen header into a slot of its own, and
// large arrays arrive in a few reads instead of one per 16 KB.
//
// Nothing is trusted for being foreseen: each header that arrives is
// examined and checked by the array's assembly as any other, and the first
// one that differs from the forecast (a signal byte, another size, a
// compressed chunk, the end of the read) ends the forecast: it and every byte
// read behind it go to the input buffer, in stream order, for the ordinary
// reader.  Bodies land only inside the part of the caller's buffer that the
// array fills, so a forecast that fails leaves nothing there that the real
// chunks do not overwrite.
#include <limits.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "plx_conn_io.h"
#include "plx_exception.h"
#include "plx_item_reader.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// Chunks foreseen per read, and the bytes a read may bring.  A read asks
// for as much as a sender that is ahead may have queued (a loopback socket
// holds several MB): 511 chunks, about 8 MB, fill the 1,024 pieces that one
// scattered read takes (a header and a body each, the rest of the current
// body, the input buffer).  With 64 chunks (1 MB) a 100 MB array took a
// fifth more reads than a plain read of the same bytes.
constexpr size_t kMaxAhead = 511;
constexpr size_t kReadBudget = size_t{8} << 20;

struct Slot {
  uint8_t bytes[PLX_ARRAY_HEADER_SIZE + 8];
};

size_t elementsOf(const PlxArrayHeader &h, size_t width) {
  return h.wireLen / width;
}

// Whether the header (and filler) in a slot is the chunk foreseen.
bool asForeseen(uint8_t *p, int argKind, size_t bodyBytes) {
  if (p[0] != PLX_MSG_CONTINUE || p[1] != argKind) return false;
  PlxNormaliseArrayHeader(p);
  const PlxArrayHeader h = PlxGetArrayHeader(p);
  return h.uncomprLen == 0 && h.wireLen == bodyBytes && h.pad == PlxPadOf(bodyBytes);
}

// Puts the bytes read from piece `first` on (got of them in all) into the
// input buffer, which is empty but for the last piece's bytes, in stream
// order; the buffer grows for them when they are more than it holds.
void returnToInput(PlxSession *s, const struct iovec *pieces, size_t count, size_t first,
                   size_t got) {
  std::vector<uint8_t> stray;
  stray.reserve(got);
  for (size_t i = first; i < count && got > 0; i++) {
    const size_t n = std::min(got, pieces[i].iov_len);
    const auto *b = static_cast<const uint8_t *>(pieces[i].iov_base);
    stray.insert(stray.end(), b, b + n);
    got -= n;
  }
  s->inputPtr = s->inputLimit = s->inputBuf;
  if (stray.size() > static_cast<size_t>(s->inBufSize)) PlxGrowInput(s, stray.size());
  memcpy(s->inputBuf, stray.data(), stray.size());
  s->inputLimit = s->inputBuf + stray.size();
}

}  // namespace

void PlxReadBodiesDirect(PlxSession *s, PlxArrayAssembly &a, PlxArrayHeader cur, uint8_t *at,
                         size_t have, int argKind) {
  const size_t width = a.width();
  const size_t maxChunk = width == 1   ? PLX_MAX_BYTE_CHUNK
                          : width == 2 ? PLX_MAX_U16_CHUNK
                                       : PLX_MAX_WORD8_CHUNK;
  Slot slots[kMaxAhead];
  struct iovec pieces[2 * kMaxAhead + 2];
  static_assert(2 * kMaxAhead + 2 <= IOV_MAX, "one scattered read takes every piece");
  for (;;) {
    // The forecast: the rest of this body, then whole chunks while they fit
    // in the caller's buffer and the read's budget, then the input buffer.
    // A read brings at most 8 MB (or what the input buffer holds, when that
    // is more); what a failed forecast hands back is bytes that came.
    const size_t spill = std::min(static_cast<size_t>(s->inBufSize) / 2, PLX_READ_CHUNK);
    size_t budget = std::max(static_cast<size_t>(s->inBufSize) - spill, kReadBudget);
    size_t count = 0;
    pieces[count++] = {at + have, cur.wireLen - have};
    int64_t left = a.remaining() - static_cast<int64_t>(elementsOf(cur, width));
    size_t storedAfter = a.stored() + elementsOf(cur, width);
    uint8_t *next = at + cur.wireLen;
    size_t planned = 0;
    size_t planBytes[kMaxAhead];
    while (planned < kMaxAhead && left > 0) {
      const size_t elements = std::min(maxChunk, static_cast<size_t>(left));
      const size_t bytes = elements * width;
      const size_t slotLen = PLX_ARRAY_HEADER_SIZE + PlxPadOf(bytes);
      if (storedAfter + elements > a.capacity() || slotLen + bytes > budget) break;
      pieces[count++] = {slots[planned].bytes, slotLen};
      pieces[count++] = {next, bytes};
      planBytes[planned++] = bytes;
      next += bytes;
      storedAfter += elements;
      left -= static_cast<int64_t>(elements);
      budget -= slotLen + bytes;
    }
    s->inputPtr = s->inputLimit = s->inputBuf;
    pieces[count++] = {s->inputBuf, spill};

    HostErrorClear(&s->socketError);
    const int64_t got = PlxConnReadV(s, pieces, count, &s->socketError);
    traceConnection(s, PLX_TRACE_READ, static_cast<int32_t>(got), __LINE__);
    if (got <= 0) {
      handleSocketErrors(s, got);
      continue;
    }
    s->physicalBytesReceived += got;
    s->wouldBlockCount = 0;

    size_t g = static_cast<size_t>(got);
    if (g < pieces[0].iov_len) {
      have += g;
      continue;
    }
    g -= pieces[0].iov_len;
    a.tookInPlace(cur);
    bool partial = false;
    size_t pi = 1;
    for (size_t j = 0; j < planned && g > 0; j++, pi += 2) {
      uint8_t *hp = slots[j].bytes;
      if (g < pieces[pi].iov_len || !asForeseen(hp, argKind, planBytes[j])) {
        returnToInput(s, pieces, count, pi, g);
        return;
      }
      PlxArrayHeader h;
      try {
        h = a.check(hp);
      } catch (const PlxException &e) {
        // Raised with the chunk where the trace looks for it: in the input.
        returnToInput(s, pieces, count, pi, g);
        PlxArrayFailed(s, e, argKind, s->inputPtr);
      }
      // g bytes of the read lie from this header on.
      traceRecvArrayAt(s, hp, static_cast<int32_t>(h.packetLen), 0, static_cast<int32_t>(h.total),
                       s->physicalBytesReceived - static_cast<int64_t>(g), __LINE__);
      g -= pieces[pi].iov_len;
      if (g < h.wireLen) {
        cur = h;
        at = static_cast<uint8_t *>(pieces[pi + 1].iov_base);
        have = g;
        partial = true;
        break;
      }
      g -= h.wireLen;
      a.tookInPlace(h);
    }
    if (partial) continue;
    // Every foreseen chunk came whole; what is left of the read lies in the
    // input buffer (nothing when the read ended before the last piece).
    s->inputLimit = s->inputBuf + g;
    return;
  }
}
