// Reading argument items from a span of received bytes (see plx_item_reader.h).
#include "plx_item_reader.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "err_num.h"
#include "plx_compress.h"
#include "plx_exception.h"
#include "plx_wire.h"

namespace {

// Picks the message by element width: 2 names the short array, 1 the byte array, and every other
// width (the 8-byte arrays) the I64 array.
const char *zeroTextOf(size_t width) {
  if (width == 2) return "packet size zero in AssembleShortArray";
  return width == 1 ? "packet size zero in AssembleByteArray"
                    : "packet size zero in AssembleI64Array";
}

// Byte-reverses each of the n 8-byte words at p in place; copying through a local lets p sit at
// any alignment.
void reverseWords(uint8_t *p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint64_t v;
    memcpy(&v, p + 8 * i, 8);
    v = __builtin_bswap64(v);
    memcpy(p + 8 * i, &v, 8);
  }
}

}  // namespace

// ---- PlxArrayAssembly ----

size_t PlxArrayAssembly::chunkElements(const PlxArrayHeader &h) const {
  // A compressed chunk is counted by its decoded length and a plain one by its wire length, so a
  // chunk with uncomprLen 16000 and width 8 holds 2000 elements whatever its wireLen is.
  return (h.uncomprLen != 0 ? h.uncomprLen : h.wireLen) / width_;
}

// Validates the chunk header at p and returns it, throwing PlxException on any mismatch; the
// empty-array test comes first because its kind would otherwise be reported as a wrong argument
// kind.
PlxArrayHeader PlxArrayAssembly::check(const uint8_t *p) {
  // Where a later chunk is expected an empty array is a chunk of size 0.
  if (p[1] == PlxArg::EMPTY_ARRAY) throw PlxException(TWK_ERR_PACKET_SIZE, zeroTextOf(width_));
  if (p[1] != argKind_) throw PlxException(TWK_ERR_ARG_KIND);
  const PlxArrayHeader h = PlxGetArrayHeader(p);
  // A filler count that does not match the body's length would put the body
  // somewhere else than the sender did.
  if (h.pad != PlxPadOf(h.wireLen)) {
    throw PlxException(TWK_ERR_PACKET_SIZE, "array packet pad does not match its wire length");
  }
  // Only the first chunk sets the total; the totals of later chunks are not compared with it.
  if (!started_) {
    started_ = true;
    total_ = h.total;
  }
  const size_t size = chunkElements(h);
  if (size == 0) throw PlxException(TWK_ERR_PACKET_SIZE, zeroTextOf(width_));
  if (h.uncomprLen != 0 && limitText_ != nullptr && h.uncomprLen > limitBytes_) {
    throw PlxException(TWK_ERR_PACKET_SIZE, limitText_);
  }
  // With total 5000 and position 4000, a chunk of 2000 elements is refused because only 1000
  // remain.
  if (static_cast<int64_t>(size) > total_ - position_) {
    throw PlxException(TWK_ERR_PACKET_SIZE, "array chunks exceed the array's total");
  }
  // A compressed chunk is decoded straight into the caller's buffer, so it
  // must fit whole in the room left (unless its head is all that is kept).
  const size_t room = capacity_ - stored_;
  // With no room left, the chunk's elements are dropped and not decoded, so it need not fit;
  // cutCompressed_ lets take decode an oversized chunk aside instead.
  if (h.uncomprLen != 0 && room > 0 && size > room && !cutCompressed_) {
    char text[200];
    snprintf(text, sizeof text,
             "plxUncompress failed decompression would exceed size of destination buffer, "
             "destSize %zu < uncomprSize %u, line %d",
             room * width_, h.uncomprLen, __LINE__);
    throw PlxException(TWK_ERR_DECOMPRESS, text);
  }
  return h;
}

// Answers where a plain chunk's body belongs in dest and how many of its bytes fit there, for
// bodies that are read straight into place.
size_t PlxArrayAssembly::plainTarget(const PlxArrayHeader &h, uint8_t **at) const {
  const size_t room = capacity_ - stored_;
  const size_t size = chunkElements(h);
  *at = dest_ + stored_ * width_;
  return (size < room ? size : room) * width_;
}

// stored_ counts elements written to dest and position_ counts elements passed in the stream: with
// capacity 100, a 150-element chunk leaves stored_ at 100 and position_ at 150.
void PlxArrayAssembly::advance(const PlxArrayHeader &h, size_t storedNow) {
  stored_ += storedNow;
  position_ += static_cast<int64_t>(chunkElements(h));
}

