// The transport object: creation, buffer sizes, output reservation and the
// send threshold, alignment, input space and compaction, packet examination.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "golden_vectors.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "sso_context.h"
#include "support/golden_compare.h"
#include "support/one_lock_test_policy.h"
#include "support/session_fixture.h"

namespace {

// Text is read with its base taken from the prefix ("0x" hex, a leading 0 octal), so "0x40000" and
// "01000000" both give 262144; anything unset, unparseable or below 131072 ("100000", "131071",
// "-5") gives 131072, and larger values are kept as they are, up to SIZE_MAX where size_t is 32
// bits.
TEST(PlxBufferSize, FromTarnwellPlxBuffer) {
  const struct {
    const char *value;
    size_t size;
  } cases[] = {
      {nullptr, 131072},
      {"0", 131072},
      {"-5", 131072},
      {"100000", 131072},
      {"131071", 131072},
      {"0x40000", 262144},
      {"200000", 200000},
      {"01000000", 262144},
      {"junk", 131072},
      // More than x86's size_t holds: never wrapped round to a small size.
      {"0x100000000", sizeof(size_t) > 4 ? static_cast<size_t>(UINT64_C(0x100000000)) : SIZE_MAX},
      {"0x100020000", sizeof(size_t) > 4 ? static_cast<size_t>(UINT64_C(0x100020000)) : SIZE_MAX},
  };
  for (const auto &c : cases) {
    // A null value has no text to print, so the failure message names it "unset".
    EXPECT_EQ(PlxBufferSizeFromText(c.value), c.size) << (c.value ? c.value : "unset");
  }
}

TEST(PlxInitSessionTest, BuffersComeFromTheEnvironment) {
  // With no debug level, creation opens no trace file, so only the buffer sizes vary between rows.
  unsetenv("TW_PLX_DEBUG");
  const struct {
    const char *value;
    int64_t size;
  } cases[] = {{nullptr, 131072}, {"-5", 131072}, {"0x40000", 262144}};
  for (const auto &c : cases) {
    if (c.value != nullptr) {
      setenv("TARNWELL_PLX_BUFFER", c.value, 1);
    } else {
      unsetenv("TARNWELL_PLX_BUFFER");
    }
    // The storage is left uninitialised on purpose: PlxInitSession must set every field the checks
    // read, and it answers 1 on success.
    PlxSession *s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    ASSERT_EQ(PlxInitSession(s, 0, OneLockTestPolicy()), 1);
    EXPECT_EQ(s->outBufSize, c.size);
    EXPECT_EQ(s->inBufSize, c.size);
    // PlxFreeSession takes the slot's address and clears it, which the next check relies on; each
    // row therefore frees before the next malloc.
    PlxFreeSession(&s);
    EXPECT_EQ(s, nullptr);
  }
  // Left set, the variable would give the next tests a 262144-byte buffer in place of the 131072
  // they expect.
  unsetenv("TARNWELL_PLX_BUFFER");
}

// A fresh transport, before any connection: its first command is sequence 1
// in swap order, held in the buffer (nothing is written below the send
// threshold, so no write reaches the missing connection), and its ring holds
// only that command's packets.  Finishing it finds no connection: 4137, and
// the command is dropped.
TEST_F(SessionTest, AFreshTransportHoldsItsFirstCommandUntilItIsSent) {
  char *dump = nullptr;
  size_t dumpSize = 0;
  FILE *f = open_memstream(&dump, &dumpSize);
  ASSERT_NE(f, nullptr);
  PlxDumpTraceTo(s, f, PLX_TRACE_RING_SIZE);
  // The memstream's buffer and size are final only after fclose, so the text is copied out before
  // the buffer is freed.
  fclose(f);
  const std::string before(dump, dumpSize);
  free(dump);
  EXPECT_NE(before.find(" physicalBytesReceived 0 "), std::string::npos) << before;
  EXPECT_NE(before.find(" unprocessed input byteCount 0\n"), std::string::npos) << before;
  EXPECT_NE(before.find("Plx trace buffer is empty\n"), std::string::npos) << before;

  // Command 13 with a BOOL and then an INT: the INT needs 4-byte alignment, so a pad packet goes
  // between them.
  PlxBeginCmd(s, 13);
  PlxSendByte(s, PlxArg::BOOL, 1);
  PlxSendInt32(s, 7, PlxArg::INT);
  EXPECT_TRUE(SameWireBytes(s->outputStart, static_cast<size_t>(s->outputPtr - s->outputStart),
                            golden::kCommandWithPadSwap, sizeof golden::kCommandWithPadSwap));
  int recorded = 0;
  // A kind of -1 marks a ring slot never written, so this counts the packets traced since
  // creation.
  for (const PlxTraceRecord &r : s->traceRing) recorded += r.kind != -1;
  EXPECT_EQ(recorded, 4);  // header, BOOL, the pad before INT, INT

  try {
    PlxFinishCmd(s);
    ADD_FAILURE() << "a command was sent without a connection";
  } catch (const PlxException &e) {
    EXPECT_EQ(e.number(), 4137);
  }
  // The failed finish drops the command by moving outputPtr back to outputStart, leaving nothing
  // to send later.
  EXPECT_EQ(s->outputPtr, s->outputStart);
}

TEST(PlxFreeSessionTest, AFreedSlotIsLeftAlone) {
  PlxSession *none = nullptr;
  // A slot that is already null is a no-op, and the slot stays null.
  PlxFreeSession(&none);
  EXPECT_EQ(none, nullptr);
}

TEST(PlxSsoContextTest, MadeZeroedOnceAndReleasedWithTheTransport) {
  unsetenv("TW_PLX_DEBUG");
  PlxSession *s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  ASSERT_EQ(PlxInitSession(s, 1, OneLockTestPolicy()), 1);
  SsoSupContext *ctx = PlxAllocSsoContext(s);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(s->ssoContext, ctx);
  // Value-initialised, so memcmp compares against an all-zero context byte for byte.
  const SsoSupContext zero{};
  EXPECT_EQ(memcmp(ctx, &zero, sizeof zero), 0);
  // A token left by a handshake goes with the context (the leak checker
  // sees it otherwise).
  SsoSupAllocInputToken(ctx, 32);
  // A second allocation hands back the context already held instead of making a new one.
  EXPECT_EQ(PlxAllocSsoContext(s), ctx);
  PlxFreeSsoContext(s);
  EXPECT_EQ(s->ssoContext, nullptr);
  // Freeing again once the pointer is null must do nothing.
  PlxFreeSsoContext(s);
  // Allocated again and left for PlxFreeSession, which must release it with the session.
  PlxAllocSsoContext(s);
  PlxFreeSession(&s);
  EXPECT_EQ(s, nullptr);
}

TEST_F(SessionTest, ReservationWithinThresholdWritesNothing) {
  // 100 bytes are well below the send threshold, so the 16 bytes fit behind them with no write.
  addPending(100);
  uint8_t *p = reserveOutput(s, 16, CaptureWrite);
  EXPECT_EQ(p, s->outputPtr);
  EXPECT_TRUE(CapturedBytes().empty());
}

// The write happens only when more than twice the threshold is pending, and it sends one
// threshold's worth, not all of it.
TEST_F(SessionTest, MoreThanTwiceTheThresholdPendingWritesOneThreshold) {
  s->sendThreshold = 1000;
  addPending(2000);
  reserveOutput(s, 8, CaptureWrite);
  EXPECT_TRUE(CapturedBytes().empty()) << "exactly twice the threshold stays";
  addPending(1);
  reserveOutput(s, 8, CaptureWrite);
  // The first 1000 pending bytes, in order: addPending fills byte i with i mod 256.
  ASSERT_EQ(CapturedBytes().size(), 1000u);
  for (size_t i = 0; i < 1000; i++) ASSERT_EQ(CapturedBytes()[i], static_cast<uint8_t>(i));
  // More than 64 bytes remain: they stay where they are.
  EXPECT_EQ(s->outputStart, s->outputBuf + 1000);
  // 2001 pending minus the 1000 written leaves 1001, kept in place because moving them would cost
  // more than the space it frees.
  EXPECT_EQ(s->outputPtr - s->outputStart, 1001);
}

// After 50 of 100 bytes are written, the 50 left are at most 64, so they are copied down to
// outputBuf.
TEST_F(SessionTest, FlushLeavingASmallTailMovesItDown) {
  addPending(100);
  flushThreshold(s, 50, CaptureWrite);
  EXPECT_EQ(CapturedBytes().size(), 50u);
  EXPECT_EQ(s->outputStart, s->outputBuf);
  ASSERT_EQ(s->outputPtr - s->outputStart, 50);
  for (int i = 0; i < 50; i++) EXPECT_EQ(s->outputStart[i], 50 + i);
  flushThreshold(s, 50, CaptureWrite);
  EXPECT_EQ(s->outputPtr, s->outputBuf);
  EXPECT_EQ(CapturedBytes().size(), 100u);
}

TEST_F(SessionTest, ReservationThatDoesNotFitWritesPendingFirst) {
  // 131062 pending leave 10 bytes free, too few for 64, so every pending byte is written and the
  // reservation starts again at outputBuf.
  addPending(static_cast<size_t>(s->outBufSize) - 10);
  uint8_t *p = reserveOutput(s, 64, CaptureWrite);
  EXPECT_EQ(CapturedBytes().size(), static_cast<size_t>(s->outBufSize) - 10);
  EXPECT_EQ(p, s->outputBuf);
  EXPECT_EQ(s->outputStart, s->outputBuf);
  EXPECT_EQ(s->outBufSize, 131072);
}

// 200001 does not fit 131072 even when empty: pending bytes are written first, then the buffer is
// replaced by one of 200001 rounded up to 200008, plus 8192.
TEST_F(SessionTest, ReservationLargerThanTheBufferReplacesIt) {
  addPending(10);
  s->physicalBytesTransmitted = 5000;
  uint8_t *p = reserveOutput(s, 200001, CaptureWrite);
  EXPECT_EQ(CapturedBytes().size(), 10u);
  EXPECT_EQ(s->outBufSize, 200008 + 8192);
  // The grow offset is the transmitted count at the time: 5000 before, plus the 10 bytes just
  // written.
  EXPECT_EQ(s->lastOutputGrowOfs, 5010u);
  EXPECT_EQ(p, s->outputBuf);
  // Writing the whole reservation makes a too-small buffer show up under a memory checker.
  memset(p, 0xAB, 200001);  // the room is really there
}

TEST_F(SessionTest, AlignedReservationsComposeTheGoldenCommand) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swap mode" : "plain");
    s->swapMode = swap ? 1 : 0;
    // Both pointers start over at outputBuf, so every pass checks offsets from the same start.
    s->outputStart = s->outputPtr = s->outputBuf;
    s->outputPtr += PlxPutCmdHeader(reserveOutput(s, 4, CaptureWrite), 1, 13);
    s->outputPtr += PlxPutByteItem(reserveOutput(s, 3, CaptureWrite), PlxArg::BOOL, 1);
    // Header (4) and BOOL item (3) end at offset 7; a 4-byte alignment adds a 1-byte pad, so the
    // INT starts at 8.
    uint8_t *p = reserveAligned(s, 8, 4, CaptureWrite);
    EXPECT_EQ((p - s->outputBuf) % 4, 0);
    s->outputPtr += PlxPutInt32Item(p, s->swapMode != 0, PlxArg::INT, 7);
    const uint8_t *want = swap ? golden::kCommandWithPadSwap : golden::kCommandWithPad;
    EXPECT_TRUE(SameWireBytes(s->outputBuf, static_cast<size_t>(s->outputPtr - s->outputBuf), want,
                              sizeof golden::kCommandWithPad));
    // The alignment packet went into the ring as a sent packet.
    EXPECT_EQ(s->traceRing[s->traceIndex].kind, PLX_MSG_PAD_1);
    EXPECT_EQ(s->traceRing[s->traceIndex].direction, PLX_DIR_SENT);
  }
}

