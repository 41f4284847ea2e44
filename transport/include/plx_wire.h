// The wire between a client library and its session process: packet kinds,
// argument kinds, and the pure encoders and decoders of single items.
//
// Nothing here touches a socket or a session: every function works on the
// bytes it is given, so tests and fuzz targets drive it directly.  The
// transport (plx_session.h) adds buffers, the connection and locks.
//
// Byte order.  The client is little-endian; `swap` says that the peer is not,
// i.e. that the numbers of argument items travel byte-reversed.  Writers put
// byte 2 = 1, or 0 when they reverse.  The 8-byte scalars (OOP, I64, U64)
// reverse each 32-bit half in place (low half first) and keep byte 2 = 1;
// CanonINT is never reversed.  Readers of scalars go by `swap`; readers of
// array and traversal-buffer headers go by byte 2 (PlxNormaliseArrayHeader).
#ifndef TW_PLX_WIRE_H
#define TW_PLX_WIRE_H

#include <cstddef>
#include <cstdint>

// Packet kinds: byte 0 of every packet.
enum : int {
  PLX_MSG_UNDEF = 0,
  PLX_MSG_CMD_OLD = 1,
  PLX_MSG_CONT_OLD = 2,
  PLX_MSG_KIND_3 = 3,
  PLX_MSG_HARD_BREAK = 4,
  PLX_MSG_SOFT_BREAK = 5,
  PLX_MSG_RESULT = 6,
  PLX_MSG_CMD = 7,
  PLX_MSG_CONTINUE = 8,
  PLX_MSG_ERR = 9,
  PLX_MSG_PAD_1 = 10,
  PLX_MSG_PAD_N = 11,
  PLX_SIGNAL_FROM_SESSION = 12,
  PLX_SIGNAL_KEEP_ALIVE = 13,
  PLX_SIGNAL_COMMIT = 14,
  PLX_SIGNAL_FINISH_TRANS = 15,
  PLX_SIGNAL_ABORT = 16,
  PLX_SIGNAL_LOST_OT = 17,
  PLX_SIGNAL_CANCEL_EV_WAIT = 18,
  PLX_SIGNAL_SESSION_DISCONN = 19,
  PLX_MSG_MAX_VALID = 19,
  // Kinds that never travel: a reader's "no complete packet yet", names for
  // traces, and the trace ring's record kinds.
  PLX_MSG_NOT_READY = 20,
  PLX_MSG_DEBUG_THREAD_WAITING = 21,
  PLX_CONNECTION_LOST = 22,
  PLX_NUM_PACKET_TYPES = 23,
  PLX_TRACE_WRITE = 24,
  PLX_TRACE_READ = 25,
  PLX_TRACE_RBYTE = 26,
  PLX_TRACE_IN_BUF_MOVE_LEFT = 27,
};

inline bool PlxIsSignalKind(int kind) {
  return kind >= PLX_SIGNAL_FROM_SESSION && kind <= PLX_SIGNAL_SESSION_DISCONN;
}

// Argument kinds: byte 1 of a PLX_MSG_CONTINUE packet.
struct PlxArg {
  enum : int {
    ARG_UNDEF = 0,
    CanonINT = 1,
    OOP = 2,
    BYTE = 3,
    BOOL = 4,
    UINT = 5,
    I64 = 6,
    U64 = 7,
    INT = 8,
    EMPTY_ARRAY = 9,
    OBJ_INFO = 10,
    I64_ARRAY = 11,
    U64_ARRAY = 12,
    OOP_ARRAY = 13,
    BYTE_ARRAY = 14,
    INT_ARRAY = 15,
    U16_ARRAY = 16,
    OBJ_REPORTS = 17,
    VYLOBJ_INFO = 18,
    MAX_ACCEPTED = 17,  // VYLOBJ_INFO is named and sized but refused on input
  };
};

inline bool PlxIsArrayArgKind(int argKind) {
  return argKind >= PlxArg::I64_ARRAY && argKind <= PlxArg::U16_ARRAY;
}

// Bytes a reader needs buffered before it looks further into a packet of the
// kind (0..19), respectively an argument item of the kind (0..18).
int PlxPacketMinSize(int kind);
int PlxArgMinSize(int argKind);

// Fixed sizes.
constexpr size_t PLX_CMD_HEADER_SIZE = 4;
constexpr size_t PLX_ERR_HEADER_SIZE = 3;
constexpr size_t PLX_BYTE_ITEM_SIZE = 3;
constexpr size_t PLX_CANON_INT_SIZE = 6;
constexpr size_t PLX_INT32_ITEM_SIZE = 8;
constexpr size_t PLX_INT64_ITEM_SIZE = 12;
constexpr size_t PLX_EMPTY_ARRAY_SIZE = 8;
constexpr size_t PLX_ARRAY_HEADER_SIZE = 16;
constexpr size_t PLX_TRAV_BUF_HEADER_SIZE = 16;
constexpr size_t PLX_OBJ_INFO_SIZE = 40;
constexpr size_t PLX_VYL_OBJ_INFO_SIZE = 56;

// Chunk limits of the writers.
constexpr uint32_t PLX_MAX_BYTE_CHUNK = 16000;
constexpr uint32_t PLX_MAX_WORD8_CHUNK = 2000;  // elements
constexpr uint32_t PLX_MAX_U16_CHUNK = 8000;    // elements

// The total of every chunk after the first: all ones.
constexpr int64_t PLX_LATER_CHUNK_TOTAL = -1;

// Filler bytes after a body of n bytes: n raised to a multiple of 8, minus n.
inline uint32_t PlxPadOf(uint64_t n) {
  return static_cast<uint32_t>(((n + 7) & ~uint64_t{7}) - n);
}
inline uint64_t PlxRound8(uint64_t n) {
  return (n + 7) & ~uint64_t{7};
}

