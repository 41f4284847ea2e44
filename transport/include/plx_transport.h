// The transport's operations on a session: composing and sending commands,
// reading replies item by item, breaks, and the errors they raise.
//
// Errors are raised through the session's policy (PlxRaise) and never return.
// An error raised while a command is being composed abandons the command: the
// part still pending in the output buffer is discarded while none of it has
// left; once part of it has left, the connection is closed (the stream never
// carries a fragment and the next call fails with 4137).  An error that leaves
// the input out of step with the stream (a bad packet kind or PAD_N length,
// chunks that overshoot their array's total, a packet that cannot be consumed)
// closes the connection too.
#ifndef TW_PLX_TRANSPORT_H
#define TW_PLX_TRANSPORT_H

#include <cstddef>
#include <cstdint>

class PlxException;

#include "err_num.h"
#include "plx_item_reader.h"
#include "plx_session.h"
#include "twk_error.h"
#include "twk_trav_buf.h"

// Bytes the readers ask for in one read.
constexpr size_t PLX_READ_CHUNK = 16256;

// ---- Raising (plx_errors.cpp). ----

[[noreturn]] void plxError(PlxSession *s, int number, const char *text, const char *extra);
[[noreturn]] void PlxPacketKindError(PlxSession *s, int got, int expected, const uint8_t *packet,
                                     int line);
[[noreturn]] void PlxArgKindError(PlxSession *s, int got, int expected, const uint8_t *packet);
[[noreturn]] void arraySizeError(PlxSession *s, int64_t size, int64_t limit);
[[noreturn]] void swizzleError(PlxSession *s, const char *text);
// The input is out of step with the stream: trace the packet, close the
// connection and raise number with text.
[[noreturn]] void plxInputDesync(PlxSession *s, int number, const char *text,
                                 const uint8_t *packet);
// Called by PlxRaise while a command is being composed: discards the pending
// command, or closes the connection when part of it has left.
void PlxAbandonCommand(PlxSession *s);

// ---- Composing and sending (plx_send_*.cpp). ----

void PlxBeginCmd(PlxSession *s, int requestCode);
void PlxFinishCmd(PlxSession *s);
void PlxSendByte(PlxSession *s, int argKind, uint8_t value);
void PlxSendCanonInt(PlxSession *s, int32_t value);
void PlxSendInt32(PlxSession *s, uint32_t value, int argKind);
void PlxSendInt64(PlxSession *s, uint64_t value, int argKind);
void PlxSendEmptyArray(PlxSession *s);
void PlxSendByteArray(PlxSession *s, const uint8_t *bytes, int64_t length);
void PlxSendI64Array(PlxSession *s, const int64_t *values, int64_t count);
void PlxSendOopArray(PlxSession *s, const uint64_t *values, int64_t count);
void sendWord8Array(PlxSession *s, const uint64_t *values, int64_t count, int argKind);
void PlxSendIntArrayChunked(PlxSession *s, const int32_t *ints, int64_t count);
// One INT_ARRAY chunk of count integers (at most 2,000) with the given total.
void PlxSendIntArray(PlxSession *s, const int32_t *ints, int64_t count, int64_t total);
// One OBJ_REPORTS packet of length bytes of reports.  reports may be changed
// (byte-reversed in place) only when mayModify.
void PlxSendTravBuf(PlxSession *s, uint32_t length, uint8_t *reports, int compress, int mayModify,
                    int forceSwizzle, int status);
// The store-then-execute items: with trav null those of request 132, else
// those of request 172 after its two object lists; each ends with the store
// buffer.
void PlxSendStoreTravDoArgs(PlxSession *s, TwkStoreTravDoArgsSType *args,
                            TwkClampedTravArgsSType *trav);
// The counts the record's source text and argument list go out with: a
// NULL text or list is an empty array whatever count the record gives, as
// the execute and perform exports send a NULL array that comes with a count.
int64_t PlxStoreTravDoSourceSize(const TwkStoreTravDoArgsSType *args);
int64_t PlxStoreTravDoNumArgs(const TwkStoreTravDoArgsSType *args);
void PlxSendErr(PlxSession *s, const TwkErrorSType *err);
void sendOutput(PlxSession *s);
// Queues n bytes of the caller's memory to follow the output composed so
// far.  REQUIRES: PlxFlushDirect before the caller's memory is given back
// (every writer that queues calls it before it returns).
void PlxQueueDirect(PlxSession *s, const uint8_t *body, size_t n);
// Writes the pending output with the queued bodies between its pieces, in
// gathered writes, finishing short ones; the output is then empty.
void PlxFlushDirect(PlxSession *s);
// The compressed counterpart of PlxFlushDirect, after the last compressed
// chunk of an array: when the pending output holds more than 2 x
// sendThreshold bytes (where reserveOutput would cut a threshold piece), all
// of it goes in one write, and composition goes on where it stands;
// otherwise it stays pending, so that a short command is still one write.
void PlxFlushCompressed(PlxSession *s);
void writeAll(PlxSession *s, const uint8_t *buf, size_t n);
// One write: the bytes written, -1 interrupted, -2 would block and now
// writable; a failure closes the connection and raises 4137.
int64_t writeOutput(PlxSession *s, const uint8_t *buf, size_t n);

