// The packet level of reply reading: filling the input from the connection,
// finding the next real packet (skipping alignment packets, removing signal
// bytes, turning error packets into the session's error record), consuming
// packets, and polling.
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "host_time.h"
#include "plx_compress.h"
#include "plx_conn_io.h"
#include "plx_error_codec.h"
#include "plx_exception.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

size_t unprocessedOf(const PlxSession *s) {
  return static_cast<size_t>(s->inputLimit - s->inputPtr);
}

// A traversal buffer that a poll waits for whole is at most this long.
constexpr uint64_t kMaxPolledTravBuf = INT32_MAX;

// Skips the alignment packet or signal byte of the given kind at inputPtr;
// answers false for any other kind.
bool skipFiller(PlxSession *s, int kind) {
  if (kind == PLX_MSG_PAD_1 || kind == PLX_MSG_PAD_N) {
    const int32_t n = kind == PLX_MSG_PAD_1 ? 1 : s->inputPtr[1];
    traceRecv(s, s->inputPtr, n, __LINE__);
    s->inputPtr += n;
    return true;
  }
  if (PlxIsSignalKind(kind)) {
    // Signal bytes are not told apart; that one came is all that is kept.
    traceRecv(s, s->inputPtr, 1, __LINE__);
    s->inputPtr += 1;
    s->signalReceived = 1;
    s->policy->signalByte(s, static_cast<uint8_t>(kind));
    return true;
  }
  return false;
}

// Reads the error record behind an error header at inputPtr and hands it to
// the library; returns only when a user action was served.
void handleErrPacket(PlxSession *s) {
  traceRecv(s, s->inputPtr, static_cast<int32_t>(PLX_ERR_HEADER_SIZE), __LINE__);
  s->inputPtr += PLX_ERR_HEADER_SIZE;
  TwkErrorSType *err = s->policy->sessionErrorRecord(s);
  PlxReadErr(s, err);
  s->policy->signalSessionError(s, err);
}

// Whether the packet at inputPtr is an array chunk whose header is buffered.
bool arrayHeaderBuffered(const PlxSession *s) {
  return unprocessedOf(s) >= PLX_ARRAY_HEADER_SIZE && s->inputPtr[0] == PLX_MSG_CONTINUE &&
         PlxIsArrayArgKind(s->inputPtr[1]);
}

// The loop of PlxNextPacket, PlxNextChunk and pollPacketKind.
int scanPacket(PlxSession *s, bool block, bool handleErrors, bool headerEnough = false) {
  for (;;) {
    int kind = framePacket(s);
    if (kind == PLX_MSG_NOT_READY && headerEnough && arrayHeaderBuffered(s)) {
      kind = PLX_MSG_CONTINUE;
    }
    if (kind <= PLX_MSG_CONTINUE) {
      s->errorSeen = 0;
      return kind;
    }
    if (skipFiller(s, kind)) continue;
    if (kind == PLX_MSG_ERR) {
      if (!handleErrors) return kind;
      // After a served user action the reply goes on; another error packet
      // is handled by the next turn of the loop.
      handleErrPacket(s);
      continue;
    }
    if (kind == PLX_MSG_NOT_READY) {
      if (!block) return kind;
      fillInput(s, PLX_READ_CHUNK);
      continue;
    }
    return kind;
  }
}

}  // namespace

