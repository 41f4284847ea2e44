// The thread-safe library's transport: the shared transport (PlxSession) with
// a send lock (the shared `lock`) held while a command is composed and sent,
// and a receive lock held while its reply is read, so that a break from
// another thread can go out while the owner reads.  Every failure is a
// PlxException that the exported call catches; the error it stands for is
// recorded first in the transport's errorRecord (the first error of a call
// wins), which is also where an error packet from the session process is
// read.
#ifndef TW_TS_TRANSPORT_H
#define TW_TS_TRANSPORT_H

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "plx_session.h"
#include "plx_transport.h"
#include "twk_error.h"

struct TsTransport : PlxSession {
  HostMutex recvLock;
  uint32_t recvHeld;  // 1 while the current call holds recvLock
  TwkErrorSType errorRecord;
  // Threads inside an event wait of this session (0 or 1).
  std::atomic<int32_t> waitCount;
  // The reading end of the event socket pair, -1 until it exists.
  int32_t eventPairFd;
  // Keep-alive bytes (13) removed from the input since login.  Counted by the
  // reading thread, read by any.
  std::atomic<uint32_t> keepAliveCount;
  uint8_t ownsTraceFile;  // 0 when the file is the process-wide shared one
  uint8_t quietLogin;
  // The writing end of the event pair, a field of the enclosing session.
  std::atomic<int32_t> *eventPairPeer;
  // Guards the pair's descriptors and waiterInside: every write into the
  // pair and the closing of the pair hold it, so that no byte is written to
  // a descriptor that was closed (or reused) meanwhile, and no byte is
  // written once the waiting thread has left (nothing is left behind for
  // the next wait).  Held only for a one-byte write that never blocks.
  HostMutex pairLock;
  // True from the moment a wait is admitted and its pair exists until it
  // leaves; written under pairLock.
  std::atomic<bool> waiterInside;
  // Waits that have ended, so that a cancel sees its waiter leave even when
  // another wait begins at once.
  std::atomic<uint32_t> waitExits;
};

// Writes byte into the event pair when a thread waits for events (a signal
// byte, the cancel byte, or TS_PAIR_NUDGE).  Answers 1 written, 0 no wait
// (nothing written), -1 the write failed (err filled when given).
int tsEventPairPost(TsTransport *t, uint8_t byte, HostError *err);
// Not an event: tells a waiting thread that a call has left the receive
// lock, so that it looks at the session's input again.
constexpr uint8_t TS_PAIR_NUDGE = 0;

// The library's policy: the send lock is the shared `lock`, errors are
// recorded and thrown, signal bytes are counted and passed on to a waiting
// thread.
PlxPolicy *TsPolicy();

// Makes t a transport without a connection (as PlxInitSession), writing its
// trace into sharedTrace when one is given.  Answers 1, or 0 without printing
// anything when its buffers cannot be allocated.
int PlxInitSessionTs(TsTransport *t, int quiet, FILE *sharedTrace,
                     std::atomic<int32_t> *eventPairPeer);
// Releases what the transport holds (connection, buffers, contexts, its own
// trace file but never the shared one) and its locks; not the object.
void PlxDestroyTs(TsTransport *t);
// PlxSetTrace that closes the trace file only when the transport owns it.
void PlxSetTraceTs(TsTransport *t, int level);

// A command: PlxBeginCmdTs clears the recorded error and takes the send lock;
// PlxFinishCmdTs sends, leaves the send lock and takes the receive lock
// (waiting for it), which the call keeps until PlxReleaseRecv.
void PlxBeginCmdTs(TsTransport *t, int requestCode);
void PlxFinishCmdTs(TsTransport *t);

void PlxLockTs(TsTransport *t);
void PlxUnlockTs(TsTransport *t);
// 1 when recvLock is busy, 0 when the calling thread now holds it.
int PlxTryLockRecv(TsTransport *t);
void PlxUnlockRecv(TsTransport *t);
// Leaves recvLock when the current call holds it (recvHeld).
void PlxReleaseRecv(TsTransport *t);

// Records (number, text[, ", " extra]) unless an error is already recorded,
// leaves a send lock this thread holds, and throws.
[[noreturn]] void plxErrorTs(TsTransport *t, int number, const char *text, const char *extra);
[[noreturn]] void plxThrowError(TsTransport *t, int number, const char *text);
// Throws the error already in errorRecord (after an error packet).
[[noreturn]] void plxThrowRecorded(TsTransport *t);

// UTF-16 arrays (argument kind 16): count 0 sends EMPTY_ARRAY; chunks of at
// most 8,000 units, the first carrying the total.  Large chunks are
// compressed when full compression is on, else written from the caller's
// memory when the peer has the client's byte order.
void PlxSendU16Array(TsTransport *t, const uint16_t *units, int64_t count);
// Reads a U16_ARRAY (or EMPTY_ARRAY) into dest, at most capacity units (the
// rest is skipped), units as received; answers the units stored.
int64_t AssembleShortArray(TsTransport *t, uint16_t *dest, int64_t capacity);

// Object information replies: the next packet must be an OBJ_INFO item
// (40 bytes, or 56 for the Vyl variant).  Answers it unconsumed, its fields
// in the client's byte order (PlxGetObjInfo with swap off reads them); the
// consume calls then step over it.
uint8_t *PlxPeekObjInfoHdr(TsTransport *t);
uint8_t *PlxPeekVylObjInfoHdr(TsTransport *t);
void PlxConsumeObjInfoHdr(TsTransport *t);
void PlxConsumeVylObjInfoHdr(TsTransport *t);

inline TsTransport *TsOf(PlxSession *s) {
  return static_cast<TsTransport *>(s);
}

#endif
