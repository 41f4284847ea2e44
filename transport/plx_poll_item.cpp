// Polling for whole reply items, arrays in chunks included.
//
// PlxPollForPacket already waits for a traversal buffer's whole body; an
// array may come in many chunks with filler and signal bytes between them,
// and a stage may be several items.  Here the buffered bytes are walked
// (examined, never consumed) until the packet that completes the last item
// has arrived.
#include <climits>

#include "plx_conn_io.h"
#include "plx_frame.h"
#include "plx_poll_item.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

constexpr size_t kMaxPolled = INT32_MAX;
constexpr int kMaxItems = 16;

size_t elementWidth(int argKind) {
  if (argKind == PlxArg::BYTE_ARRAY) return 1;
  if (argKind == PlxArg::U16_ARRAY) return 2;
  return 8;
}

enum class Walk { complete, incomplete, stop };

// The next real packet at *offset, skipping filler and signal bytes.
Walk nextPacket(uint8_t *p, size_t avail, size_t *offset, PlxFrame *f, size_t *missing) {
  for (;;) {
    *f = PlxExaminePacket(p + *offset, avail - *offset);
    if (f->error != 0) return Walk::stop;
    if (f->kind == PLX_MSG_NOT_READY) {
      const size_t have = avail - *offset;
      *missing = f->length > have ? f->length - have : 1;
      return Walk::incomplete;
    }
    if (f->kind == PLX_MSG_PAD_1 || f->kind == PLX_MSG_PAD_N || PlxIsSignalKind(f->kind)) {
      *offset += f->length;
      continue;
    }
    return Walk::complete;
  }
}

// One item at *offset; *offset moves behind it.
Walk walkItem(uint8_t *p, size_t avail, size_t *offset, size_t *start, size_t *missing) {
  PlxFrame f;
  Walk w = nextPacket(p, avail, offset, &f, missing);
  if (w != Walk::complete) return w;
  *start = *offset;
  if (f.kind != PLX_MSG_CONTINUE && f.kind != PLX_MSG_RESULT) return Walk::stop;
  if (f.kind == PLX_MSG_RESULT || !PlxIsArrayArgKind(f.argKind)) {
    // An OBJ_REPORTS packet is complete when its header is: its whole body
    // is asked for here.
    if (f.length > avail - *offset) {
      *missing = f.length - (avail - *offset);
      return Walk::incomplete;
    }
    *offset += f.length;
    return Walk::complete;
  }
  const int argKind = f.argKind;
  const size_t width = elementWidth(argKind);
  PlxArrayHeader h = PlxGetArrayHeader(p + *offset);
  const int64_t total = h.total;
  int64_t position = 0;
  for (;;) {
    const size_t bytes = h.uncomprLen != 0 ? h.uncomprLen : h.wireLen;
    const int64_t size = static_cast<int64_t>(bytes / width);
    if (size == 0) return Walk::stop;
    position += size;
    *offset += h.packetLen;
    if (position >= total) return Walk::complete;
    if (*offset > kMaxPolled) return Walk::stop;
    w = nextPacket(p, avail, offset, &f, missing);
    if (w != Walk::complete) return w;
    if (f.kind != PLX_MSG_CONTINUE || f.argKind != argKind) return Walk::stop;
    h = PlxGetArrayHeader(p + *offset);
  }
}

// 1 when count items are buffered (or the walk met something their readers
// refuse); else 0 with at least *missing bytes still to come.
bool itemsBuffered(PlxSession *s, int count, size_t *offsets, size_t *missing) {
  uint8_t *p = s->inputPtr;
  const size_t avail = static_cast<size_t>(s->inputLimit - p);
  size_t offset = 0;
  for (int i = 0; i < count; i++) {
    size_t start = offset;
    const Walk w = walkItem(p, avail, &offset, &start, missing);
    offsets[i] = start;
    if (w == Walk::incomplete) return false;
    if (w == Walk::stop) {
      for (int j = i + 1; j < count; j++) offsets[j] = start;
      return true;
    }
  }
  return true;
}

// Reads what the connection holds, waiting up to timeoutMs when nothing is
// there.  Answers 0 when nothing came.
int readMore(PlxSession *s, size_t missing, int timeoutMs) {
  for (;;) {
    // Memory grows with what arrives, never with a size a header declares.
    if (PlxInputSpace(s) == 0 && !PlxGrowInputWhenFull(s, 0)) {
      PlxGrowInput(s, missing < PLX_READ_CHUNK ? missing : PLX_READ_CHUNK);
    }
    HostErrorClear(&s->socketError);
    int64_t got = PlxConnReadNow(s, s->inputLimit, PlxInputSpace(s), &s->socketError);
    traceConnection(s, PLX_TRACE_READ, static_cast<int32_t>(got), __LINE__);
    if (got > 0) {
      s->physicalBytesReceived += got;
      s->inputLimit += got;
      s->wouldBlockCount = 0;
      return 1;
    }
    if (got < 0 && (s->socketError.errFlags & HOST_ERRFLAG_WOULDBLOCK) != 0) {
      HostErrorClear(&s->socketError);
      // With no time to wait the read has answered already: a wait of 0 ms
      // would only ask the socket the same question again.
      if (timeoutMs == 0) return 0;
      const int ready = PlxConnWaitRead(s, timeoutMs, &s->socketError);
      if (ready == 0) return 0;
      if (ready > 0) continue;
      got = -1;
    }
    handleSocketErrors(s, got);
  }
}

}  // namespace

int PlxPollForItems(PlxSession *s, int count, int timeoutMs, size_t *offsets) {
  if (count > kMaxItems) count = kMaxItems;
  for (;;) {
    // Error packets and fillers in front of the first item are taken here.
    if (!PlxPollForPacket(s, timeoutMs)) return 0;
    size_t missing = 0;
    if (itemsBuffered(s, count, offsets, &missing)) return 1;
    if (!readMore(s, missing, timeoutMs)) return 0;
  }
}

int PlxPollForItem(PlxSession *s, int timeoutMs) {
  size_t offset = 0;
  return PlxPollForItems(s, 1, timeoutMs, &offset);
}