int handleSocketErrors(PlxSession *s, int64_t result) {
  const uint32_t flags = s->socketError.errFlags;
  if (result < 0 && (flags & HOST_ERRFLAG_EINTR) != 0) return 1;
  if (result < 0 && (flags & HOST_ERRFLAG_WOULDBLOCK) != 0) {
    s->wouldBlockCount++;
    if (s->wouldBlockCount > 1000) {
      PlxTraceLine(s, "ERROR: handleSocketErrors: EWOULDBLOCK\n");
      plxError(s, PLX_ERR_WOULD_BLOCK,
               s->policy->dialect().failureTexts ? "too many EWOULDBLOCK" : nullptr, nullptr);
    }
    if (s->wouldBlockCount > 100) HostMilliSleep(1);
    HostErrorClear(&s->socketError);
    if (PlxConnWaitRead(s, 1, &s->socketError) >= 0) return 1;
  }
  if (result == 0 && s->socketError.errFlags == 0 && s->socketError.message[0] == '\0') {
    HostErrorAppendText(&s->socketError, "socket read EOF");
  }
  const char *text = HostErrorText(&s->socketError);
  PlxTraceLine(s, "ERROR: %d, socket read error %s\n", PLX_ERR_CONNECTION, text);
  char message[HOST_ERROR_MESSAGE_SIZE + 32];
  snprintf(message, sizeof message, "%s%s", s->policy->dialect().readErrorPrefix, text);
  // Nothing more can come from this connection; the next call fails at once.
  PlxCloseConnection(s);
  plxError(s, PLX_ERR_CONNECTION, message, nullptr);
}

size_t fillInput(PlxSession *s, size_t n) {
  for (;;) {
    const size_t space = PlxInputSpace(s);
    if (space == 0) {
      plxInputDesync(s, PLX_ERR_PACKET_SIZE, "packet larger than the input buffer", s->inputPtr);
    }
    HostErrorClear(&s->socketError);
    const int64_t got = PlxConnRead(s, s->inputLimit, n < space ? n : space, &s->socketError);
    traceConnection(s, PLX_TRACE_READ, static_cast<int32_t>(got), __LINE__);
    if (got > 0) {
      s->physicalBytesReceived += got;
      s->inputLimit += got;
      s->wouldBlockCount = 0;
      return static_cast<size_t>(got);
    }
    handleSocketErrors(s, got);
  }
}

void readDirect(PlxSession *s, uint8_t *dest, size_t n) {
  size_t done = 0;
  while (done < n) {
    HostErrorClear(&s->socketError);
    const int64_t got = PlxConnRead(s, dest + done, n - done, &s->socketError);
    traceConnection(s, PLX_TRACE_READ, static_cast<int32_t>(got), __LINE__);
    if (got > 0) {
      s->physicalBytesReceived += got;
      s->wouldBlockCount = 0;
      done += static_cast<size_t>(got);
    } else {
      handleSocketErrors(s, got);
    }
  }
}

int PlxNextPacket(PlxSession *s) {
  return scanPacket(s, true, true);
}

int PlxNextChunk(PlxSession *s) {
  return scanPacket(s, true, true, true);
}

int pollPacketKind(PlxSession *s, int handleErrors) {
  return scanPacket(s, false, handleErrors != 0);
}

int consumePacket(PlxSession *s, size_t n) {
  const size_t have = unprocessedOf(s);
  if (have < n) {
    PlxTraceLine(s, "consumePacket expected %" PRId64 " have %" PRId64 " bytes",
                 static_cast<int64_t>(n), static_cast<int64_t>(have));
    s->inputPtr = s->inputLimit = s->inputBuf;
    return 0;
  }
  s->inputPtr += n;
  return 1;
}

uint8_t *nextArgPacket(PlxSession *s, int argKind) {
  const int kind = PlxNextPacket(s);
  uint8_t *p = s->inputPtr;
  if (kind != PLX_MSG_CONTINUE) PlxPacketKindError(s, kind, PLX_MSG_CONTINUE, p, __LINE__);
  if (p[1] != argKind && p[1] != PlxArg::EMPTY_ARRAY) PlxArgKindError(s, p[1], argKind, p);
  return p;
}

void PlxConsumeResultPacket(PlxSession *s) {
  traceRecv(s, s->inputPtr, 1, __LINE__);
  if (!consumePacket(s, 1)) {
    plxInputDesync(s, PLX_ERR_PACKET_SIZE, "consumePacket failed", s->inputPtr);
  }
}

uint8_t *PlxPeekResult(PlxSession *s) {
  return PlxNextPacket(s) == PLX_MSG_RESULT ? s->inputPtr : nullptr;
}

