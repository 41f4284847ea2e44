// Commands: their start and end under the transport lock, the scalar items,
// and the writes that hand the output to the connection.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plx_conn_io.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "socket_trace.h"
#include "socket_vector_io.h"

namespace {

// The answer of writeOutput for what one write answered.
int64_t writeAnswer(PlxSession *s, int64_t written) {
  if (written > 0) {
    s->physicalBytesTransmitted += written;
    return written;
  }
  if (s->socketError.errFlags & HOST_ERRFLAG_EINTR) return -1;
  if (s->socketError.errFlags & HOST_ERRFLAG_WOULDBLOCK) {
    HostError waitErr;
    HostErrorClear(&waitErr);
    if (PlxConnWaitWrite(s, 1, &waitErr) >= 0) return -2;
  }
  const char *text = HostErrorText(&s->socketError);
  PlxTraceLine(s, "ERROR: %d, socket write error %s\n", PLX_ERR_CONNECTION, text);
  // Closed first, so that the session check of the next call reports the
  // lost connection.
  PlxCloseConnection(s);
  plxError(s, PLX_ERR_CONNECTION, text, "during writeOutput");
}

}  // namespace

int64_t writeOutput(PlxSession *s, const uint8_t *buf, size_t n) {
  // A long command writes pieces of itself before it is complete; on a
  // connection lost earlier (by this call or another thread's) the first
  // piece must report that, as the end of a short command does, not the
  // system's answer to a write on no socket.
  if (s->netConnection.socket == -1) {
    plxError(s, PLX_ERR_CONNECTION, "plx sendOutput: invalid netConnection", nullptr);
  }
  HostErrorClear(&s->socketError);
  return writeAnswer(s, PlxConnWrite(s, buf, n, &s->socketError));
}

void PlxQueueDirect(PlxSession *s, const uint8_t *body, size_t n) {
  if (n == 0) return;
  if (s->directCount == PlxSession::MAX_DIRECT_PIECES) PlxFlushDirect(s);
  s->direct[s->directCount++] = {static_cast<size_t>(s->outputPtr - s->outputBuf), body, n};
  s->directBytes += static_cast<int64_t>(n);
}

void PlxFlushDirect(PlxSession *s) {
  if (s->directCount == 0) return sendOutput(s);
  if (s->netConnection.socket == -1) {
    s->directCount = 0;
    s->directBytes = 0;
    plxError(s, PLX_ERR_CONNECTION, "plx sendOutput: invalid netConnection", nullptr);
  }
  // On the heap: up to 513 pieces, and the caller's stack may be small.
  std::vector<struct iovec> pieces(2 * s->directCount + 1);
  size_t count = 0;
  const uint8_t *from = s->outputStart;
  for (uint32_t i = 0; i < s->directCount; i++) {
    const uint8_t *cut = s->outputBuf + s->direct[i].cut;
    if (cut > from)
      pieces[count++] = {const_cast<uint8_t *>(from), static_cast<size_t>(cut - from)};
    pieces[count++] = {const_cast<uint8_t *>(s->direct[i].body), s->direct[i].length};
    from = cut;
  }
  if (s->outputPtr > from) {
    pieces[count++] = {const_cast<uint8_t *>(from), static_cast<size_t>(s->outputPtr - from)};
  }
  s->directCount = 0;
  s->directBytes = 0;
  const size_t most = SocketMaxPieces();
  size_t first = 0;
  while (first < count) {
    const size_t n = count - first < most ? count - first : most;
    HostErrorClear(&s->socketError);
    const int64_t r = writeAnswer(s, PlxConnWriteV(s, pieces.data() + first, n, &s->socketError));
    traceConnection(s, PLX_TRACE_WRITE, static_cast<int32_t>(r), __LINE__);
    // A short write: skip what went, go on inside the piece it stopped in.
    for (size_t done = r > 0 ? static_cast<size_t>(r) : 0; done > 0;) {
      if (done >= pieces[first].iov_len) {
        done -= pieces[first].iov_len;
        first++;
      } else {
        pieces[first].iov_base = static_cast<uint8_t *>(pieces[first].iov_base) + done;
        pieces[first].iov_len -= done;
        done = 0;
      }
    }
  }
  s->outputStart = s->outputPtr = s->outputBuf;
}

void PlxFlushCompressed(PlxSession *s) {
  if (s->directCount > 0) return PlxFlushDirect(s);
  const size_t pending = static_cast<size_t>(s->outputPtr - s->outputStart);
  if (s->fullCompressionEnabled == 0 || pending <= 2 * s->sendThreshold) return;
  writeAll(s, s->outputStart, pending);
  // Not back to the buffer's start: the next packets land where they would
  // have landed after threshold pieces, so alignment packets and the points
  // where a full buffer is written do not move.
  s->outputStart = s->outputPtr;
}

void writeAll(PlxSession *s, const uint8_t *buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const int64_t r = writeOutput(s, buf + done, n - done);
    traceConnection(s, PLX_TRACE_WRITE, static_cast<int32_t>(r), __LINE__);
    if (r > 0) done += static_cast<size_t>(r);
  }
}

