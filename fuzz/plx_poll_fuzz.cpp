// The polling reader: any received bytes, polled for with a time-out of 0 on
// a connection that brings nothing more.  A poll may answer 1 only when the
// packet it found can be taken without reading: the reader that follows must
// not touch the connection, and must leave the input in bounds.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "plx_fuzz_session.h"
#include "plx_wire.h"

namespace {

// The client end of a pair whose other end stays open and silent; made anew
// after the transport closed it.
int fds[2] = {-1, -1};

int connection() {
  if (fds[0] < 0) {
    plx_fuzz::check(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
    // A reader that wrongly reads fails (would block) instead of hanging.
    plx_fuzz::check(fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0);
  }
  return fds[0];
}

// Whether a read of the connection was recorded in the ring after the
// record at index `from` (the ring holds 1,000; a reader adds far fewer).
bool readSince(const PlxSession *s, int from) {
  for (int i = from; i != s->traceIndex;) {
    i = (i + 1) % PLX_TRACE_RING_SIZE;
    if (s->traceRing[i].kind == PLX_TRACE_READ) return true;
  }
  return false;
}

// Takes the packet a poll answered: one item, one array chunk, one
// traversal buffer or the result.
void takePacket(PlxSession *s) {
  uint8_t *p = s->inputPtr;
  plx_fuzz::check(s->inputLimit > p);
  if (p[0] == PLX_MSG_RESULT) return PlxReadResult(s);
  plx_fuzz::check(p[0] <= PLX_MSG_CONTINUE);
  if (p[0] != PLX_MSG_CONTINUE) return;
  const size_t have = static_cast<size_t>(s->inputLimit - p);
  switch (p[1]) {
    case PlxArg::INT:
      (void)PlxReadInt(s);
      return;
    case PlxArg::OOP:
      (void)PlxReadOop(s);
      return;
    case PlxArg::OBJ_REPORTS: {
      const PlxTravBufHeader h = PlxGetTravBufHeader(p);
      plx_fuzz::check(have >= h.packetLen);
      const uint32_t allocated = 1 << 16;
      std::vector<uint8_t> storage(TWK_TRAV_BUF_HDR_SIZE + allocated);
      auto *buf = reinterpret_cast<TwkTravBufType *>(storage.data());
      buf->allocatedBytes = allocated;
      (void)PlxReadTravBuf(s, buf);
      return;
    }
    default:
      if (PlxIsArrayArgKind(p[1])) {
        plx_fuzz::check(have >= PlxGetArrayHeader(p).packetLen);
        s->inputPtr += PlxGetArrayHeader(p).packetLen;
      }
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  s->netConnection.socket = connection();
  s->errorSeen = (mode & 4) != 0 ? 1 : 0;
  for (int round = 0; round < 8; round++) {
    try {
      if (PlxPollForPacket(s, 0) == 0) break;
      const int before = s->traceIndex;
      takePacket(s);
      plx_fuzz::check(!readSince(s, before));
    } catch (const PlxException &) {
      // Any error, the peer's own numbers included.
    }
    plx_fuzz::checkInput(s);
    if (s->netConnection.socket == -1) {
      // The transport closed its end.
      close(fds[1]);
      fds[0] = fds[1] = -1;
      break;
    }
  }
  return 0;
}