void PlxReadResult(PlxSession *s) {
  const int kind = PlxNextPacket(s);
  if (kind != PLX_MSG_RESULT) PlxPacketKindError(s, kind, PLX_MSG_RESULT, s->inputPtr, __LINE__);
  PlxConsumeResultPacket(s);
}

void PlxReadResultEnd(PlxSession *s) {
  PlxReadResult(s);
}

namespace {

// Whether the error record behind the error header at inputPtr is buffered
// whole.  A record the codec refuses counts as buffered: the reader that
// handles it then raises the codec's error.
bool errorRecordBuffered(PlxSession *s) {
  const size_t have = unprocessedOf(s);
  if (have < PLX_ERR_HEADER_SIZE) return false;
  TwkErrorSType probe;
  try {
    return PlxDecodeErrorItems(s->inputPtr + PLX_ERR_HEADER_SIZE, have - PLX_ERR_HEADER_SIZE,
                               s->swapMode != 0, true, &probe, nullptr) == PLX_DECODE_DONE;
  } catch (const PlxException &) {
    return true;
  }
}

// pollPacketKind with the polling rules: an error packet is handled at once,
// once all of its record is buffered; a result right after it is dropped;
// and a traversal buffer counts as complete only when all of it is
// buffered, so that the reader that follows a successful poll never blocks.
// While a packet waits for more bytes the input grows only when it is full.
int pollReplyPacket(PlxSession *s) {
  for (;;) {
    const int kind = framePacket(s);
    if (skipFiller(s, kind)) continue;
    if (kind == PLX_MSG_ERR) {
      if (!errorRecordBuffered(s)) {
        PlxGrowInputWhenFull(s, 0);
        return PLX_MSG_NOT_READY;
      }
      // Set before the record is handed on, which may unwind, and again
      // after a served user action, whose reading clears it.
      s->errorSeen = 1;
      handleErrPacket(s);
      s->errorSeen = 1;
      return PLX_MSG_NOT_READY;
    }
    if (kind == PLX_MSG_NOT_READY) {
      PlxGrowInputWhenFull(s, 0);
      return kind;
    }
    if (kind == PLX_MSG_CONTINUE && s->inputPtr[1] == PlxArg::OBJ_REPORTS) {
      const PlxTravBufHeader h = PlxGetTravBufHeader(s->inputPtr);
      const uint64_t length = h.packetLen;
      if (unprocessedOf(s) < length) {
        if (length > kMaxPolledTravBuf) {
          plxInputDesync(s, PLX_ERR_PACKET_SIZE, "traversal buffer too large to poll for",
                         s->inputPtr);
        }
        // The traversal reader's bound on a compressed body, applied before
        // the input grows for it here as well.
        if (h.uncomprSize != 0 && h.wireSize > UtlCompressBound(h.uncomprSize)) {
          char text[96];
          snprintf(text, sizeof text, "PlxReadTravBuf wireSize %u too large for uncomprSize %u",
                   h.wireSize, h.uncomprSize);
          plxInputDesync(s, PLX_ERR_DECOMPRESS, text, s->inputPtr);
        }
        PlxGrowInputWhenFull(s, length);
        return PLX_MSG_NOT_READY;
      }
    }
    if (s->errorSeen) {
      s->errorSeen = 0;
      if (kind == PLX_MSG_RESULT) {
        PlxConsumeResultPacket(s);
        continue;
      }
    }
    return kind;
  }
}

}  // namespace

int PlxPollForPacket(PlxSession *s, int timeoutMs) {
  for (;;) {
    if (pollReplyPacket(s) != PLX_MSG_NOT_READY) return 1;
    // Read first and wait only when nothing came: over TLS the library may
    // hold decrypted bytes that no wait on the socket would report.
    const size_t space = PlxInputSpace(s);
    HostErrorClear(&s->socketError);
    int64_t got = PlxConnReadNow(s, s->inputLimit, space, &s->socketError);
    traceConnection(s, PLX_TRACE_READ, static_cast<int32_t>(got), __LINE__);
    if (got > 0) {
      s->physicalBytesReceived += got;
      s->inputLimit += got;
      s->wouldBlockCount = 0;
      continue;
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