TEST_F(SessionTest, HeadersFollowTheSessionsByteOrder) {
  uint8_t out[16];
  s->swapMode = 1;
  putArrayHeader(out, s, PlxArg::BYTE_ARRAY, 5, 5, 0);
  EXPECT_TRUE(SameWireBytes(out, 16, golden::kHelloSwap, 16));
  s->swapMode = 0;
  putTravBufHeader(out, s, 48, 0, 1);
  EXPECT_TRUE(SameWireBytes(out, 16, golden::kTravBufHeaders[0].bytes, 16));
}

TEST_F(SessionTest, CompactionMovesUnprocessedInputDown) {
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i);
  receive(bytes);
  // 100 of the 300 bytes are treated as consumed, leaving 200 unprocessed.
  s->inputPtr += 100;
  // The 200 unprocessed bytes move to the start, so the free space is the whole buffer less 200.
  EXPECT_EQ(compactInput(s), static_cast<size_t>(s->inBufSize) - 200);
  EXPECT_EQ(s->inputPtr, s->inputBuf);
  EXPECT_EQ(s->inputLimit, s->inputBuf + 200);
  EXPECT_EQ(s->inputBuf[0], 100);
  EXPECT_EQ(s->inputBuf[199], static_cast<uint8_t>(299));
  EXPECT_EQ(s->lastInputAlignOfs, 300u);
  EXPECT_EQ(s->lastInputAlignNumUnprocessed, 200u);
  const PlxTraceRecord &r = s->traceRing[s->traceIndex];
  EXPECT_EQ(r.kind, PLX_TRACE_IN_BUF_MOVE_LEFT);
  EXPECT_EQ(r.size, 200);
}

