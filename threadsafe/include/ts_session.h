// TwkSession: the session record of the thread-safe library, and the rules by
// which calls enter and leave it.
//
// Lifetime.  Records live in a pool whose memory is never given back to the
// system: a logged-out record returns to the pool with its magic number 0, so
// a stale pointer still reads a record (never freed memory) and fails the
// magic check with 4100.  Every entry that reads a record beyond its magic
// number (calls, probes, breaks, the socket query) counts itself in
// userCount while it is inside; tsSessionRetire clears the magic number first
// and then waits until it is the only user before it destroys the transport,
// so no thread is ever inside a record that is being torn down.  (An entry
// that increments userCount re-reads the magic number afterwards; with both
// sides sequentially consistent, either the retiring thread sees the entry
// or the entry sees the cleared magic number.)  The pool hands out the record
// freed longest ago first, which keeps a stale pointer from naming a new
// session for as long as possible.
//
// Calls.  A call owns the session through inCallCount, taken with one atomic
// add by tsSessionAcquire (2203 when another call holds it).  The probes that
// may run beside a call (TwkTsCallInProgress, TwkTsSessionIsRemote,
// TwkTsKeepAliveCount) only read inCallCount, so they never make a call or a
// logout fail.
#ifndef TW_TS_SESSION_H
#define TW_TS_SESSION_H

#include <atomic>
#include <cstdint>
#include <new>

#include "err_num.h"
#include "plx_exception.h"
#include "ts_transport.h"
#include "twk_error.h"
#include "twk_ts.h"

constexpr uint64_t TS_SESSION_MAGIC = 0x3254001487acdfaeULL;

// This layer's spellings of the numbers it posts (aliases of the one table).
enum : int {
  TS_ERR_BAD_SESSION = TWK_ERR_BAD_SESSION,
  TS_ERR_BUSY = TWK_ERR_CALL_IN_PROGRESS,
  // The start-up of sockets or of the TLS binding failed (fatal).
  TS_ERR_STARTUP = TWK_ERR_MALLOC_FAILURE,
  TS_ERR_MALLOC = TWK_ERR_NO_MEMORY,
  // A transport exception that recorded no error: "Twk Transport Error".
  TS_ERR_TRANSPORT = TWK_ERR_ARG_KIND,
};

struct TwkSession {
  std::atomic<uint64_t> magic;  // TS_SESSION_MAGIC while live, 0 from logout on
  TsTransport transport;
  std::atomic<int32_t> inCallCount;
  std::atomic<int32_t> eventPairPeer;  // writing end of the event pair, -1 when none
  std::atomic<uint32_t> nbState;       // bit 0: a non-blocking call is pending
  TwkErrorSType *loginErr;
  const char *loginArgs[7];
  uint32_t loginFlags;
  int32_t *loginOutFlag;
  uint32_t haltOnErrNum;
  void *x509Args;

  // Lifetime (see above): threads inside the record.
  std::atomic<int32_t> userCount;
};

// ---- Posting errors into a caller's record. ----

// Which earlier content of the caller's record a posted error may replace.
enum class TsGuard {
  ifEmpty,      // number 0
  ifBelow4000,  // number below 4000: an earlier fatal error is kept
  ifNotFatal,   // fatal byte 0
};
// Sets the number, category 231169 and message (cut to 1,024 characters) of
// err under the guard; nothing for a null record.  A post under ifNotFatal
// marks the record fatal only for numbers 4000 to 4999, the rule for every
// client-made record.
void tsPostError(TwkErrorSType *err, int number, const char *message, TsGuard guard);

// ---- Entering and leaving. ----

// The pointer checks (multiple of 8, not below 0x1000, live magic number);
// the first that fails posts 4100 (guard below 4000) and answers null.
TwkSession *tsSessionValidate(TwkSession *session, TwkErrorSType *err);
// The pointer checks without an error record.
bool tsSessionLooksLive(const TwkSession *session);

