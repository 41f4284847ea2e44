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

#include "plx_frame.h"

class PlxItemReader {
 public:
  struct Incomplete {};

  PlxItemReader(uint8_t *data, size_t length, bool swap)
      : data_(data), length_(length), swap_(swap) {}

  // Bytes consumed so far.
  size_t position() const { return pos_; }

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
  size_t assemble(int argKind, size_t elementSize, uint8_t *dest, size_t capacity,
                  const char *zeroText);

  uint8_t *data_;
  size_t length_;
  size_t pos_ = 0;
  bool swap_;
};

#endif
