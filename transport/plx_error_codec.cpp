// Encoding and decoding of error records (see plx_error_codec.h).
#include "plx_error_codec.h"

#include <lz4.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "plx_exception.h"
#include "plx_frame.h"
#include "plx_wire.h"

namespace {

constexpr int kErrBadPacketKind = 2231;
constexpr int kErrBadArgKind = 2233;
constexpr int kErrBadSize = 2239;
constexpr int kErrDecompress = 2166;
constexpr int kErrBadErrorRecord = 5007;
constexpr size_t kMaxText = TWK_ERR_STR_SIZE - 1;

// ---- Encoding ----

class Writer {
 public:
  Writer(std::vector<uint8_t> *out, uint64_t base, bool swap)
      : out_(out), base_(base), swap_(swap) {}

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
  void oops(const uint64_t *v, uint32_t n) {
    if (n == 0) {
      PlxPutEmptyArray(room(PLX_EMPTY_ARRAY_SIZE, 8));
      return;
    }
    PlxPutWord8Chunk(room(PLX_ARRAY_HEADER_SIZE + 8 * n, 8), swap_, PlxArg::OOP_ARRAY, v, n, n);
  }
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
  uint8_t *grow(size_t n) {
    size_t at = out_->size();
    out_->resize(at + n);
    return out_->data() + at;
  }
  std::vector<uint8_t> *out_;
  uint64_t base_;
  bool swap_;
};

// ---- Decoding ----

struct Incomplete {};

class Cursor {
 public:
  Cursor(uint8_t *data, size_t len, bool swap) : data_(data), len_(len), swap_(swap) {}

  size_t position() const { return pos_; }

  // The next argument item, which must be of argKind (or EMPTY_ARRAY when
  // allowEmpty); answers its frame.
  PlxFrame nextItem(int argKind, bool allowEmpty) {
    for (;;) {
      PlxFrame f = PlxExaminePacket(data_ + pos_, len_ - pos_);
      if (f.error != 0) throw PlxException(f.error, f.text);
      if (f.kind == PLX_MSG_NOT_READY) throw Incomplete{};
      if (f.kind == PLX_MSG_PAD_1 || f.kind == PLX_MSG_PAD_N || PlxIsSignalKind(f.kind)) {
        pos_ += f.length;
        continue;
      }
      if (f.kind == PLX_MSG_ERR) {
        throw PlxException(kErrBadErrorRecord, "PlxReadErr already withinError");
      }
      if (f.kind != PLX_MSG_CONTINUE) throw PlxException(kErrBadPacketKind);
      if (f.argKind != argKind && !(allowEmpty && f.argKind == PlxArg::EMPTY_ARRAY)) {
        throw PlxException(kErrBadArgKind);
      }
      return f;
    }
  }

  uint8_t *at() { return data_ + pos_; }
  void consume(size_t n) { pos_ += n; }

  uint64_t oop() {
    PlxFrame f = nextItem(PlxArg::OOP, false);
    uint64_t v = PlxGetInt64Item(at(), swap_);
    consume(f.length);
    return v;
  }
  int32_t int32() {
    PlxFrame f = nextItem(PlxArg::INT, false);
    int32_t v = static_cast<int32_t>(PlxGetInt32Item(at(), swap_));
    consume(f.length);
    return v;
  }
  uint8_t byte(int argKind) {
    PlxFrame f = nextItem(argKind, false);
    uint8_t v = PlxGetByteItem(at());
    consume(f.length);
    return v;
  }

  // An array of 1-byte (elementSize 1) or 8-byte elements in any number of
  // chunks; stores at most capacity elements and answers how many.
  size_t assemble(int argKind, size_t elementSize, uint8_t *dest, size_t capacity,
                  const char *zeroText) {
    PlxFrame f = nextItem(argKind, true);
    if (f.argKind == PlxArg::EMPTY_ARRAY) {
      consume(f.length);
      return 0;
    }
    int64_t total = PlxGetArrayHeader(at()).total;
    int64_t position = 0;
    size_t stored = 0;
    for (;;) {
      PlxArrayHeader h = PlxGetArrayHeader(at());
      if (f.argKind == PlxArg::EMPTY_ARRAY) h = PlxArrayHeader{};  // a chunk of size 0
      const size_t bytes = h.uncomprLen != 0 ? h.uncomprLen : h.wireLen;
      const size_t size = bytes / elementSize;
      if (size == 0) throw PlxException(kErrBadSize, zeroText);
      const size_t room = capacity - stored;
      if (room > 0) {
        const uint8_t *body = at() + h.bodyOffset;
        uint8_t plain[65536];
        if (h.uncomprLen != 0) {
          if (size > room) {
            char text[160];
            snprintf(text, sizeof text,
                     "plxUncompress failed decompression would exceed size of destination "
                     "buffer, destSize %zu < uncomprSize %zu",
                     room * elementSize, bytes);
            throw PlxException(kErrDecompress, text);
          }
          int got = LZ4_decompress_safe(reinterpret_cast<const char *>(body),
                                        reinterpret_cast<char *>(plain),
                                        static_cast<int>(h.wireLen), static_cast<int>(bytes));
          if (got != static_cast<int>(bytes)) {
            char text[200];
            snprintf(text, sizeof text,
                     "decompress failed, comprSize %u uncomprSize %zu destSize %zu; %s", h.wireLen,
                     bytes, room * elementSize, "LZ4_decompress_safe failure");
            throw PlxException(kErrDecompress, text);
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
          stored += n;
        } else {
          memcpy(dest + stored, body, n);
          stored += n;
        }
      }
      position += static_cast<int64_t>(size);
      consume(h.packetLen);
      if (position >= total) return stored;
      f = nextItem(argKind, true);
    }
  }

 private:
  uint8_t *data_;
  size_t len_;
  size_t pos_ = 0;
  bool swap_;
};

void presetRecord(TwkErrorSType *err) {
  err->exceptionObj = 0x14;
  err->context = 0x14;
  err->number = 0;
  err->argCount = 0;
  err->fatal = 0;
  err->message[0] = '\0';
  err->reason[0] = '\0';
  for (OopType &a : err->args) a = 1;
}

}  // namespace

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

int PlxDecodeErrorRecord(uint8_t *data, size_t len, bool swap, TwkErrorSType *err,
                         size_t *consumed) {
  Cursor c(data, len, swap);
  try {
    err->category = c.oop();
    if (err->category == 1) {
      throw PlxException(kErrBadErrorRecord, "PlxReadErr invalid error category oop");
    }
    presetRecord(err);
    err->exceptionObj = c.oop();
    err->number = c.int32();
    err->context = c.oop();
    err->fatal = c.byte(PlxArg::BOOL) != 0 ? 1 : 0;
    err->argCount = static_cast<int32_t>(
        c.assemble(PlxArg::OOP_ARRAY, 8, reinterpret_cast<uint8_t *>(err->args), TWK_MAX_ERROR_ARGS,
                   "packet size zero in AssembleI64Array"));
    size_t n = c.assemble(PlxArg::BYTE_ARRAY, 1, reinterpret_cast<uint8_t *>(err->message),
                          kMaxText, "packet size zero in AssembleByteArray");
    err->message[n] = '\0';
    n = c.assemble(PlxArg::BYTE_ARRAY, 1, reinterpret_cast<uint8_t *>(err->reason), kMaxText,
                   "packet size zero in AssembleByteArray");
    err->reason[n] = '\0';
  } catch (const Incomplete &) {
    return PLX_DECODE_INCOMPLETE;
  }
  if (consumed != nullptr) *consumed = c.position();
  return PLX_DECODE_DONE;
}