void PlxArrayAssembly::take(const PlxArrayHeader &h, const uint8_t *body) {
  const size_t room = capacity_ - stored_;
  const size_t size = chunkElements(h);
  const size_t n = size < room ? size : room;
  // A chunk that finds the buffer full still moves position_, so the rest of the array is passed
  // over.
  if (n == 0) return advance(h, 0);
  uint8_t *out = dest_ + stored_ * width_;
  if (h.uncomprLen == 0) {
    if (width_ == 8) {
      PlxGetWord8Elements(reinterpret_cast<uint64_t *>(out), body, n, swap_);
    } else {
      memcpy(out, body, n * width_);
    }
    return advance(h, n);
  }
  char text[256];
  // A chunk that is cut is decoded aside (on the heap: readers run on the
  // application's threads, whose stacks may be small).
  const bool whole = n == size;
  // The vector is allocated only when the chunk is cut; a whole chunk decodes directly into out.
  std::vector<uint8_t> aside(whole ? 0 : h.uncomprLen);
  uint8_t *to = whole ? out : aside.data();
  if (PlxDecodeBody(body, h.wireLen, h.uncomprLen, to, whole ? room * width_ : aside.size(),
                    __LINE__, text, sizeof text) != 0) {
    throw PlxException(TWK_ERR_DECOMPRESS, text);
  }
  // For example, a chunk decoded from 4000 wire bytes to 16000 adds 12000 to saved_.
  saved_ += static_cast<int64_t>(h.uncomprLen) - static_cast<int64_t>(h.wireLen);
  if (!whole) memcpy(out, aside.data(), n * width_);
  // Decoded words are swapped after decoding and only for the n elements kept.
  if (width_ == 8 && swap_) reverseWords(out, n);
  advance(h, n);
}

// The body already lies at plainTarget's address, so all that is left is to swap words when needed
// and advance.
void PlxArrayAssembly::tookInPlace(const PlxArrayHeader &h) {
  uint8_t *at;
  const size_t bytes = plainTarget(h, &at);
  if (width_ == 8 && swap_) reverseWords(at, bytes / 8);
  advance(h, bytes / width_);
}

// ---- PlxItemReader ----

PlxFrame PlxItemReader::nextItem(int argKind, bool allowEmpty) {
  // Skips filler and signal packets, keeping signal kinds in arrival order, until it reaches a
  // continue packet; that packet is not consumed, and the caller advances pos_ by its length.
  for (;;) {
    PlxFrame f = PlxExaminePacket(data_ + pos_, length_ - pos_);
    if (f.error != 0) throw PlxException(f.error, f.text);
    if (f.kind == PLX_MSG_NOT_READY) throw Incomplete{};
    if (f.kind == PLX_MSG_PAD_1 || f.kind == PLX_MSG_PAD_N || PlxIsSignalKind(f.kind)) {
      if (PlxIsSignalKind(f.kind)) signals_.push_back(static_cast<uint8_t>(f.kind));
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

// Each reader takes the next item of its kind, decodes it at pos_ and then moves past the item's
// whole packet length.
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
  return assemble(PlxArg::BYTE_ARRAY, 1, dest, capacity);
}

size_t PlxItemReader::assembleWord8(uint64_t *dest, size_t capacity, int argKind) {
  return assemble(argKind, 8, reinterpret_cast<uint8_t *>(dest), capacity);
}

// Answers the number of elements stored, which is 0 for an empty array and can be below the
// array's total when capacity is smaller.
size_t PlxItemReader::assemble(int argKind, size_t elementSize, uint8_t *dest, size_t capacity) {
  PlxFrame f = nextItem(argKind, true);
  if (f.argKind == PlxArg::EMPTY_ARRAY) {
    pos_ += f.length;
    return 0;
  }
  // The whole array is complete only when every chunk has come; nothing is
  // consumed until then, so that an incomplete array is read again whole.
  const size_t start = pos_;
  try {
    // A fresh assembly is built for each attempt, so a retry after Incomplete rewrites dest from
    // the first chunk.
    PlxArrayAssembly a(argKind, elementSize, dest, capacity, swap_, cutCompressed_);
    for (;;) {
      const PlxArrayHeader h = a.check(data_ + pos_);
      a.take(h, data_ + pos_ + h.bodyOffset);
      pos_ += h.packetLen;
      if (a.done()) return a.stored();
      f = nextItem(argKind, true);
    }
  } catch (const Incomplete &) {
    pos_ = start;
    throw;
  }
}
