// Error records on the wire: the golden records both ways, the limits a
// reader keeps to, and malformed records.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "golden_vectors.h"
#include "plx_error_codec.h"
#include "plx_exception.h"
#include "plx_wire.h"
#include "support/golden_compare.h"

namespace {

// Builds the decoder's record type from a golden vector. The memset zeroes every field first, so
// argument slots past argCount and the bytes after each text's terminator are zero rather than
// stack leftovers when the record is encoded.
TwkErrorSType recordOf(const golden::ErrorRecord &v) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  err.category = v.category;
  err.exceptionObj = v.exceptionObj;
  err.number = v.number;
  err.context = v.context;
  err.fatal = v.fatal ? 1 : 0;
  err.argCount = v.argCount;
  for (int i = 0; i < v.argCount; i++) err.args[i] = v.args[i];
  strcpy(err.message, v.message);
  strcpy(err.reason, v.reason);
  return err;
}

// Runs the decoder once over the whole buffer and returns its status unchanged, so callers compare
// it with PLX_DECODE_DONE or PLX_DECODE_INCOMPLETE. The consumed count goes back through used only
// when a pointer is given.
int decode(std::vector<uint8_t> &bytes, bool swap, TwkErrorSType *err, size_t *used = nullptr) {
  size_t consumed = 0;
  int status = PlxDecodeErrorRecord(bytes.data(), bytes.size(), swap, err, &consumed);
  if (used != nullptr) *used = consumed;
  return status;
}

// Takes the bytes by value because decode needs a mutable vector. Returns the number of the
// PlxException the decoder throws, or 0 whenever decoding returns without throwing, whatever
// status it gives.
int errorNumberOfDecoding(std::vector<uint8_t> bytes, bool swap) {
  TwkErrorSType err;
  try {
    decode(bytes, swap, &err);
  } catch (const PlxException &e) {
    return e.number();
  }
  return 0;
}

TEST(ErrorRecordCodec, EncodeToGoldenBytes) {
  for (const golden::ErrorRecord &v : golden::kErrorRecords) {
    SCOPED_TRACE(v.description);
    // out starts with the vector's header bytes, so the encoder's items land at the same offsets
    // as in the golden record and the whole record can be compared from its first byte.
    std::vector<uint8_t> out(v.bytes, v.bytes + v.headerLength);
    PlxEncodeErrorRecord(&out, v.baseOffset, v.swap, recordOf(v));
    // The comparison covers v.length bytes and ignores the filler range named by the vector's two
    // fill fields, whose bytes carry no set value.
    EXPECT_TRUE(SameWireBytes(out, v.bytes, v.length, {v.fill[0], v.fill[1]}));
  }
}

TEST(ErrorRecordCodec, DecodeGoldenBytes) {
  for (const golden::ErrorRecord &v : golden::kErrorRecords) {
    SCOPED_TRACE(v.description);
    // The decoder sees only the items after the header, and used must reach the end, so no
    // trailing byte may be left unread.
    std::vector<uint8_t> bytes(v.bytes + v.headerLength, v.bytes + v.length);
    TwkErrorSType err;
    size_t used = 0;
    ASSERT_EQ(decode(bytes, v.swap, &err, &used), PLX_DECODE_DONE);
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(err.category, v.category);
    EXPECT_EQ(err.exceptionObj, v.exceptionObj);
    EXPECT_EQ(err.number, v.number);
    EXPECT_EQ(err.context, v.context);
    EXPECT_EQ(err.fatal != 0, v.fatal);
    ASSERT_EQ(err.argCount, v.argCount);
    for (int i = 0; i < v.argCount; i++) EXPECT_EQ(err.args[i], v.args[i]);
    // err is not initialised here, so the decoder itself must set every slot past argCount to
    // OOP_ILLEGAL.
    for (int i = v.argCount; i < TWK_MAX_ERROR_ARGS; i++) EXPECT_EQ(err.args[i], OOP_ILLEGAL);
    EXPECT_STREQ(err.message, v.message);
    EXPECT_STREQ(err.reason, v.reason);
  }
}

TEST(ErrorRecordCodec, SignalBytesBetweenItemsAreSkipped) {
  const golden::ErrorRecord &v = golden::kErrorRecords[0];
  // A keep-alive byte in front of every packet of the record.
  const size_t starts[] = {0, 12, 24, 32, 44, 47, 48, 80, 104, 112};
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < std::size(starts); i++) {
    bytes.push_back(PLX_SIGNAL_KEEP_ALIVE);
    bytes.insert(bytes.end(), v.bytes + starts[i], v.bytes + starts[i + 1]);
  }
  TwkErrorSType err;
  ASSERT_EQ(decode(bytes, false, &err), PLX_DECODE_DONE);
  EXPECT_EQ(err.number, 2710);
  EXPECT_EQ(err.argCount, 2);
  EXPECT_STREQ(err.message, "Hi");
}

TEST(ErrorRecordCodec, AnyCutShortRecordIsIncomplete) {
  const golden::ErrorRecord &v = golden::kErrorRecords[1];
  // Every proper prefix, from empty up to one byte short, must report PLX_DECODE_INCOMPLETE rather
  // than throwing or reporting done; the streamed cut names the failing length.
  for (size_t cut = 0; cut < v.length; cut++) {
    std::vector<uint8_t> bytes(v.bytes, v.bytes + cut);
    TwkErrorSType err;
    EXPECT_EQ(decode(bytes, true, &err), PLX_DECODE_INCOMPLETE) << cut;
  }
}