// ---- Encoders.  Each writes one packet at p (the caller gives room) and
// answers its length. ----

size_t PlxPutCmdHeader(uint8_t *p, uint16_t seq, uint8_t requestCode);
// BYTE (argKind 3) or BOOL (4).
size_t PlxPutByteItem(uint8_t *p, int argKind, uint8_t value);
size_t PlxPutCanonInt(uint8_t *p, int32_t value);
// INT (8) or UINT (5).
size_t PlxPutInt32Item(uint8_t *p, bool swap, int argKind, uint32_t value);
// OOP (2), I64 (6) or U64 (7).
size_t PlxPutInt64Item(uint8_t *p, bool swap, int argKind, uint64_t value);
size_t PlxPutEmptyArray(uint8_t *p);
// The 16-byte header of an array chunk (kinds 11..16); answers the packet
// length, 16 + wireLen raised to a multiple of 8.  uncomprLen is 0 for a
// plain body; total is PLX_LATER_CHUNK_TOTAL after the first chunk.
size_t PlxPutArrayHeader(uint8_t *p, bool swap, int argKind, uint32_t wireLen, int64_t total,
                         uint32_t uncomprLen);
// The 16-byte header of an OBJ_REPORTS packet; status word 1 when status is
// non-zero.  Answers the packet length.
size_t PlxPutTravBufHeader(uint8_t *p, bool swap, uint32_t wireSize, uint32_t uncomprSize,
                           int status);

// Plain chunks with their bodies; filler bytes are written as zeros.  The
// body of a plain array chunk follows its filler.
size_t PlxPutByteChunk(uint8_t *p, bool swap, const uint8_t *bytes, uint32_t n, int64_t total);
// OOP_ARRAY, I64_ARRAY, U64_ARRAY or INT_ARRAY (elements already widened).
size_t PlxPutWord8Chunk(uint8_t *p, bool swap, int argKind, const uint64_t *values, uint32_t count,
                        int64_t total);
size_t PlxPutU16Chunk(uint8_t *p, bool swap, const uint16_t *units, uint32_t count, int64_t total);

// Alignment: the bytes missing before an item that needs `alignment` (4 or
// 8) at output position `offset` (from the start of the output buffer).
inline size_t PlxAlignMissing(uint64_t offset, unsigned alignment) {
  return static_cast<size_t>((alignment - offset % alignment) % alignment);
}
// Writes the alignment packet for `missing` bytes (0 to 7): nothing, PAD_1,
// or PAD_N of that length.  Answers missing.
size_t PlxPutAlignPad(uint8_t *p, size_t missing);

// ---- Decoders of complete items. ----

// BYTE, BOOL: byte 2.
inline uint8_t PlxGetByteItem(const uint8_t *p) {
  return p[2];
}
int32_t PlxGetCanonInt(const uint8_t *p);
// INT, UINT: bytes 4..7, reversed in swap mode whatever byte 2 says.
uint32_t PlxGetInt32Item(const uint8_t *p, bool swap);
// OOP, I64, U64: low half 4..7, high half 8..11, each reversed in swap mode.
uint64_t PlxGetInt64Item(const uint8_t *p, bool swap);

// An array chunk header after normalisation.
struct PlxArrayHeader {
  int argKind;
  uint32_t pad;         // filler bytes
  uint32_t wireLen;     // body bytes in this packet
  uint32_t uncomprLen;  // 0: the body is plain
  int64_t total;        // first chunk: the array's size; later chunks: -1
  size_t bodyOffset;    // 16 + pad for a plain body, 16 for a compressed one
  size_t packetLen;     // 16 + wireLen + pad
};

// Reverses an array or OBJ_REPORTS header in place when its byte 2 is not 1,
// and sets byte 2 to 1, so that a header is reversed once however often it is
// examined.  p must hold the 16 header bytes.
void PlxNormaliseArrayHeader(uint8_t *p);
void PlxNormaliseTravBufHeader(uint8_t *p);
// Reads a normalised header.
PlxArrayHeader PlxGetArrayHeader(const uint8_t *p);

struct PlxTravBufHeader {
  uint32_t pad;
  uint32_t wireSize;
  uint32_t uncomprSize;  // 0: the body is plain
  uint32_t status;
  size_t packetLen;  // 16 + wireSize + pad; the body starts at 16
};
PlxTravBufHeader PlxGetTravBufHeader(const uint8_t *p);

// An OBJ_INFO item (40 bytes; 56 in the Vyl variant, which adds vylBits and
// vylExtra).  Every field is reversed by its own width in swap mode, whatever
// byte 2 says; bytes 3 and 36..39 are not interpreted.
struct PlxObjInfo {
  uint16_t access;    // bytes 4..5
  uint16_t flagBits;  // bytes 6..7: implementation in bits 0 and 1
  uint64_t objId;
  uint64_t objClass;
  int64_t objSize;
  int32_t namedSize;
  uint64_t vylBits;   // Vyl variant only
  uint64_t vylExtra;  // Vyl variant only
};
PlxObjInfo PlxGetObjInfo(const uint8_t *p, bool swap, bool vyl);

// Copies n 8-byte elements, each fully byte-reversed in swap mode.
void PlxGetWord8Elements(uint64_t *dst, const uint8_t *src, size_t n, bool swap);

// ---- Byte order helpers. ----
uint16_t PlxLoadLe16(const uint8_t *p);
uint32_t PlxLoadLe32(const uint8_t *p);
uint64_t PlxLoadLe64(const uint8_t *p);
void PlxStoreLe16(uint8_t *p, uint16_t v);
void PlxStoreLe32(uint8_t *p, uint32_t v);
void PlxStoreLe64(uint8_t *p, uint64_t v);

#endif
