// PlxItemReader: reads argument items from a span of received bytes, the way
// the transport's readers read them from the input buffer, but without a
// connection: when the bytes end before an item does it throws
// PlxItemReader::Incomplete, and the caller decodes again once more bytes are
// there.  Alignment packets and signal bytes between items are skipped.
//
// Protocol errors throw PlxException: 2231 a packet that is not an argument
// item (or a packet kind above 19, or a bad PAD_N), 2233 an item of another
// kind than asked for (or a kind above 17), 2239 an array chunk of size 0,
// 2166 a compressed chunk that does not decode or does not fit, 5007 an error
// header where an item is expected.
//
// REQUIRES: the bytes are writable; array and traversal headers are
// normalised in place (see PlxNormaliseArrayHeader).
#ifndef TW_PLX_ITEM_READER_H
#define TW_PLX_ITEM_READER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plx_frame.h"
#include "plx_wire.h"

// The rules of one array received in chunks, the one place where they live:
// the item reader below and the transport's live reader both assemble
// through it.  Each chunk is checked (its kind, a filler count that matches
// its wire length, a size that is not 0, chunks that stay within the first
// chunk's total, a compressed body that fits) before anything of it is
// stored; at most capacity elements are stored, the rest is skipped.
// 8-byte elements are reversed in swap mode, bytes and 2-byte units never.
//
// Failures throw PlxException: 2233 a later chunk of another kind, 2239 a
// chunk of size 0 (an EMPTY_ARRAY where a later chunk belongs included), a
// filler count that does not match or chunks beyond the total, 2166 a
// compressed body that does not decode or does not fit in the room left.
// With cutCompressed a compressed chunk longer than the room left is decoded
// aside and its head kept, as texts of an error record are cut.
class PlxArrayAssembly {
 public:
  PlxArrayAssembly(int argKind, size_t width, uint8_t *dest, size_t capacity, bool swap,
                   bool cutCompressed)
      : argKind_(argKind),
        width_(width),
        dest_(dest),
        capacity_(capacity),
        swap_(swap),
        cutCompressed_(cutCompressed) {}

  // Refuses (2239 with text) a compressed chunk of more than bytes plain
  // bytes, for kinds whose chunks no sender makes longer.
  void limitCompressedChunks(size_t bytes, const char *text) {
    limitBytes_ = bytes;
    limitText_ = text;
  }

  // Checks the chunk whose 16-byte header (normalised) is at p and answers
  // it; the first call takes the array's total from it.
  PlxArrayHeader check(const uint8_t *p);
  // Where a plain body of the checked chunk is stored and how many of its
  // bytes are (0: none, the buffer is full); the rest of the body is skipped.
  size_t plainTarget(const PlxArrayHeader &h, uint8_t **at) const;
  // Stores the chunk's body (at body, wherever it lies) and moves on.
  void take(const PlxArrayHeader &h, const uint8_t *body);
  // After a plain body was placed at its plainTarget by the caller: reverses
  // it there in swap mode and moves on.
  void tookInPlace(const PlxArrayHeader &h);

  bool done() const { return started_ && position_ >= total_; }
  // Elements of the array still to come, the checked chunk's included.
  int64_t remaining() const { return total_ - position_; }
  size_t capacity() const { return capacity_; }
  size_t width() const { return width_; }
  size_t stored() const { return stored_; }
  // Bytes that decompression added, for the session's counters.
  int64_t savedByDecompression() const { return saved_; }

 private:
  size_t chunkElements(const PlxArrayHeader &h) const;
  void advance(const PlxArrayHeader &h, size_t storedNow);

  int argKind_;
  size_t width_;
  uint8_t *dest_;
  size_t capacity_;
  bool swap_;
  bool cutCompressed_;
  size_t limitBytes_ = 0;
  const char *limitText_ = nullptr;
  bool started_ = false;
  int64_t total_ = 0;
  int64_t position_ = 0;
  size_t stored_ = 0;
  int64_t saved_ = 0;
};

class PlxItemReader {
 public:
  struct Incomplete {};

  PlxItemReader(uint8_t *data, size_t length, bool swap)
      : data_(data), length_(length), swap_(swap) {}

  // Bytes consumed so far.
  size_t position() const { return pos_; }
  // The signal bytes skipped so far, in order.
  const std::vector<uint8_t> &signals() const { return signals_; }
  // Compressed texts longer than the capacity keep their head (error
  // records) instead of failing with 2166.
  void cutCompressedTexts() { cutCompressed_ = true; }

  // The next item, which must be of argKind (or EMPTY_ARRAY when allowEmpty);
  // answers its frame without consuming it.
  PlxFrame nextItem(int argKind, bool allowEmpty);

  uint8_t readByte(int argKind);  // BYTE or BOOL
  int32_t readCanonInt();
  uint32_t readInt32(int argKind);  // INT or UINT
  uint64_t readInt64(int argKind);  // OOP, I64 or U64

  // An array in any number of chunks (or EMPTY_ARRAY): stores at most
  // capacity bytes / elements and consumes the rest; answers what it stored.
  // 8-byte elements are reversed in swap mode; bytes never.
  size_t assembleBytes(uint8_t *dest, size_t capacity);
  size_t assembleWord8(uint64_t *dest, size_t capacity, int argKind);

 private:
  size_t assemble(int argKind, size_t elementSize, uint8_t *dest, size_t capacity);

  uint8_t *data_;
  size_t length_;
  size_t pos_ = 0;
  bool swap_;
  std::vector<uint8_t> signals_;
  bool cutCompressed_ = false;
};

#endif