// A record of the client's own making with n arguments and the given texts.
std::vector<uint8_t> encodedRecord(int argCount, const std::string &message) {
  std::vector<uint8_t> out;
  // put pads out to the alignment, writes the pad bytes, then reserves n bytes and returns where
  // they start. If PlxAlignMissing reports 4 at size 12, out grows to 16 + n and the item starts
  // at offset 16. Each returned pointer is used before the next put, because resize may move the
  // buffer.
  auto put = [&](size_t n, unsigned alignment) {
    size_t missing = alignment > 1 ? PlxAlignMissing(out.size(), alignment) : 0;
    out.resize(out.size() + missing + n);
    PlxPutAlignPad(out.data() + out.size() - n - missing, missing);
    return out.data() + out.size() - n;
  };
  PlxPutInt64Item(put(12, 4), false, PlxArg::OOP, 231169);
  PlxPutInt64Item(put(12, 4), false, PlxArg::OOP, OOP_NIL);
  PlxPutInt32Item(put(8, 4), false, PlxArg::INT, 2318);
  PlxPutInt64Item(put(12, 4), false, PlxArg::OOP, OOP_NIL);
  PlxPutByteItem(put(3, 1), PlxArg::BOOL, 0);
  std::vector<uint64_t> args(argCount);
  for (int i = 0; i < argCount; i++) args[i] = 0x100 + i;
  // The same count is passed as this chunk's count and as the total. Arguments are 0x100 + i, so
  // 12 arguments run from 0x100 to 0x10B and the test can see which ones survive.
  PlxPutWord8Chunk(put(16 + 8 * argCount, 8), false, PlxArg::OOP_ARRAY, args.data(), argCount,
                   argCount);
  PlxPutByteChunk(put(16 + PlxRound8(message.size()), 8), false,
                  reinterpret_cast<const uint8_t *>(message.data()),
                  static_cast<uint32_t>(message.size()), static_cast<int64_t>(message.size()));
  // This closing empty array is what decodes to the empty reason checked below.
  PlxPutEmptyArray(put(8, 8));
  return out;
}

TEST(ErrorRecordCodec, KeepsTenArgumentsAnd1024Characters) {
  std::string message(2000, 'm');
  // Marking index 1023 shows that exactly 1024 characters are kept, not 1023.
  message[1023] = 'L';
  std::vector<uint8_t> bytes = encodedRecord(12, message);
  TwkErrorSType err;
  size_t used = 0;
  // The decoder keeps only the first ten arguments and the first 1024 characters, yet it must
  // still consume every byte, including the arguments and text it drops.
  ASSERT_EQ(decode(bytes, false, &err, &used), PLX_DECODE_DONE);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(err.argCount, 10);
  EXPECT_EQ(err.args[9], 0x109u);
  EXPECT_EQ(strlen(err.message), 1024u);
  EXPECT_EQ(err.message[1023], 'L');
  EXPECT_EQ(err.reason[0], '\0');
}

TEST(ErrorRecordCodec, EncoderSendsAtMostTenArguments) {
  TwkErrorSType err = recordOf(golden::kErrorRecords[0]);
  // With argCount raised to 12, the encoder writes no more than ten arguments, so the record
  // decodes back with argCount 10.
  err.argCount = 12;
  std::vector<uint8_t> out;
  PlxEncodeErrorRecord(&out, 0, false, err);
  TwkErrorSType back;
  ASSERT_EQ(decode(out, false, &back), PLX_DECODE_DONE);
  EXPECT_EQ(back.argCount, 10);
}

TEST(ErrorRecordCodec, MalformedRecords) {
  std::vector<uint8_t> illegalCategory(12);
  // A single OOP item holding OOP_ILLEGAL sits where the category is read.
  PlxPutInt64Item(illegalCategory.data(), false, PlxArg::OOP, OOP_ILLEGAL);
  EXPECT_EQ(errorNumberOfDecoding(illegalCategory, false), 5007);

  std::vector<uint8_t> errorInside(golden::kClientError, golden::kClientError + 24);
  // An error packet header of 0x09 0x00 0x00 follows 24 bytes of the client error.
  errorInside.insert(errorInside.end(), {0x09, 0x00, 0x00});
  EXPECT_EQ(errorNumberOfDecoding(errorInside, false), 5007);

  std::vector<uint8_t> intForOop(golden::kClientError + 24, golden::kClientError + 32);
  EXPECT_EQ(errorNumberOfDecoding(intForOop, false), 2233);

  // 0x06 frames as a result packet, which is not an item the decoder takes.
  std::vector<uint8_t> resultForOop = {0x06};
  EXPECT_EQ(errorNumberOfDecoding(resultForOop, false), 2231);

  // PAD_N with length 0 is refused by the examiner with 2231; the decoder passes on the same
  // number.
  std::vector<uint8_t> badPad = {0x0B, 0x00, 0x00, 0x00};
  EXPECT_EQ(errorNumberOfDecoding(badPad, false), 2231);
}

}  // namespace