// ---- Reading (plx_read_*.cpp). ----

int PlxNextPacket(PlxSession *s);
// As PlxNextPacket, but an array chunk is answered as soon as its 16-byte
// header is buffered (its body may still be on its way).
int PlxNextChunk(PlxSession *s);
// An error inside an array (thrown by its assembly at the chunk p): closes
// the connection, since the rest of the array would be taken for the next
// items, and raises it.
[[noreturn]] void PlxArrayFailed(PlxSession *s, const PlxException &e, int argKind, uint8_t *p);
// Reads the rest of the plain body of the checked chunk `cur` (have bytes of
// it already at `at`, its place in the caller's buffer; the input buffer
// empty) straight into the caller's buffer, and in the same reads the chunks
// that the sender is expected to send next (plx_read_direct.cpp).  Leaves
// the input buffer holding whatever was read behind the last chunk taken.
void PlxReadBodiesDirect(PlxSession *s, PlxArrayAssembly &a, PlxArrayHeader cur, uint8_t *at,
                         size_t have, int argKind);
int pollPacketKind(PlxSession *s, int handleErrors);
size_t fillInput(PlxSession *s, size_t n);
// The next real packet, an argument item of argKind or EMPTY_ARRAY;
// unconsumed.
uint8_t *nextArgPacket(PlxSession *s, int argKind);
int consumePacket(PlxSession *s, size_t n);
void PlxConsumeResultPacket(PlxSession *s);
uint8_t *PlxPeekResult(PlxSession *s);

uint8_t PlxReadByte(PlxSession *s);
uint8_t PlxReadBool(PlxSession *s);
int32_t PlxReadInt(PlxSession *s);
uint32_t PlxReadUInt(PlxSession *s);
uint64_t PlxReadOop(PlxSession *s);
int64_t PlxReadI64(PlxSession *s);
int32_t PlxReadCanonInt(PlxSession *s);
void PlxReadResult(PlxSession *s);
void PlxReadResultEnd(PlxSession *s);
int64_t AssembleByteArray(PlxSession *s, uint8_t *buffer, int64_t capacity);
// The reader under AssembleByteArray and AssembleI64Array, for any array kind
// of elements of `width` bytes (1, 2 or 8), through PlxArrayAssembly.
struct PlxArrayOptions {
  bool cutCompressed = false;  // see PlxArrayAssembly
  size_t limitBytes = 0;       // with limitText: see limitCompressedChunks
  const char *limitText = nullptr;
};
int64_t PlxAssembleArray(PlxSession *s, int argKind, size_t width, uint8_t *dest, int64_t capacity,
                         const PlxArrayOptions &options);
int64_t AssembleI64Array(PlxSession *s, uint64_t *buffer, int64_t capacity, int argKind);
// Answers the packet's status word.
uint32_t PlxReadTravBuf(PlxSession *s, TwkTravBufType *dest);

// The caller's object-information record (the fields of TwkObjInfoSType and
// TwkVylInfoSType that the reply fills).
struct PlxObjInfoOut {
  uint64_t objId;
  uint64_t objClass;
  int64_t objSize;
  int32_t namedSize;
  uint16_t access;
  uint16_t flagBits;
  uint64_t vylBits;    // Vyl variant
  uint64_t vylExtra;   // Vyl variant
  int64_t valueBytes;  // Vyl variant: bytes of the value stored (OOPs x 8)
};
int64_t PlxReadObjInfo(PlxSession *s, PlxObjInfoOut *info, uint8_t *buffer, int64_t capacity);
int64_t PlxReadVylObjInfo(PlxSession *s, PlxObjInfoOut *info, uint8_t *buffer, int64_t capacity);

void PlxReadErr(PlxSession *s, TwkErrorSType *err);
int PlxReadErrRecord(PlxSession *s, TwkErrorSType *err);
int PlxPollForPacket(PlxSession *s, int timeoutMs);

// ---- Connection level (plx_conn_*.cpp). ----

// Reads exactly n bytes straight into dest.
void readDirect(PlxSession *s, uint8_t *dest, size_t n);
// After a failed read (result 0 or negative): 1 to read again, or raises.
int handleSocketErrors(PlxSession *s, int64_t result);
void PlxHardBreak(PlxSession *s);
void PlxSoftBreak(PlxSession *s);
void sendBreak(PlxSession *s, uint8_t byte);
// sendBreak with its outcome: 1 written, 0 not sent (a command is being
// composed, the login has not completed, or the socket would not take the
// byte at once), -1 the write failed (err filled).
int PlxSendBreakStatus(PlxSession *s, uint8_t byte, HostError *err);

#endif