void sendOutput(PlxSession *s) {
  if (s->directCount > 0) return PlxFlushDirect(s);
  if (s->netConnection.socket == -1) {
    plxError(s, PLX_ERR_CONNECTION, "plx sendOutput: invalid netConnection", nullptr);
  }
  const size_t pending = static_cast<size_t>(s->outputPtr - s->outputStart);
  if (pending > 0) writeAll(s, s->outputStart, pending);
  s->outputStart = s->outputPtr = s->outputBuf;
}

void PlxBeginCmd(PlxSession *s, int requestCode) {
  PlxLock(s);
  s->cmdSeqBefore = s->commandSeq;
  s->commandSeq = s->commandSeq == 0xFFFF ? 1 : static_cast<uint16_t>(s->commandSeq + 1);
  // The pointer's text is made before PlxTraceLine could look at the level:
  // without this test every command would pay for a line nobody reads.
  if (PlxTracing(s)) {
    PlxTraceLine(s, " %s seq %d Cmd: %d(0x%x) %s \n", NetFormatPtr(s).text, s->commandSeq,
                 requestCode, requestCode, PlxCmdName(requestCode));
  }
  s->composing = 1;
  s->cmdStreamOfs = s->physicalBytesTransmitted + (s->outputPtr - s->outputStart);
  uint8_t *p = reserveOutput(s, PLX_CMD_HEADER_SIZE, writeAll);
  s->outputPtr += PlxPutCmdHeader(p, s->commandSeq, static_cast<uint8_t>(requestCode));
  traceSend(s, p, static_cast<int32_t>(PLX_CMD_HEADER_SIZE), __LINE__);
}

void PlxFinishCmd(PlxSession *s) {
  sendOutput(s);
  if (PlxTracing(s)) fflush(s->netConnection.traceFile);
  s->composing = 0;
  PlxUnlock(s);
}

void PlxSendByte(PlxSession *s, int argKind, uint8_t value) {
  uint8_t *p = reserveOutput(s, PLX_BYTE_ITEM_SIZE, writeAll);
  s->outputPtr += PlxPutByteItem(p, argKind, value);
  traceSend(s, p, static_cast<int32_t>(PLX_BYTE_ITEM_SIZE), __LINE__);
}

void PlxSendCanonInt(PlxSession *s, int32_t value) {
  uint8_t *p = reserveOutput(s, PLX_CANON_INT_SIZE, writeAll);
  s->outputPtr += PlxPutCanonInt(p, value);
  traceSend(s, p, static_cast<int32_t>(PLX_CANON_INT_SIZE), __LINE__);
}

void PlxSendInt32(PlxSession *s, uint32_t value, int argKind) {
  uint8_t *p = reserveAligned(s, PLX_INT32_ITEM_SIZE, 4, writeAll);
  s->outputPtr += PlxPutInt32Item(p, s->swapMode != 0, argKind, value);
  traceSend(s, p, static_cast<int32_t>(PLX_INT32_ITEM_SIZE), __LINE__);
}

void PlxSendInt64(PlxSession *s, uint64_t value, int argKind) {
  uint8_t *p = reserveAligned(s, PLX_INT64_ITEM_SIZE, 4, writeAll);
  s->outputPtr += PlxPutInt64Item(p, s->swapMode != 0, argKind, value);
  traceSend(s, p, static_cast<int32_t>(PLX_INT64_ITEM_SIZE), __LINE__);
}

void PlxSendEmptyArray(PlxSession *s) {
  uint8_t *p = reserveAligned(s, PLX_EMPTY_ARRAY_SIZE, 8, writeAll);
  s->outputPtr += PlxPutEmptyArray(p);
  traceSend(s, p, static_cast<int32_t>(PLX_EMPTY_ARRAY_SIZE), __LINE__);
}

void PlxSendErr(PlxSession *s, const TwkErrorSType *err) {
  PlxTraceLine(s, "sending Error %d, ExceptionId %" PRIu64 " context %" PRIu64 " fatal %d, %s\n",
               err->number, err->exceptionObj, err->context, err->fatal, err->message);
  PlxSendInt64(s, err->category, PlxArg::OOP);
  PlxSendInt64(s, err->exceptionObj, PlxArg::OOP);
  PlxSendInt32(s, static_cast<uint32_t>(err->number), PlxArg::INT);
  PlxSendInt64(s, err->context, PlxArg::OOP);
  PlxSendByte(s, PlxArg::BOOL, err->fatal != 0 ? 1 : 0);
  int count = err->argCount;
  if (count < 0) count = 0;
  if (count > TWK_MAX_ERROR_ARGS) count = TWK_MAX_ERROR_ARGS;
  PlxSendOopArray(s, err->args, count);
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(err->message),
                   static_cast<int64_t>(strnlen(err->message, TWK_ERR_STR_SIZE - 1)));
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(err->reason),
                   static_cast<int64_t>(strnlen(err->reason, TWK_ERR_STR_SIZE - 1)));
}