// A thread inside a record that it does not own for a call (a probe, a
// break, the socket query): keeps the record from being retired while it is
// inside.  ok() is false (and 4100 posted when err is given) when the
// pointer is invalid or the session was logged out meanwhile.
class TsSessionUse {
 public:
  TsSessionUse(TwkSession *session, TwkErrorSType *err);
  ~TsSessionUse();
  TsSessionUse(const TsSessionUse &) = delete;
  TsSessionUse &operator=(const TsSessionUse &) = delete;
  bool ok() const { return session_ != nullptr; }

 private:
  TwkSession *session_;
};

// Takes the session for one call: the pointer checks, then inCallCount.
// Answers null after posting 2203 (guard empty) when another call holds the
// session or, unless allowPendingNb, a non-blocking call is pending.
TwkSession *tsSessionAcquire(TwkSession *session, TwkErrorSType *err, bool allowPendingNb = false);
// Ends the call: leaves the receive lock when the call holds it, then gives
// the session up.
void tsSessionRelease(TwkSession *session);

// Copies a caught transport exception into err: the transport's recorded
// error whole when it has one, else the exception's number (2233 for 0) with
// "Twk Transport Error".  Always written; nothing for a null record.
void tsSessionSetError(TwkSession *session, TwkErrorSType *err, const PlxException &e);
// The same for memory that ran out in the C++ code around the transport
// (std::bad_alloc): raised as the transport raises 2208, so that a command
// being composed is dropped and the send lock left, then copied into err.
void tsSessionSetNoMemory(TwkSession *session, TwkErrorSType *err);

// The shape of every call that talks to the session process: acquire (null:
// the failure), body inside a handler of PlxException and std::bad_alloc
// (converted into err), release.  Answers true when body completed.
template <class Body>
bool tsCall(TwkSession *session, TwkErrorSType *err, Body &&body) {
  TwkSession *s = tsSessionAcquire(session, err);
  if (s == nullptr) return false;
  bool done = false;
  try {
    body(&s->transport);
    done = true;
  } catch (const PlxException &e) {
    tsSessionSetError(s, err, e);
  } catch (const std::bad_alloc &) {
    tsSessionSetNoMemory(s, err);
  }
  tsSessionRelease(s);
  return done;
}

// ---- Creation and retirement. ----

// A new record with its transport (no connection yet), after the library's
// start-up.  Null: the start-up failed (4004 posted, guard not fatal) or
// there was no memory (nothing posted: the login posts 2208).
TwkSession *tsSessionAlloc(TwkErrorSType *err);
// Ends a session that the calling thread has acquired: clears the magic
// number, waits until no other thread is inside the record, destroys the
// transport (closing the connection), closes the event pair and returns the
// record to the pool.  REQUIRES: tsSessionAcquire succeeded on this thread
// and no thread waits for events on the session.
void tsSessionRetire(TwkSession *session);

// ---- Library start-up. ----

// The steps of the one-time start-up; tests replace them to see them fail
// and to count them.
struct TsStartupSteps {
  int (*socketStartup)(HostError *err);
  int (*sslInit)();
};
TsStartupSteps &TsStartupStepsForTest();
// Forgets a start-up that succeeded, so that a test sees the next allocation
// run it again.
void TsStartupForgetForTest();
// Runs the start-up under the library lock unless it has succeeded before.
// Answers 1, or 0 after the line on standard error and 4004 in err.
int tsLibraryStartup(TwkErrorSType *err);
// Initialises t under the library lock with the process's shared trace
// file, which the first transport that opens a trace file provides.
int tsInitTransport(TsTransport *t, std::atomic<int32_t> *eventPairPeer);

// ---- Until the login exists. ----

// A live session on a socket that is already connected to a session process
// (the transport takes the descriptor over), as a completed login leaves it.
// Null when no record can be made (err as tsSessionAlloc; the descriptor is
// then closed).
TwkSession *TsAttachConnectedSession(int socketFd, int serverIsBigEndian, int fullCompression,
                                     TwkErrorSType *err);
// Logs the session out as far as this layer goes: 1, or 0 when the session is
// invalid or busy (the error posted into err).
int TsDetachSession(TwkSession *session, TwkErrorSType *err);

#endif
