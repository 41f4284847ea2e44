// The one place where the transport touches its connection: single reads,
// writes, waits and break bytes, on a plain socket or through the TLS state.
// Every caller above this seam is the same for both.
//
// Failures are recorded in the given HostError (errFlags say interrupted or
// would block; anything else is a failure) and answered as -1.
#ifndef TW_PLX_CONN_IO_H
#define TW_PLX_CONN_IO_H

#include <cstddef>
#include <cstdint>

#include <sys/uio.h>

#include "host_error.h"

struct PlxSession;

// One read of at most n bytes: the count, 0 at the end of the stream, -1.
// Over TLS a read that would block waits (without limit, and without
// ioLock) and reads again.
int64_t PlxConnRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err);
// One read that never waits: as PlxConnRead, but -1 with
// HOST_ERRFLAG_WOULDBLOCK when nothing can be read now.  Over TLS this also
// takes what the TLS library holds decrypted, which no wait on the socket
// would show.
int64_t PlxConnReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err);
// One write of at most n bytes: the count, or -1.  Never raises SIGPIPE.
// Over TLS a write that would block waits without ioLock and writes again,
// and a break record that the socket did not take whole goes out first.
int64_t PlxConnWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err);
// One gathered write of the pieces in order (at most SocketMaxPieces()):
// the bytes written, possibly fewer than all, or -1.  Over TLS the pieces
// are handed to the TLS library as larger writes.
int64_t PlxConnWriteV(PlxSession *s, const struct iovec *pieces, size_t count, HostError *err);
// One read into the pieces in order: as PlxConnRead.  Over TLS only the
// first piece is read into.
int64_t PlxConnReadV(PlxSession *s, const struct iovec *pieces, size_t count, HostError *err);
// Writes one break byte without waiting for the peer: 1 written, 0 not
// written (the socket would not take it at once), -1 failed.  Over TLS a
// byte whose record is sealed counts as written: what the socket did not
// take of it goes out before any other byte.  Takes ioLock, waiting for it
// when another thread is in a TLS call, a close or a look at the
// descriptor (none of which waits for the peer).
// REQUIRES: the transport lock held, so that no command is being composed.
int PlxConnSendBreakByte(PlxSession *s, uint8_t byte, HostError *err);
// Test seam: when set, called by a break that finds ioLock held by another
// thread, just before it waits for it.
extern void (*PlxBreakMeetsBusyIoHook)(PlxSession *s);
// Waits until the connection is readable (writable): 1 ready, 0 time-out,
// -1 failure.  timeoutMs < 0 waits without limit.
int PlxConnWaitRead(PlxSession *s, int timeoutMs, HostError *err);
int PlxConnWaitWrite(PlxSession *s, int timeoutMs, HostError *err);

// Under the connection's deadline (netConnection.deadlineNanos) the reads
// above wait for the peer at most until it, then fail with 10060 (not "would
// block"), which ends the connection like any failed read.  1 when the socket
// is readable or there is no deadline; 0 with err set otherwise.
int PlxConnWaitDeadline(PlxSession *s, HostError *err);

// The TLS side of the seam (plx_conn_tls.cpp): the same contracts, used
// when the connection's TLS flag is on.
int64_t plxTlsRead(PlxSession *s, uint8_t *buf, size_t n, HostError *err);
int64_t plxTlsReadNow(PlxSession *s, uint8_t *buf, size_t n, HostError *err);
int64_t plxTlsWrite(PlxSession *s, const uint8_t *buf, size_t n, HostError *err);
// REQUIRES: ioLock held (PlxConnSendBreakByte takes it).
int plxTlsSendBreakByte(PlxSession *s, uint8_t byte, HostError *err);

#endif
