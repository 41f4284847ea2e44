// TwkTsLogout and TwkTsNbLogout: the logout request, then the record's end.
//
// A logout that finds another thread inside a call changes nothing and
// answers 0 without an error: the other call still owns the session.  Once
// the logout owns the session it always ends it, whatever the request's
// fate; tsSessionRetire waits until no other thread is inside the record
// before the connection and the event pair are closed.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_time.h"
#include "plx_transport.h"
#include "ts_exception_filter.h"
#include "ts_exports.h"
#include "ts_login.h"

namespace {

constexpr int kTsFilterBase = 13000;

constexpr int kRequestLogout = 36;
constexpr int kRequestNbLogout = 194;

void printLogoutLine(TwkSession *s, const char *kind, uint32_t nb) {
  TsTransport *t = &s->transport;
  const bool quiet = t->quietLogin != 0;
  FILE *trace = t->netConnection.traceFile;
  if (quiet && trace == nullptr) return;
  char line[256];
  snprintf(line, sizeof line,
           " twkts %s: nbExecInProg 0x%x session 0x%0*" PRIxPTR " rpc vell processId %d\n", kind,
           nb, static_cast<int>(2 * sizeof(void *)), reinterpret_cast<uintptr_t>(s),
           t->vellProcessId);
  if (!quiet) {
    fputs(line, stdout);
    fflush(stdout);
  }
  if (trace != nullptr) {
    char stamp[HOST_TIME_STAMP_SIZE];
    fprintf(trace, "%s plx: %s", HostTimeStamp(stamp), line);
    fflush(trace);
  }
}

int tsLogout(TwkSession *session, TwkErrorSType *err, bool blocking) {
  if (tsSessionValidate(session, err) == nullptr) return 0;
  TwkErrorSType busy;
  memset(&busy, 0, sizeof busy);
  TwkSession *s = tsSessionAcquire(session, &busy, true);
  if (s == nullptr) {
    // Logged out meanwhile: the pointer names no session any more.
    if (busy.number == TS_ERR_BAD_SESSION && err != nullptr) memcpy(err, &busy, sizeof busy);
    return 0;
  }
  TsTransport *t = &s->transport;
  const uint32_t nb = s->nbState.load(std::memory_order_acquire);
  int answer = 1;
  if (!(nb & TS_NB_NO_BREAK)) {
    try {
      if (nb != 0) {
        PlxHardBreak(t);
        if (blocking) {
          // The pending reply is read as TwkTsNbResult reads it: under the
          // receive lock, which an event wait may hold for a moment.
          HostMutexEnter(&t->recvLock);
          t->recvHeld = 1;
          try {
            (void)PlxReadOop(t);
          } catch (const PlxException &) {
            // The broken call's result is of no interest; the logout goes on.
          }
          PlxReleaseRecv(t);
        }
        s->nbState.store(0, std::memory_order_release);
      }
      printLogoutLine(s, blocking ? "logout" : "nbLogout", nb);
      PlxBeginCmdTs(t, blocking ? kRequestLogout : kRequestNbLogout);
      PlxFinishCmdTs(t);
      if (blocking) PlxReadResult(t);
    } catch (const PlxException &e) {
      tsSessionSetError(s, err, e);
      answer = 0;
    } catch (const std::bad_alloc &) {
      tsSessionSetNoMemory(s, err);
      answer = 0;
    }
  }
  PlxReleaseRecv(t);
  // A thread waiting for events is cancelled by the retirement, after the
  // magic number has gone: it answers 0 (cancelled), and a waiter that goes
  // straight back into a wait gets 4100 instead of keeping the logout
  // waiting.  The record is not reused before it has left.
  tsSessionRetire(s);
  return answer;
}

}  // namespace

extern "C" {

TWK_EXPORT BoolType TwkTsLogout(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return static_cast<BoolType>(tsLogout(session, err, true));
}

TWK_EXPORT BoolType TwkTsNbLogout(TwkSession *session, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return static_cast<BoolType>(tsLogout(session, err, false));
}

}  // extern "C"
