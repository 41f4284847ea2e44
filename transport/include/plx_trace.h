// The transport's trace: a ring of the last 1,000 packets and connection
// operations, kept in every session whether tracing is on or not, its dump,
// and the names that trace lines print for packets and requests.
#ifndef TW_PLX_TRACE_H
#define TW_PLX_TRACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct PlxSession;

constexpr int PLX_TRACE_RING_SIZE = 1000;

enum : uint8_t { PLX_DIR_RECEIVED = 0, PLX_DIR_SENT = 1, PLX_DIR_NONE = 2 };

struct PlxTraceRecord {
  int64_t streamOffset;  // position of the packet in its direction's byte stream
  int32_t size;          // bytes of the packet, or the count of a read or write
  int32_t a2;            // arrays: chunk's uncompressed length; trav bufs: body wire size
  int32_t a3;            // arrays: total (low 32 bits); trav bufs: uncompressed size
  int16_t line;          // source line of the reader or writer
  int16_t cmdSeq;        // sequence number of a command header, else -1
  int16_t kind;          // packet kind, PLX_TRACE_WRITE/READ/IN_BUF_MOVE_LEFT; -1 empty
  uint8_t argKind;       // argument kind (kind 8), request code (kind 7), else 0
  uint8_t direction;     // PLX_DIR_*
};

// Adds a record for a packet of size bytes at p that was just written into
// the output (stream offset: bytes transmitted + pending - size) and answers
// it, so that the writer can fill in a2, a3 or the sequence.  The argument
// kind is taken from p for kinds 7 and 8.
PlxTraceRecord *traceSend(PlxSession *s, const uint8_t *p, int32_t size, int line);
// The same for an array chunk or traversal buffer, with a2 and a3 filled in
// before the record is printed; notPending is the part of size (a body
// written straight from the caller's memory) not in the output yet.
PlxTraceRecord *traceSendArray(PlxSession *s, const uint8_t *p, int32_t size, int32_t notPending,
                               int32_t a2, int32_t a3, int line);
// Adds a record for a received packet about to be consumed (stream offset:
// bytes received - unprocessed input).
PlxTraceRecord *traceRecv(PlxSession *s, const uint8_t *p, int32_t size, int line);
// The same for an array chunk or traversal buffer, with a2 and a3.
PlxTraceRecord *traceRecvArray(PlxSession *s, const uint8_t *p, int32_t size, int32_t a2,
                               int32_t a3, int line);
// The same for a chunk at a known stream offset (one read straight into the
// caller's buffer, whose header is not in the input buffer).
PlxTraceRecord *traceRecvArrayAt(PlxSession *s, const uint8_t *p, int32_t size, int32_t a2,
                                 int32_t a3, int64_t streamOffset, int line);
// A connection operation (PLX_TRACE_WRITE, PLX_TRACE_READ, PLX_TRACE_IN_BUF_MOVE_LEFT)
// with its count or result.
PlxTraceRecord *traceConnection(PlxSession *s, int kind, int32_t count, int line);

// Whether trace lines are written: a level above 0 and a trace file open.
bool PlxTracing(const PlxSession *s);
// When tracing: "<time stamp> plx: " and the formatted text (which brings
// its own line end), flushed.
void PlxTraceLine(PlxSession *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The same whenever a trace file is open, whatever the level (lines that the
// session process asks for).
void PlxTraceLineForced(PlxSession *s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes the transport state and at most count records of the ring, oldest
// first, into the trace file; nothing without one.  count -1 prints no record
// unless the ring has wrapped (then one).
void dumpTrace(PlxSession *s, int count);
// The same into any stream.
void PlxDumpTraceTo(const PlxSession *s, FILE *f, int count);

// When tracing is on and a file is open: dumpTrace(30), "Error <text>", and,
// for a packet in the input buffer, its position and the bytes from the
// packet up to the end of the input received.
void traceErrorPacket(PlxSession *s, const char *text, const uint8_t *packet);

// One record as a line; index < 0 leaves the index out.
void printTraceRecord(const PlxTraceRecord *r, FILE *f, int index);

// The printed name of a packet, copied into buf and cut to size.
void plxPacketKindName(int kind, int argKind, char *buf, size_t size);

// The trace name of a request code, "TwkInvalidCall" for a code without one.
const char *PlxCmdName(int code);
// Installs the request names of the request catalogue: names[code] for
// 0 <= code < count (null entries have no name).  The table must outlive
// every session.
void PlxSetCmdNames(const char *const *names, int count);

// Trace level and file (kept in the connection).
void PlxSetTrace(PlxSession *s, int level);
void PlxSetTraceLevel(PlxSession *s, int level);
void PlxOpenTraceFile(PlxSession *s);
void PlxCloseTrace(PlxSession *s);

#endif