TEST_F(SessionTest, InputSpace) {
  const size_t size = static_cast<size_t>(s->inBufSize);
  // 65546 bytes, just over half of the 131072-byte buffer, so the space left after one receive is
  // below half.
  std::vector<uint8_t> bytes(size / 2 + 10, 0x06);
  // Everything consumed: back to the start, the whole buffer free.
  receive(bytes);
  s->inputPtr = s->inputLimit;
  // With nothing unprocessed, the pointers reset to inputBuf instead of moving bytes.
  EXPECT_EQ(PlxInputSpace(s), size);
  EXPECT_EQ(s->inputLimit, s->inputBuf);
  // Less than half free but nothing consumed: no compaction.
  receive(bytes);
  EXPECT_EQ(PlxInputSpace(s), size - bytes.size());
  // 65526 free is below half but nothing lies in front to reclaim, so no move is made and the ring
  // stays empty.
  EXPECT_EQ(s->traceIndex, -1);
  // Less than half free and consumed bytes in front: compacted.
  s->inputPtr += 100;
  EXPECT_EQ(PlxInputSpace(s), size - bytes.size() + 100);
  EXPECT_EQ(s->inputPtr, s->inputBuf);
  // At least half free: left as it is.
  s->inputPtr += bytes.size() - 200;
  EXPECT_EQ(PlxInputSpace(s), size - (bytes.size() - 100));
  EXPECT_NE(s->inputPtr, s->inputBuf);
}

