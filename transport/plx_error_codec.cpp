// Encoding and decoding of error records (see plx_error_codec.h).
#include "plx_error_codec.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "plx_exception.h"
#include "plx_item_reader.h"
#include "plx_wire.h"

namespace {

// One byte of each message and reason buffer is kept for the terminator.
constexpr size_t kMaxText = TWK_ERR_STR_SIZE - 1;

// ---- Encoding ----

class Writer {
 public:
  // base is the stream offset where out begins, so alignment is measured against the whole stream,
  // not just this vector.
  Writer(std::vector<uint8_t> *out, uint64_t base, bool swap)
      : out_(out), base_(base), swap_(swap) {}

  // Pads first so that the item starts at an aligned stream position, then hands back n fresh
  // bytes to write into.
  uint8_t *room(size_t n, unsigned alignment) {
    if (alignment > 1) {
      size_t missing = PlxAlignMissing(base_ + out_->size(), alignment);
      PlxPutAlignPad(grow(missing), missing);
    }
    return grow(n);
  }
  void oop(uint64_t v) { PlxPutInt64Item(room(PLX_INT64_ITEM_SIZE, 4), swap_, PlxArg::OOP, v); }
  void int32(int32_t v) {
    PlxPutInt32Item(room(PLX_INT32_ITEM_SIZE, 4), swap_, PlxArg::INT, static_cast<uint32_t>(v));
  }
  void boolean(bool v) { PlxPutByteItem(room(PLX_BYTE_ITEM_SIZE, 1), PlxArg::BOOL, v ? 1 : 0); }
  // No elements give an empty-array item; otherwise an 8-aligned header plus 8 bytes per element.
  void oops(const uint64_t *v, uint32_t n) {
    if (n == 0) {
      PlxPutEmptyArray(room(PLX_EMPTY_ARRAY_SIZE, 8));
      return;
    }
    PlxPutWord8Chunk(room(PLX_ARRAY_HEADER_SIZE + 8 * n, 8), swap_, PlxArg::OOP_ARRAY, v, n, n);
  }
  // Text is cut at kMaxText by strnlen, and its array is padded to a multiple of 8 by PlxRound8.
  void text(const char *t) {
    const uint32_t n = static_cast<uint32_t>(strnlen(t, kMaxText));
    if (n == 0) {
      PlxPutEmptyArray(room(PLX_EMPTY_ARRAY_SIZE, 8));
      return;
    }
    PlxPutByteChunk(room(PLX_ARRAY_HEADER_SIZE + PlxRound8(n), 8), swap_,
                    reinterpret_cast<const uint8_t *>(t), n, n);
  }

 private:
  // resize may move the data, so a pointer from room is valid only until the next room call; each
  // put uses it at once.
  uint8_t *grow(size_t n) {
    size_t at = out_->size();
    out_->resize(at + n);
    return out_->data() + at;
  }
  std::vector<uint8_t> *out_;
  uint64_t base_;
  bool swap_;
};

}  // namespace

// category is left untouched, so a category decoded before this call survives; every argument slot
// becomes OOP_ILLEGAL.
void PlxPresetErrorRecord(TwkErrorSType *err) {
  err->exceptionObj = OOP_NIL;
  err->context = OOP_NIL;
  err->number = 0;
  err->argCount = 0;
  err->fatal = 0;
  err->message[0] = '\0';
  err->reason[0] = '\0';
  for (OopType &a : err->args) a = OOP_ILLEGAL;
}

// The field order here must match PlxDecodeErrorItems exactly. argCount is clamped to
// 0..TWK_MAX_ERROR_ARGS, so -3 sends an empty array.
void PlxEncodeErrorRecord(std::vector<uint8_t> *out, uint64_t baseOffset, bool swap,
                          const TwkErrorSType &err) {
  Writer w(out, baseOffset, swap);
  w.oop(err.category);
  w.oop(err.exceptionObj);
  w.int32(err.number);
  w.oop(err.context);
  w.boolean(err.fatal != 0);
  int count = err.argCount;
  if (count < 0) count = 0;
  if (count > TWK_MAX_ERROR_ARGS) count = TWK_MAX_ERROR_ARGS;
  w.oops(err.args, static_cast<uint32_t>(count));
  w.text(err.message);
  w.text(err.reason);
}

// Too little data ends in PLX_DECODE_INCOMPLETE with err partly filled and out untouched. An
// illegal category throws PlxException, which is not caught here. When out is given, the reader
// position after each item is recorded in itemEnds.
int PlxDecodeErrorItems(uint8_t *data, size_t len, bool swap, bool withCategory, TwkErrorSType *err,
                        PlxErrorDecode *out) {
  PlxItemReader c(data, len, swap);
  c.cutCompressedTexts();
  std::vector<size_t> ends;
  auto ended = [&] {
    if (out != nullptr) ends.push_back(c.position());
  };
  try {
    if (withCategory) {
      err->category = c.readInt64(PlxArg::OOP);
      if (err->category == OOP_ILLEGAL) {
        throw PlxException(TWK_ERR_WITHIN_ERROR, "PlxReadErr invalid error category oop");
      }
      ended();
    }
    // Runs after the category read so that only the remaining fields are reset.
    PlxPresetErrorRecord(err);
    err->exceptionObj = c.readInt64(PlxArg::OOP);
    ended();
    err->number = static_cast<int32_t>(c.readInt32(PlxArg::INT));
    ended();
    err->context = c.readInt64(PlxArg::OOP);
    ended();
    err->fatal = c.readByte(PlxArg::BOOL) != 0 ? 1 : 0;
    ended();
    err->argCount =
        static_cast<int32_t>(c.assembleWord8(err->args, TWK_MAX_ERROR_ARGS, PlxArg::OOP_ARRAY));
    ended();
    // n is at most kMaxText, so the terminator always lands inside the buffer.
    size_t n = c.assembleBytes(reinterpret_cast<uint8_t *>(err->message), kMaxText);
    err->message[n] = '\0';
    ended();
    n = c.assembleBytes(reinterpret_cast<uint8_t *>(err->reason), kMaxText);
    err->reason[n] = '\0';
    ended();
  } catch (const PlxItemReader::Incomplete &) {
    return PLX_DECODE_INCOMPLETE;
  }
  if (out != nullptr) {
    out->consumed = c.position();
    out->signals = c.signals();
    out->itemEnds = std::move(ends);
  }
  return PLX_DECODE_DONE;
}

// Reads the full record, category included, and reports the bytes consumed only when decoding
// completed.
int PlxDecodeErrorRecord(uint8_t *data, size_t len, bool swap, TwkErrorSType *err,
                         size_t *consumed) {
  PlxErrorDecode out{};
  const int r = PlxDecodeErrorItems(data, len, swap, true, err, &out);
  if (r == PLX_DECODE_DONE && consumed != nullptr) *consumed = out.consumed;
  return r;
}
