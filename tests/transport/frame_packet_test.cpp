// Examination of received packets: kinds, minimum sizes, completeness,
// header normalisation and protocol errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "golden_vectors.h"
#include "plx_frame.h"
#include "plx_wire.h"

namespace {

// One examination case: the bytes handed to PlxExaminePacket and the kind, length and error number
// expected back. Length is compared only when the expected error is 0.
struct Case {
  const char *what;
  std::vector<uint8_t> bytes;
  int kind;  // PLX_MSG_NOT_READY for incomplete
  size_t length;
  int error;
};

// An OBJ_INFO item one byte short of its 40.
std::vector<uint8_t> objInfoShortByOne() {
  // The examiner must answer not ready until the fortieth byte arrives.
  std::vector<uint8_t> bytes(39, 0);
  bytes[0] = 0x08;
  bytes[1] = 0x0A;
  return bytes;
}

TEST(FramePacket, KindsSizesAndErrors) {
  // Cases with a length but PLX_MSG_NOT_READY report how many bytes the packet needs, without
  // calling it complete. The signal-byte case frames only its first byte, and the result behind it
  // waits for the next examination.
  const Case cases[] = {
      {"nothing buffered", {}, PLX_MSG_NOT_READY, 0, 0},
      {"result", {0x06}, PLX_MSG_RESULT, 1, 0},
      {"hard break", {0x04}, PLX_MSG_HARD_BREAK, 1, 0},
      {"signal byte", {0x0D, 0x06}, PLX_SIGNAL_KEEP_ALIVE, 1, 0},
      {"last signal kind", {0x13}, PLX_SIGNAL_SESSION_DISCONN, 1, 0},
      {"command header incomplete", {0x07, 0x01, 0x00}, PLX_MSG_NOT_READY, 0, 0},
      {"command header", {0x07, 0x01, 0x00, 0x0D}, PLX_MSG_CMD, 4, 0},
      {"error header incomplete", {0x09, 0x00}, PLX_MSG_NOT_READY, 0, 0},
      {"error header", {0x09, 0x00, 0x00}, PLX_MSG_ERR, 3, 0},
      {"old command kind is framed; readers refuse it", {0x01, 0, 0, 0}, PLX_MSG_CMD_OLD, 4, 0},
      {"PAD_1", {0x0A}, PLX_MSG_PAD_1, 1, 0},
      {"PAD_N length byte missing", {0x0B}, PLX_MSG_NOT_READY, 0, 0},
      {"PAD_N 2", {0x0B, 0x02}, PLX_MSG_PAD_N, 2, 0},
      {"PAD_N 7", {0x0B, 0x07, 0, 0, 0, 0, 0}, PLX_MSG_PAD_N, 7, 0},
      {"PAD_N 6 with 5 bytes buffered", {0x0B, 0x06, 0, 0, 0}, PLX_MSG_NOT_READY, 6, 0},
      {"PAD_N 0 would never advance", {0x0B, 0x00}, PLX_MSG_NOT_READY, 0, 2231},
      {"PAD_N 1 would lose the length byte", {0x0B, 0x01}, PLX_MSG_NOT_READY, 0, 2231},
      {"PAD_N 8 is longer than any alignment",
       {0x0B, 0x08, 0, 0, 0, 0, 0, 0},
       PLX_MSG_NOT_READY,
       0,
       2231},
      {"PAD_N 255", {0x0B, 0xFF}, PLX_MSG_NOT_READY, 0, 2231},
      {"packet kind 20", {0x14}, PLX_MSG_NOT_READY, 0, 2231},
      {"packet kind 255", {0xFF, 0x00}, PLX_MSG_NOT_READY, 0, 2231},
      {"argument item, kind byte only", {0x08}, PLX_MSG_NOT_READY, 0, 0},
      {"VYLOBJ_INFO is refused", {0x08, 0x12}, PLX_MSG_NOT_READY, 0, 2233},
      {"argument kind 200", {0x08, 0xC8}, PLX_MSG_NOT_READY, 0, 2233},
      {"INT incomplete", {0x08, 0x08, 0x01, 0x00, 0x01, 0x00, 0x00}, PLX_MSG_NOT_READY, 0, 0},
      {"INT", {0x08, 0x08, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, PLX_MSG_CONTINUE, 8, 0},
      {"BOOL", {0x08, 0x04, 0x01}, PLX_MSG_CONTINUE, 3, 0},
      {"CanonINT", {0x08, 0x01, 1, 2, 3, 4}, PLX_MSG_CONTINUE, 6, 0},
      {"OBJ_INFO needs 40 bytes", objInfoShortByOne(), PLX_MSG_NOT_READY, 0, 0},
      {"EMPTY_ARRAY", {0x08, 0x09, 0x00, 0x01, 0, 0, 0, 0}, PLX_MSG_CONTINUE, 8, 0},
      {"array header incomplete",
       {0x08, 0x0E, 0x01, 0x03, 0x05, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0},
       PLX_MSG_NOT_READY,
       0,
       0},
      {"array body incomplete",
       {0x08, 0x0E, 0x01, 0x03, 0x05, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'h'},
       PLX_MSG_NOT_READY,
       24,
       0},
      {"traversal buffer with its header only",
       {0x08, 0x11, 0x01, 0x00, 0x30, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       PLX_MSG_CONTINUE,
       64,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The examiner may rewrite a header in place, as the reversed traversal test shows, so each
    // case gets its own copy.
    std::vector<uint8_t> bytes = c.bytes;
    PlxFrame f = PlxExaminePacket(bytes.data(), bytes.size());
    EXPECT_EQ(f.error, c.error);
    EXPECT_EQ(f.kind, c.kind);
    // On an error the kind stays PLX_MSG_NOT_READY and only the text is checked, which must not be
    // empty.
    if (c.error == 0) {
      EXPECT_EQ(f.length, c.length);
    } else {
      EXPECT_NE(f.text[0], '\0');
    }
  }
}

TEST(FramePacket, ErrorTexts) {
  uint8_t unknown[] = {0x17};
  // Kinds are printed in decimal: 0x17 gives 23 and 0x13 gives 19.
  EXPECT_STREQ(PlxExaminePacket(unknown, 1).text, "unknown packet kind 23 error 2231");
  uint8_t arg[] = {0x08, 0x13};
  EXPECT_STREQ(PlxExaminePacket(arg, 2).text, "for PLX_MSG_CONTINUE, unknown arg kind 19");
}

TEST(FramePacket, TrustsNoLengthBeyondWhatIsBuffered) {
  // An array header that claims 65,535 body bytes and a pad of 255: the
  // examiner answers the length but does not call the packet complete.
  uint8_t header[16] = {0x08, 0x0E, 0x01, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  PlxFrame f = PlxExaminePacket(header, sizeof header);
  EXPECT_EQ(f.kind, PLX_MSG_NOT_READY);
  // 16 + 65535 + 255 = 65806 is reported, although only 16 bytes are buffered.
  EXPECT_EQ(f.length, 16u + 65535 + 255);
}

TEST(FramePacket, TraversalLengthNeverWraps) {
  // A body of 4 GB - 8 bytes: the packet is never taken as shorter than its
  // header and body (in the x86 build the sum does not fit a size_t), so the
  // reader asks for more or gives up, and never takes a few bytes for it.
  uint8_t header[16] = {0x08, 0x11, 0x01, 0x00, 0xF8, 0xFF, 0xFF, 0xFF};
  const PlxTravBufHeader h = PlxGetTravBufHeader(header);
  EXPECT_EQ(h.wireSize, 0xFFFFFFF8u);
  // 16 + 0xFFFFFFF8 = 0x100000008 exceeds a 32-bit SIZE_MAX, so the bound becomes SIZE_MAX there
  // and a saturated packetLen passes.
  EXPECT_GE(static_cast<uint64_t>(h.packetLen),
            std::min<uint64_t>(16 + uint64_t{0xFFFFFFF8}, SIZE_MAX));
  PlxFrame f = PlxExaminePacket(header, sizeof header);
  EXPECT_EQ(f.length, h.packetLen);
}

TEST(FramePacket, ReversedTraversalHeaderIsNormalisedOnce) {
  uint8_t header[16];
  memcpy(header, golden::kTravBufHeaders[3].bytes, 16);
  PlxExaminePacket(header, 16);
  // The first examination rewrites the reversed header in place, and byte 2 reads 1 afterwards.
  EXPECT_EQ(header[2], 1);
  PlxTravBufHeader h = PlxGetTravBufHeader(header);
  EXPECT_EQ(h.wireSize, 20u);
  EXPECT_EQ(h.uncomprSize, 48u);
  // A second examination must not swap the header back, so wireSize stays 20.
  PlxExaminePacket(header, 16);
  EXPECT_EQ(PlxGetTravBufHeader(header).wireSize, 20u);
}

}  // namespace
