// Reading argument items from a span of received bytes (see plx_item_reader.h).
#include "plx_item_reader.h"

#include <lz4.h>

#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "plx_exception.h"
#include "plx_wire.h"

namespace {

// A chunk's uncompressed length is a 16-bit field.
constexpr size_t kMaxChunkBytes = 0xFFFF;

}  // namespace

PlxFrame PlxItemReader::nextItem(int argKind, bool allowEmpty) {
  for (;;) {
    PlxFrame f = PlxExaminePacket(data_ + pos_, length_ - pos_);
    if (f.error != 0) throw PlxException(f.error, f.text);
    if (f.kind == PLX_MSG_NOT_READY) throw Incomplete{};
    if (f.kind == PLX_MSG_PAD_1 || f.kind == PLX_MSG_PAD_N || PlxIsSignalKind(f.kind)) {
      pos_ += f.length;
      continue;
    }
    if (f.kind == PLX_MSG_ERR) {
      throw PlxException(TWK_ERR_WITHIN_ERROR, "PlxReadErr already withinError");
    }
    if (f.kind != PLX_MSG_CONTINUE) throw PlxException(TWK_ERR_PACKET_KIND);
    if (f.argKind != argKind && !(allowEmpty && f.argKind == PlxArg::EMPTY_ARRAY)) {
      throw PlxException(TWK_ERR_ARG_KIND);
    }
    return f;
  }
}

uint8_t PlxItemReader::readByte(int argKind) {
  PlxFrame f = nextItem(argKind, false);
  uint8_t v = PlxGetByteItem(data_ + pos_);
  pos_ += f.length;
  return v;
}

int32_t PlxItemReader::readCanonInt() {
  PlxFrame f = nextItem(PlxArg::CanonINT, false);
  int32_t v = PlxGetCanonInt(data_ + pos_);
  pos_ += f.length;
  return v;
}

uint32_t PlxItemReader::readInt32(int argKind) {
  PlxFrame f = nextItem(argKind, false);
  uint32_t v = PlxGetInt32Item(data_ + pos_, swap_);
  pos_ += f.length;
  return v;
}

uint64_t PlxItemReader::readInt64(int argKind) {
  PlxFrame f = nextItem(argKind, false);
  uint64_t v = PlxGetInt64Item(data_ + pos_, swap_);
  pos_ += f.length;
  return v;
}

size_t PlxItemReader::assembleBytes(uint8_t *dest, size_t capacity) {
  return assemble(PlxArg::BYTE_ARRAY, 1, dest, capacity, "packet size zero in AssembleByteArray");
}

size_t PlxItemReader::assembleWord8(uint64_t *dest, size_t capacity, int argKind) {
  return assemble(argKind, 8, reinterpret_cast<uint8_t *>(dest), capacity,
                  "packet size zero in AssembleI64Array");
}

size_t PlxItemReader::assemble(int argKind, size_t elementSize, uint8_t *dest, size_t capacity,
                               const char *zeroText) {
  PlxFrame f = nextItem(argKind, true);
  if (f.argKind == PlxArg::EMPTY_ARRAY) {
    pos_ += f.length;
    return 0;
  }
  // The whole array is complete only when every chunk has come; nothing is
  // consumed until then, so that an incomplete array is read again whole.
  const size_t start = pos_;
  try {
    const int64_t total = PlxGetArrayHeader(data_ + pos_).total;
    int64_t position = 0;
    size_t stored = 0;
    for (;;) {
      // An EMPTY_ARRAY where a later chunk is expected is a chunk of size 0.
      const PlxArrayHeader h =
          f.argKind == PlxArg::EMPTY_ARRAY ? PlxArrayHeader{} : PlxGetArrayHeader(data_ + pos_);
      const size_t bytes = h.uncomprLen != 0 ? h.uncomprLen : h.wireLen;
      const size_t size = bytes / elementSize;
      if (size == 0) throw PlxException(TWK_ERR_PACKET_SIZE, zeroText);
      const size_t room = capacity - stored;
      if (room > 0) {
        const uint8_t *body = data_ + pos_ + h.bodyOffset;
        uint8_t plain[kMaxChunkBytes];
        if (h.uncomprLen != 0) {
          // A compressed chunk is decoded whole, so it must fit whole.
          if (size > room) {
            char text[200];
            snprintf(text, sizeof text,
                     "plxUncompress failed decompression would exceed size of destination "
                     "buffer, destSize %zu < uncomprSize %zu",
                     room * elementSize, bytes);
            throw PlxException(TWK_ERR_DECOMPRESS, text);
          }
          const int got = LZ4_decompress_safe(reinterpret_cast<const char *>(body),
                                              reinterpret_cast<char *>(plain),
                                              static_cast<int>(h.wireLen), static_cast<int>(bytes));
          if (got != static_cast<int>(bytes)) {
            char text[200];
            snprintf(text, sizeof text,
                     "decompress failed, comprSize %u uncomprSize %zu destSize %zu; %s", h.wireLen,
                     bytes, room * elementSize, "LZ4_decompress_safe failure");
            throw PlxException(TWK_ERR_DECOMPRESS, text);
          }
          body = plain;
        }
        const size_t n = size < room ? size : room;
        if (elementSize == 8) {
          for (size_t i = 0; i < n; i++) {
            uint64_t v;
            PlxGetWord8Elements(&v, body + 8 * i, 1, swap_);
            memcpy(dest + 8 * (stored + i), &v, 8);
          }
        } else {
          memcpy(dest + stored, body, n);
        }
        stored += n;
      }
      position += static_cast<int64_t>(size);
      pos_ += h.packetLen;
      if (position >= total) return stored;
      f = nextItem(argKind, true);
    }
  } catch (const Incomplete &) {
    pos_ = start;
    throw;
  }
}
