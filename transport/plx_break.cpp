// Out-of-band break bytes.  A break may come from another thread (a console
// interrupt handler) while the owner composes or reads: it never waits for
// the transport lock and writes only when no command is being composed, so a
// break byte never lands inside a command.
#include <cstdio>

#include "host_time.h"
#include "plx_conn_io.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "socket_trace.h"

namespace {

bool tracing(const PlxSession *s) {
  return s->netConnection.traceLevel > 0 && s->netConnection.traceFile != nullptr;
}

}  // namespace

void sendBreak(PlxSession *s, uint8_t byte) {
  HostError err;
  HostErrorClear(&err);
  (void)PlxSendBreakStatus(s, byte, &err);
}

int PlxSendBreakStatus(PlxSession *s, uint8_t byte, HostError *err) {
  char stamp[HOST_TIME_STAMP_SIZE];
  if (!s->policy->tryLock(s)) {
    if (tracing(s)) {
      fprintf(s->netConnection.traceFile, "%s plx: plx sendBreak byte %d , errno from tryLock %d\n",
              HostTimeStamp(stamp), byte, 1);
      fflush(s->netConnection.traceFile);
    }
    return 0;
  }
  if (s->loggedIn == 0) {
    s->policy->unlock(s);
    if (tracing(s)) {
      fprintf(s->netConnection.traceFile,
              "%s plx: plx %s sendBreak byte 0x%x SKIPPED during login\n", HostTimeStamp(stamp),
              NetFormatPtr(s).text, byte);
      fflush(s->netConnection.traceFile);
    }
    return 0;
  }
  const int status = PlxConnSendBreakByte(s, byte, err);
  if (s->netConnection.traceLevel > 2 && s->netConnection.traceFile != nullptr) {
    fprintf(s->netConnection.traceFile, "sockAttemptWrite 1 bytes status %d \n", status);
  }
  s->policy->unlock(s);
  if (tracing(s)) {
    fprintf(s->netConnection.traceFile, "%s plx: plx %s sendBreak byte 0x%x status %d  %s\n",
            HostTimeStamp(stamp), NetFormatPtr(s).text, byte, status,
            err->errFlags != 0 || err->errCode > 0 ? HostErrorText(err) : "");
    fflush(s->netConnection.traceFile);
  }
  return status;
}

void PlxHardBreak(PlxSession *s) {
  sendBreak(s, PLX_MSG_HARD_BREAK);
}

void PlxSoftBreak(PlxSession *s) {
  sendBreak(s, PLX_MSG_SOFT_BREAK);
}
