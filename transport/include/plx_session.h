// PlxSession: the transport object of one remote session.  It owns the output
// buffer in which a command is composed, the input buffer into which replies
// are read, the connection, the counters, the byte-order and compression
// switches, the sequence number, the lock and the trace ring.
//
// The transport is written once for both client libraries.  What differs
// between them, the locks and the error path, is a PlxPolicy that the library
// installs in each session.
#ifndef TW_PLX_SESSION_H
#define TW_PLX_SESSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host_error.h"
#include "twk_error.h"
#include "host_mutex.h"
#include "plx_net_connection.h"
#include "plx_trace.h"

struct PlxSession;
struct SsoSupContext;

// Where the two libraries number or word the same transport failure
// differently.
struct PlxDialect {
  int withinErrorNumber;        // an error record that cannot be read (5007 / 2231)
  bool failureTexts;            // kind errors, error-record and would-block failures carry a text
  const char *readErrorPrefix;  // before the host text of a failed read
};

// The library's locks and error path.
//
// lock/unlock guard the composition and sending of a command; tryLock is
// used by breaks and never waits (it fails also when the calling thread holds
// the lock).  raise never returns: it leaves a send lock that the calling
// thread holds, records what its library records, and throws PlxException
// with number and the message text, ", " and extra (when given) within 1,024
// characters.
class PlxPolicy {
 public:
  virtual void lock(PlxSession *s) = 0;
  virtual void unlock(PlxSession *s) = 0;
  virtual bool tryLock(PlxSession *s) = 0;
  [[noreturn]] virtual void raise(PlxSession *s, int number, const char *text,
                                  const char *extra) = 0;
  // The record into which an error packet of the reply is read: the current
  // session's error record.
  virtual TwkErrorSType *sessionErrorRecord(PlxSession *s) = 0;
  // Hands an error record read from a reply to the library: it returns only
  // when the record asked for a client user action (2259) and the action has
  // been served; otherwise it unwinds the call.
  virtual void signalSessionError(PlxSession *s, TwkErrorSType *err) = 0;
  // The RPC library's numbers and texts unless a library says otherwise.
  virtual const PlxDialect &dialect();
  // Called by the reading thread for every signal byte (12 to 19) removed
  // from between packets, after it was recorded.
  virtual void signalByte(PlxSession *s, uint8_t kind) {}

 protected:
  ~PlxPolicy() = default;
};

// The one-lock policy of the RPC library: the session's transport lock, held
// from the start of a command to the end of its sending.  raise() writes the
// trace line, builds the message (the text cut to 1,023 characters, then ", "
// and the extra text, within 1,024), leaves the lock and hands the error to
// deliver(), which unwinds.
class PlxOneLockPolicy : public PlxPolicy {
 public:
  void lock(PlxSession *s) override;
  void unlock(PlxSession *s) override;
  bool tryLock(PlxSession *s) override;
  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) final;

 protected:
  ~PlxOneLockPolicy() = default;
  // message is empty when the error came with no text.
  [[noreturn]] virtual void deliver(PlxSession *s, int number, const char *message) = 0;
};

constexpr size_t PLX_PEER_NAME_SIZE = 257;
constexpr size_t PLX_MIN_BUFFER_SIZE = 0x20000;  // 131,072
constexpr uint64_t PLX_DEFAULT_SEND_THRESHOLD = 65536;
constexpr size_t PLX_BUFFER_GROW_EXTRA = 8192;