TEST_F(SessionTest, InputGrowsOnlyForAPacketThatCannotFit) {
  receive({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  s->inputPtr += 2;
  s->physicalBytesReceived = 777;
  // 8 unprocessed bytes plus 1000 fit in the buffer, so its size stays the same.
  PlxGrowInput(s, 1000);
  EXPECT_EQ(s->inBufSize, 131072);
  // 8 + 131072 cannot fit, so the new size is 8 + 131072 + 8192 = 139272, recorded at receive
  // offset 777.
  PlxGrowInput(s, 131072);
  EXPECT_EQ(s->inBufSize, 8 + 131072 + 8192);
  EXPECT_EQ(s->lastInputGrowOfs, 777u);
  ASSERT_EQ(s->inputLimit - s->inputPtr, 8);
  EXPECT_EQ(s->inputPtr[0], 3);
  EXPECT_EQ(s->inputPtr[7], 10);
}

TEST_F(SessionTest, FramePacketAnswersKindsAndRaisesProtocolErrors) {
  receive({0x0B, 0x06, 0, 0});
  // Four bytes of a packet that the next two complete: it is not framed until all six are
  // buffered.
  EXPECT_EQ(framePacket(s), PLX_MSG_NOT_READY);
  receive({0, 0});
  EXPECT_EQ(framePacket(s), PLX_MSG_PAD_N);
  // Consumes the six-byte pad so the next packet starts at inputPtr.
  s->inputPtr += 6;

  // A protocol error leaves the lock that composition holds.
  receive({0x0B, 0x01});
  // Taken the way composition holds it, to show the error path releases it.
  PlxLock(s);
  try {
    framePacket(s);
    ADD_FAILURE() << "no error";
  } catch (const PlxException &e) {
    EXPECT_EQ(e.number(), 2231);
    EXPECT_STREQ(e.text(), "PAD_N packet length 1 outside 2 to 7");
  }
  // The raise must unlock, or the next caller would deadlock on the transport lock.
  EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
  // What was buffered stays buffered.
  EXPECT_EQ(s->inputLimit - s->inputPtr, 2);
}

// The header claims 0x7000000 = 117440512 wire bytes for a 16-byte payload; the bound is checked
// before any growth.
TEST_F(SessionTest, PollTrustsNoCompressedTraversalSizeBeyondItsBound) {
  // A compressed traversal of 16 plain bytes that claims 112 MB on the wire:
  // no LZ4 block of 16 bytes is that long, so the input never grows for it.
  std::vector<uint8_t> header(16, 0);
  header[0] = PLX_MSG_CONTINUE;
  header[1] = PlxArg::OBJ_REPORTS;
  header[2] = 1;
  PlxStoreLe32(header.data() + 4, 0x7000000);
  PlxStoreLe32(header.data() + 8, 16);
  receive(header);
  try {
    PlxPollForPacket(s, 0);
    ADD_FAILURE() << "no error";
  } catch (const PlxException &e) {
    EXPECT_EQ(e.number(), 2166);
    EXPECT_STREQ(e.text(), "PlxReadTravBuf wireSize 117440512 too large for uncomprSize 16");
  }
  // The failed poll leaves the input buffer at its original size.
  EXPECT_EQ(s->inBufSize, 131072);
}

TEST_F(SessionTest, RaiseComposesTheMessage) {
  std::string longText(1500, 'x');
  try {
    PlxRaise(s, 4137, longText.c_str(), "during writeOutput");
  } catch (const PlxException &e) {
    EXPECT_EQ(e.number(), 4137);
    // Message text is cut at 1024 characters however long the input is.
    EXPECT_EQ(strlen(e.text()), 1024u);
    EXPECT_STREQ(e.what(), "Unknown exception");
  }
  try {
    PlxRaise(s, 4137, "socket write error", "during writeOutput");
  } catch (const PlxException &e) {
    // The text and its context are joined with ", ".
    EXPECT_STREQ(e.text(), "socket write error, during writeOutput");
  }
}

TEST(PlxTraceAtCreation, DebugLevelOpensTheTraceFile) {
  char dir[] = "/tmp/plxtraceXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The trace file is created in the working directory, so the test runs in a fresh temporary
  // directory.
  ASSERT_EQ(chdir(dir), 0);
  unsetenv("TARNWELL_PLX_BUFFER");
  setenv("TW_PLX_DEBUG", "3", 1);
  PlxSession *s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  // Creation reports the file it opened on stdout, which is captured for the check below.
  testing::internal::CaptureStdout();
  ASSERT_EQ(PlxInitSession(s, 0, OneLockTestPolicy()), 1);
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("TW_PLX_DEBUG");
  EXPECT_EQ(s->netConnection.traceLevel, 3);
  ASSERT_NE(s->netConnection.traceFile, nullptr);
  const std::string name = "twk" + std::to_string(getpid()) + "trace.log";
  EXPECT_EQ(out, "[Info]: opened TWK trace file " + name + "\n");

  // Level 3: every packet is printed as it is added.
  uint8_t *p = s->outputPtr;
  s->outputPtr += PlxPutCmdHeader(p, 1, 13);
  // At level 3 the packet is printed as it is traced; 42 appears as its line in the log.
  traceSend(s, p, 4, 42);
  // The file is read only after the session is freed, once the session summary and trace dump are
  // in it.
  PlxFreeSession(&s);

  std::ifstream in(std::string(dir) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_EQ(log.rfind("   VERSION: ", 0), 0u) << log;
  EXPECT_NE(log.find("PlxSetTrace: session fullCompressionEnabled 0 sendThreshold 65536 "
                     "vellProcessId -1\n"),
            std::string::npos);
  EXPECT_NE(log.find(" inBufSize 131072\n unprocessed input byteCount 0\n"), std::string::npos);
  EXPECT_NE(log.find("Plx trace buffer is empty\n"), std::string::npos);
  EXPECT_NE(log.find(" send 0 CMD:TwkInvalidCall bytes 4 oops -1  cmdSeq:1 line 42 "),
            std::string::npos)
      << log;
  // The old directory comes back first, so the temporary one can be emptied and removed.
  ASSERT_EQ(chdir(old), 0);
  unlink((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

}  // namespace