struct PlxSession {
  uint8_t *outputStart;  // first output byte not yet written to the connection
  uint8_t *outputPtr;    // where the next packet is composed
  uint8_t *inputLimit;   // end of the bytes read so far
  uint8_t *inputPtr;     // first unread byte
  SsoSupContext *ssoContext;
  int64_t physicalBytesTransmitted;
  int64_t physicalBytesReceived;
  int64_t outBufSize;
  int64_t inBufSize;
  uint8_t *outputBuf;
  uint8_t *inputBuf;
  uint8_t *scratchBuf;
  int64_t scratchSize;
  int64_t bytesSavedByCompression;
  int64_t bytesSavedByDecompression;
  uint64_t sendThreshold;
  int64_t loginSignalSeen;
  uint64_t lastInputAlignOfs;
  uint64_t lastInputAlignNumUnprocessed;
  uint64_t lastInputGrowOfs;
  uint64_t lastOutputGrowOfs;
  PlxNetConnection netConnection;
  char peerName[PLX_PEER_NAME_SIZE];
  int32_t vellProcessId;
  int32_t loginSignalCount;
  int32_t wouldBlockCount;
  int32_t clientOnLocalNode;
  int32_t loggedIn;
  uint16_t commandSeq;
  uint8_t vellUsesSrp;
  uint8_t inReadErr;
  uint8_t errorSeen;
  uint8_t serverIsBigEndian;
  uint8_t swizzleTravBufs;
  uint8_t swapMode;
  uint8_t signalReceived;
  uint8_t fullCompressionEnabled;
  HostMutex lock;
  HostError socketError;
  int32_t traceIndex;  // newest record, -1 when the ring is empty
  PlxTraceRecord traceRing[PLX_TRACE_RING_SIZE];
  PlxPolicy *policy;
  // Composition state, so that a failed command never leaves a fragment in
  // the output: set from PlxBeginCmd to PlxFinishCmd, with the stream offset
  // (physicalBytesTransmitted + pending) at which the command began.
  uint8_t composing;
  int64_t cmdStreamOfs;
  // The sequence number before the command's own, given back when the
  // command is dropped with nothing of it sent (the peer sees no gap).
  uint16_t cmdSeqBefore;
  // Held around every call into the TLS state (none of which waits for the
  // peer), around a close, and by a break and the socket query while they
  // look at the connection (plx_conn_tls.cpp).
  HostMutex ioLock;
  // A break byte whose TLS record the TLS library has sealed but the socket
  // has not taken whole (under ioLock): it goes out before any other byte,
  // finished by a write of this same byte (plx_conn_tls.cpp).
  uint8_t tlsBreakHeld;
  uint8_t tlsBreakByte;
  // Bodies written straight from the caller's memory, each behind the
  // output composed before it (at outputBuf + cut); the writer that queued
  // them hands them to the connection in one gathered write before it
  // returns, since the caller's memory is only lent for the call.
  struct DirectPiece {
    size_t cut;
    const uint8_t *body;
    size_t length;
  };
  static constexpr uint32_t MAX_DIRECT_PIECES = 256;
  uint32_t directCount;
  int64_t directBytes;  // the queued bodies' bytes, for stream offsets
  DirectPiece direct[MAX_DIRECT_PIECES];
};

// ---- Creation and release. ----

// Makes a freshly allocated object a transport with no connection: buffers
// of the configured size (TARNWELL_PLX_BUFFER, at least 131,072), swap mode
// on until the first login reply, the lock, an empty ring, and tracing from
// TW_PLX_DEBUG.  policy is the library's locks and error path; it must
// outlive the transport.  A given trace file is written into instead of
// opening one (the caller keeps owning it).  Answers 1, or 0 after "malloc
// failure in PlxInitSession\n" on standard error (nothing printed when
// quietMalloc).
int PlxInitSession(PlxSession *s, int quiet, PlxPolicy *policy, FILE *traceFile = nullptr,
                   bool quietMalloc = false);
// Releases what the object holds (connection, buffers, scratch buffer,
// compression and single-sign-on contexts, trace file), not the object.
void PlxDestroy(PlxSession *s);
// PlxDestroy, then frees the object that *slotTransport points to (allocated
// with malloc) and sets *slotTransport to null; nothing when it is null.
void PlxFreeSession(PlxSession **slotTransport);

// The buffer size that a TARNWELL_PLX_BUFFER value asks for (null: unset):
// an integer literal (decimal, octal with a leading 0, hexadecimal with 0x);
// below 131,072, negative or unset gives 131,072.
size_t PlxBufferSizeFromText(const char *value);

// Closes the connection (TLS state and socket); the socket becomes -1.
void PlxCloseConnection(PlxSession *s);
void PlxFreeCompressionContext(PlxSession *s);
// The session's single-sign-on context, made zeroed on first use (2208 when
// it cannot be allocated); the transport owns it until PlxFreeSsoContext.
SsoSupContext *PlxAllocSsoContext(PlxSession *s);
// Destroys the context (its tokens and security handles) and frees it.
void PlxFreeSsoContext(PlxSession *s);

void PlxLock(PlxSession *s);
void PlxUnlock(PlxSession *s);

// Raises through the session's policy; never returns.
[[noreturn]] void PlxRaise(PlxSession *s, int number, const char *text, const char *extra);

// malloc, or on failure close the connection and raise 2208 with
// "malloc failed for <what>".
void *plxMalloc(PlxSession *s, size_t size, const char *what);

// ---- Output. ----

// Writes all n bytes to the connection, or raises.  The writers of the
// transport pass their connection writer; tests pass their own.
using PlxWriteFn = void (*)(PlxSession *s, const uint8_t *bytes, size_t n);

// Room for n bytes at outputPtr (the caller writes its packet there and
// advances outputPtr).  While more than 2 x sendThreshold bytes are pending,
// the oldest threshold-sized piece is written first; when n bytes do not fit
// behind outputPtr, every pending byte is written and composition starts
// again at the buffer's start; when they still do not fit, the buffer is
// replaced by one of n raised to a multiple of 8, plus 8,192 bytes.
uint8_t *reserveOutput(PlxSession *s, size_t n, PlxWriteFn write);
// Writes the first n pending bytes (n <= pending).
void flushThreshold(PlxSession *s, size_t n, PlxWriteFn write);
// Room for n bytes at a position that is a multiple of alignment (4 or 8)
// from the output buffer's start, preceded by the alignment packet that makes
// it so.
uint8_t *reserveAligned(PlxSession *s, size_t n, unsigned alignment, PlxWriteFn write);
// The same for a compressed chunk of an array: the pending output is not cut
// into threshold pieces, so that the array's compressed chunks pile up until
// the buffer is full or PlxFlushCompressed sends them in one write.  The
// buffer's layout is the one reserveAligned gives (the cut only moves
// outputStart), so the bytes on the wire are the same.
uint8_t *reserveGathered(PlxSession *s, size_t n, unsigned alignment, PlxWriteFn write);

// Array and traversal-buffer headers in the session's byte order.
size_t putArrayHeader(uint8_t *packet, const PlxSession *s, int argKind, uint32_t wireLen,
                      int64_t total, uint32_t uncomprLen);
size_t putTravBufHeader(uint8_t *packet, const PlxSession *s, uint32_t wireSize,
                        uint32_t uncomprSize, int status);

// ---- Input. ----

// Moves the unprocessed input to the start of the input buffer (with an
// InBufMoveLeft ring record) and answers the free space.
size_t compactInput(PlxSession *s);
// Free space for the next read: the input returns to the buffer's start when
// nothing is unprocessed; otherwise the space behind inputLimit, after
// compacting first when that is less than half the buffer and consumed bytes
// lie before inputPtr.
size_t PlxInputSpace(PlxSession *s);
// Grows the input buffer so that `missing` more bytes fit behind the
// unprocessed ones (to unprocessed + missing + 8,192 bytes), for a packet that
// must lie whole in it; raises 2208 "malloc failed for TWK transport input
// buffer" on failure.
void PlxGrowInput(PlxSession *s, size_t missing);
// When the input buffer is full of unprocessed bytes, doubles it (to no more
// than packetLength + 8,192 bytes when that is smaller, never beyond 2 GB,
// where 2239 closes the connection) and answers true; otherwise changes
// nothing and answers false.  For readers that wait for a whole packet
// without trusting its declared length: memory grows with what arrives.
bool PlxGrowInputWhenFull(PlxSession *s, uint64_t packetLength);

// Examines the packet at inputPtr: its kind, or PLX_MSG_NOT_READY (20) when
// it is not complete yet.  A protocol error in the input (packet kind above
// 19, PAD_N length outside 2..7: 2231; argument kind above 17: 2233) is
// traced with the packet's bytes and raised.
int framePacket(PlxSession *s);

#endif
