// Commands composed by the transport and sent to the stand-in session
// process, which decodes them with its own codec.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "peer_error_record.h"
#include "peer_obj_reports.h"
#include "support/peer_link.h"

namespace {

// Request code the peer is told to answer in start(); every command in these tests is sent under
// it except the one in the discard test.
constexpr uint8_t kSendCode = 50;

// Deterministic bytes that are not all equal: byte i is (7i + i/300) mod 251, so byte 1 is 7 and
// byte 300 is 93, and the shift every 300 bytes gives chunks at different offsets different
// contents. A misplaced or reordered chunk therefore fails the comparison.
std::vector<uint8_t> sendPattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>((i * 7 + i / 300) % 251);
  return v;
}

// The argument packets of the command (alignment packets left out).
std::vector<peer::PeerPacket> chunksOf(const peer::PeerCommand &cmd) {
  // Keeps only packets of kind argument, in order, so index 0 is the first chunk of the array and
  // later indexes are its continuations.
  std::vector<peer::PeerPacket> out;
  for (const peer::PeerPacket &p : cmd.packets) {
    if (p.kind == peer::PacketKind::argument) out.push_back(p);
  }
  return out;
}

// Each test calls start() before composing, then PlxReadResult, then only(); reset() between loop
// cases lets the next start() build a fresh peer and connection.
class SendTest : public PeerLinkTest {
 protected:
  // A peer that answers `items` items of request kSendCode with MSG_RESULT.
  void start(bool swap, bool compression, int items = 1) {
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = swap;
    // The peer is told how many items of kSendCode to expect and replies with MSG_RESULT, which
    // PlxReadResult consumes.
    makePeer(cfg).on(kSendCode, items,
                     [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
    connect();
    // The session's byte order is set to match the peer's clientSwapped, so both sides agree on
    // the order of multi-byte values.
    s->swapMode = swap ? 1 : 0;
    s->fullCompressionEnabled = compression ? 1 : 0;
  }
  // Closes the peer side and checks it saw no failure and exactly one command; on an empty list it
  // returns a default command, so the caller's later ASSERTs fail instead of indexing past the
  // end.
  peer::PeerCommand only() {
    finishPeer();
    EXPECT_EQ(session->failure(), "");
    std::vector<peer::PeerCommand> cmds = session->commands();
    EXPECT_EQ(cmds.size(), 1u);
    return cmds.empty() ? peer::PeerCommand{} : cmds[0];
  }
};

// One row per array size: whether the session swaps or compresses, and what the peer must then
// see.
struct ByteCase {
  const char *name;
  size_t n;
  bool swap;
  bool compression;
  // Number of argument packets the array must arrive in.
  size_t chunks;
  // Read from the first chunk: a nonzero uncompressedLength marks it compressed.
  bool firstCompressed;
  bool leavesBeforeFinish;  // written straight from the caller's memory
};

// The rows cross each size boundary: with compression, 200 bytes stay plain and 201 compress;
// 2,000 bytes are copied and 2,001 leave directly; 16,000 bytes fit one chunk and 16,001 need two.
// Swapped plus compressed rows never leave before the finish.
TEST_F(SendTest, ByteArraysChunkCompressAndGoDirect) {
  const ByteCase cases[] = {
      {"empty", 0, false, false, 1, false, false},
      {"200 bytes with compression: plain", 200, false, true, 1, false, false},
      {"201 bytes with compression: compressed", 201, false, true, 1, true, false},
      {"2,000 bytes: copied", 2000, false, false, 1, false, false},
      {"2,001 bytes: direct", 2001, false, false, 1, false, true},
      {"16,000 bytes: one chunk", 16000, false, false, 1, false, true},
      {"16,001 bytes: two chunks", 16001, false, false, 2, false, true},
      {"16,001 bytes swapped and compressed", 16001, true, true, 2, true, false},
      {"40,000 bytes swapped", 40000, true, false, 3, false, true},
  };
  for (const ByteCase &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.swap, c.compression);
    const std::vector<uint8_t> data = sendPattern(c.n);
    PlxBeginCmd(s, kSendCode);
    PlxSendByteArray(s, data.data(), static_cast<int64_t>(c.n));
    // Anything transmitted before PlxFinishCmd can only be a body written straight from `data`;
    // copied and compressed bodies wait in the output buffer until the finish.
    EXPECT_EQ(s->physicalBytesTransmitted > 0, c.leavesBeforeFinish);
    PlxFinishCmd(s);
    PlxReadResult(s);
    const peer::PeerCommand cmd = only();
    ASSERT_EQ(cmd.items.size(), 1u);
    // A zero-length array is decoded as an empty-array item, yet the rows still expect one
    // argument packet for it.
    if (c.n == 0) {
      EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::emptyArray);
    } else {
      EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::byteArray);
      EXPECT_EQ(cmd.items[0].bytes, data);
    }
    const std::vector<peer::PeerPacket> chunks = chunksOf(cmd);
    ASSERT_EQ(chunks.size(), c.chunks);
    EXPECT_EQ(chunks[0].uncompressedLength != 0, c.firstCompressed);
    // Continuation chunks carry the fixed kLaterChunkTotal in their total field rather than the
    // array's length.
    for (size_t i = 1; i < chunks.size(); i++) EXPECT_EQ(chunks[i].total, peer::kLaterChunkTotal);
    // 16,001 = 16,000 + 1, so the second chunk holds a single byte.
    if (c.n == 16001) {
      EXPECT_EQ(chunks[1].wireLength, 1u);
    }
    if (c.n == 2001) {
      // The header and its 7 filler bytes go first, the body behind them.
      EXPECT_EQ(chunks[0].pad, 7);
      // 16 header bytes, 7 filler bytes and 2,001 body bytes make 2,024, a multiple of 8.
      EXPECT_EQ(chunks[0].wire.size(), 16u + 7 + 2001);
    }
    reset();
  }
}

// The same expectations, counted in 8-byte elements.
using Word8Case = ByteCase;

// Rows are counted in 8-byte elements: 31 elements (248 bytes) are copied and 32 (256 bytes) leave
// directly; 25 elements (200 bytes) stay plain and 26 (208 bytes) compress; 2,000 elements (16,000
// bytes) fit one chunk; 4,500 elements (36,000 bytes) take three. Swapping keeps even 32 elements
// copied.
TEST_F(SendTest, OopArraysChunkCompressAndGoDirect) {
  const Word8Case cases[] = {
      {"31 elements: copied", 31, false, false, 1, false, false},
      {"32 elements: direct", 32, false, false, 1, false, true},
      {"32 elements swapped: copied", 32, true, false, 1, false, false},
      {"25 elements with compression: plain", 25, false, true, 1, false, false},
      {"26 elements with compression: compressed", 26, false, true, 1, true, false},
      {"26 elements swapped and compressed", 26, true, true, 1, true, false},
      {"2,000 elements: one chunk", 2000, false, false, 1, false, true},
      {"2,001 elements: two chunks", 2001, false, false, 2, false, true},
      {"4,500 elements swapped and compressed", 4500, true, true, 3, true, false},
  };
  for (const Word8Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.swap, c.compression);
    std::vector<uint64_t> oops(c.n);
    // Each element differs from the next by 0x101 and has distinct bytes, so a wrong swap or a
    // shifted element changes the decoded words.
    for (size_t i = 0; i < c.n; i++) oops[i] = 0x0102030405060700ull + i * 0x101;
    PlxBeginCmd(s, kSendCode);
    PlxSendOopArray(s, oops.data(), static_cast<int64_t>(c.n));
    EXPECT_EQ(s->physicalBytesTransmitted > 0, c.leavesBeforeFinish);
    PlxFinishCmd(s);
    PlxReadResult(s);
    const peer::PeerCommand cmd = only();
    ASSERT_EQ(cmd.items.size(), 1u);
    EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::oopArray);
    EXPECT_EQ(cmd.items[0].words, oops);
    const std::vector<peer::PeerPacket> chunks = chunksOf(cmd);
    ASSERT_EQ(chunks.size(), c.chunks);
    EXPECT_EQ(chunks[0].uncompressedLength != 0, c.firstCompressed);
    reset();
  }
}

// 4,001 32-bit ints widened to 8 bytes each go as 2,000 + 2,000 + 1 elements, so the wire lengths
// are 16,000, 16,000 and 8.
TEST_F(SendTest, IntArraysGoInChunksOf2000Widened) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "plain");
    start(swap, false);
    std::vector<int32_t> ints(4001);
    // Values run from -2,000 to 2,000, so half are negative and a widening that does not
    // sign-extend would fail the comparison below.
    for (size_t i = 0; i < ints.size(); i++) ints[i] = static_cast<int32_t>(i) - 2000;
    request(kSendCode, [&] { PlxSendIntArrayChunked(s, ints.data(), 4001); });
    PlxReadResult(s);
    const peer::PeerCommand cmd = only();
    ASSERT_EQ(cmd.items.size(), 1u);
    EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::intArray);
    ASSERT_EQ(cmd.items[0].words.size(), 4001u);
    for (size_t i = 0; i < ints.size(); i++) {
      // Both sides are compared as int64: the decoded word is reinterpreted and the original
      // sign-extended, so -1 must arrive as all ones.
      EXPECT_EQ(static_cast<int64_t>(cmd.items[0].words[i]), int64_t{ints[i]});
    }
    const std::vector<peer::PeerPacket> chunks = chunksOf(cmd);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].wireLength, 16000u);
    EXPECT_EQ(chunks[1].wireLength, 16000u);
    EXPECT_EQ(chunks[2].wireLength, 8u);
    reset();
  }
}

TEST_F(SendTest, ScalarsInBothByteOrders) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "plain");
    // Seven items, one per send call below, in both byte orders.
    start(swap, false, 7);
    request(kSendCode, [&] {
      PlxSendByte(s, PlxArg::BOOL, 1);
      // 0xFFFFFFF6 is the two's-complement pattern of -10, which asInt() reads back as a signed
      // 32-bit value.
      PlxSendInt32(s, 0xFFFFFFF6u, PlxArg::INT);
      PlxSendByte(s, PlxArg::BYTE, 0xAB);
      PlxSendInt64(s, 0x0102030405060708ull, PlxArg::OOP);
      PlxSendCanonInt(s, 0x01020304);
      // -2 goes as the 64-bit pattern 0xFFFFFFFFFFFFFFFE and must round-trip unchanged.
      PlxSendInt64(s, static_cast<uint64_t>(-2), PlxArg::I64);
      PlxSendEmptyArray(s);
    });
    PlxReadResult(s);
    const peer::PeerCommand cmd = only();
    ASSERT_EQ(cmd.items.size(), 7u);
    EXPECT_EQ(cmd.code, kSendCode);
    EXPECT_EQ(cmd.items[0].scalar, 1u);
    EXPECT_EQ(cmd.items[1].asInt(), -10);
    EXPECT_EQ(cmd.items[2].scalar, 0xABu);
    EXPECT_EQ(cmd.items[3].scalar, 0x0102030405060708ull);
    EXPECT_EQ(cmd.items[4].scalar, 0x01020304u);
    EXPECT_EQ(cmd.items[5].scalar, static_cast<uint64_t>(-2));
    EXPECT_EQ(cmd.items[6].kind, peer::ArgKind::emptyArray);
    reset();
  }
}

TEST_F(SendTest, LongCommandsGoOutInThresholdPieces) {
  // 2,100 INT items after the 4-byte header: the reservation of item 2,049
  // finds more than twice the threshold pending and writes one threshold.
  constexpr int kItems = 2100;
  start(false, false, kItems);
  // The threshold is lowered to 8,192 so the item counts below cross twice its value.
  s->sendThreshold = 8192;
  PlxBeginCmd(s, kSendCode);
  for (int i = 0; i < kItems; i++) {
    PlxSendInt32(s, static_cast<uint32_t>(i), PlxArg::INT);
    // After 2,048 items, 4 + 8 × 2,048 = 16,388 bytes are pending, just over 2 × 8,192 = 16,384,
    // yet nothing has left: the check runs when the next item reserves space.
    if (i == 2047) {
      EXPECT_EQ(s->physicalBytesTransmitted, 0);
    }
  }
  // Exactly one threshold left during composition, so a single write was made rather than one per
  // item.
  EXPECT_EQ(s->physicalBytesTransmitted, 8192);
  // 4 + 8 × 2,100 − 8,192 = 8,612 bytes remain, below twice the threshold, so no second piece went
  // out before the finish.
  EXPECT_EQ(s->outputPtr - s->outputStart, 4 + 8 * kItems - 8192);
  PlxFinishCmd(s);
  PlxReadResult(s);
  const peer::PeerCommand cmd = only();
  ASSERT_EQ(cmd.items.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; i++) ASSERT_EQ(cmd.items[i].asInt(), i);
}

TEST_F(SendTest, CommandsLongerThanTheBufferArriveWhole) {
  // Each I64 item takes 8 bytes on the wire, so 40,000 items make the 320,000 bytes in the
  // comment.
  constexpr int kItems = 40000;  // 320,000 bytes through a 131,072-byte buffer
  start(false, false, kItems);
  PlxBeginCmd(s, kSendCode);
  // Values are shifted by 20 bits so each item fills more than its low 32 bits and a truncated
  // value would show.
  for (int i = 0; i < kItems; i++) PlxSendInt64(s, static_cast<uint64_t>(i) << 20, PlxArg::I64);
  // The command is larger than the buffer, so some of it must have left before the finish.
  EXPECT_GT(s->physicalBytesTransmitted, 0);
  PlxFinishCmd(s);
  PlxReadResult(s);
  const peer::PeerCommand cmd = only();
  ASSERT_EQ(cmd.items.size(), static_cast<size_t>(kItems));
  for (int i = 0; i < kItems; i++) ASSERT_EQ(cmd.items[i].scalar, static_cast<uint64_t>(i) << 20);
}

TEST_F(SendTest, CompositionErrorBeforeAnythingLeftDiscardsTheCommand) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  // The peer expects only one command, code 51; the commands discarded below must never reach it.
  makePeer(cfg).on(51, 1, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  connect();
  uint8_t bytes[1] = {1};
  const uint64_t oops[1] = {0x14};
  const int32_t ints[1] = {1};
  // Every writer of arrays, the one-chunk integer writer included: a negative
  // count never reaches the chunk code, which would take it for a huge one.
  const struct {
    const char *name;
    std::function<void()> send;
  } negatives[] = {
      {"PlxSendByteArray", [&] { PlxSendByteArray(s, bytes, -1); }},
      {"PlxSendOopArray", [&] { PlxSendOopArray(s, oops, -1); }},
      {"PlxSendIntArrayChunked", [&] { PlxSendIntArrayChunked(s, ints, -1); }},
      {"PlxSendIntArray", [&] { PlxSendIntArray(s, ints, -1, -1); }},
  };
  for (const auto &c : negatives) {
    PlxBeginCmd(s, kSendCode);
    PlxSendInt32(s, 5, PlxArg::INT);
    // Each call is made after a valid INT item, so the discard must also drop the part already
    // composed.
    EXPECT_EQ(errorOf(c.send), 2229) << c.name;
    EXPECT_EQ(lastText, "array packet size -1 exceeds 2147483647") << c.name;
    // Nothing reached the socket and the output pointer is back at the buffer start, so the
    // discarded INT and command header are gone.
    EXPECT_EQ(s->physicalBytesTransmitted, 0) << c.name;
    EXPECT_EQ(s->outputPtr, s->outputBuf) << c.name;
  }
  // The lock is free for another thread (a break) and for the next command.
  bool taken = false;
  // A separate thread tries the session lock; success shows the failed send released it rather
  // than leaving it held by this thread.
  std::thread([&] {
    taken = HostMutexTryEnter(&s->lock);
    if (taken) HostMutexLeave(&s->lock);
  }).join();
  EXPECT_TRUE(taken);

  // The command that follows the four discarded ones must go through normally on the same
  // connection.
  request(51, [&] { PlxSendInt32(s, 7, PlxArg::INT); });
  PlxReadResult(s);
  finishPeer();
  EXPECT_EQ(session->failure(), "");
  const std::vector<peer::PeerCommand> cmds = session->commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].code, 51);
  EXPECT_EQ(cmds[0].items[0].asInt(), 7);
  // The four dropped commands gave their numbers back: no gap on the wire.
  EXPECT_EQ(cmds[0].seq, 1);
}

// Once part of a command is on the wire, an error cannot just drop the rest; the connection is
// closed instead.
TEST_F(SendTest, CompositionErrorAfterPartLeftClosesTheConnection) {
  start(false, false);
  const std::vector<uint8_t> data = sendPattern(3000);
  PlxBeginCmd(s, kSendCode);
  PlxSendByteArray(s, data.data(), 3000);  // direct: the command has begun to leave
  ASSERT_GT(s->physicalBytesTransmitted, 0);
  std::vector<int32_t> tooMany(2001);
  // The fourth argument is 2,001, above the limit named in the message, so the call fails after
  // the byte array has already gone out.
  EXPECT_EQ(errorOf([&] { PlxSendIntArray(s, tooMany.data(), 2001, 2001); }), 2239);
  EXPECT_EQ(lastText, "PlxSendIntArray size 2001 > IPC_MAX_ARG_WORD8_LENGTH");
  // A socket of -1 shows the connection was closed.
  EXPECT_EQ(s->netConnection.socket, -1);
  EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
  // The next command cannot go out: the stream never carries the rest of a
  // fragment as if it were new.
  EXPECT_EQ(errorOf([&] { request(kSendCode, [&] { PlxSendInt32(s, 1, PlxArg::INT); }); }), 4137);
  EXPECT_EQ(lastText, "plx sendOutput: invalid netConnection");
  EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
}

TEST_F(SendTest, RecordsOfDirectBodiesStandWhereTheirPacketsBegin) {
  const std::vector<uint8_t> bytes = sendPattern(3000);
  const std::vector<uint8_t> big = sendPattern(40000);
  // 32 elements are enough to leave directly, as the oop-array rows show.
  const std::vector<uint64_t> oops(32, 0x14);
  std::vector<peer::PeerObjReport> reports(1);
  reports[0].objId = 0x1234501;
  reports[0].idxSizeBits = (uint64_t{400} << 24) | 0x4;
  reports[0].value = peer::PeerOopsValue(std::vector<uint64_t>(400, 0x14));
  // 400 pointer elements make a traversal body large enough to go directly, as in the traversal
  // rows.
  std::vector<uint8_t> trav = peer::PeerEncodeReports(reports, false);
  const struct {
    const char *name;
    std::function<void()> send;
  } cases[] = {
      {"bytes", [&] { PlxSendByteArray(s, bytes.data(), 3000); }},
      // Bodies gathered into one write behind three headers.
      {"bytes in three chunks", [&] { PlxSendByteArray(s, big.data(), 40000); }},
      {"oops", [&] { PlxSendOopArray(s, oops.data(), 32); }},
      {"traversal",
       [&] { PlxSendTravBuf(s, static_cast<uint32_t>(trav.size()), trav.data(), 0, 0, 0, 0); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(false, false);
    request(kSendCode, c.send);
    PlxReadResult(s);
    // The item is the last packet of the command: it ends where the stream
    // written so far ends.
    const PlxTraceRecord *item = nullptr;
    // Walks back from the newest trace record to the last sent continuation record, which belongs
    // to the array or traversal item.
    for (int i = s->traceIndex; i >= 0 && item == nullptr; i--) {
      const PlxTraceRecord &r = s->traceRing[i];
      if (r.kind == PLX_MSG_CONTINUE && r.direction == PLX_DIR_SENT) item = &r;
    }
    ASSERT_NE(item, nullptr);
    // The record must begin at the stream offset of its own packet, so its offset plus its size
    // reaches exactly the total transmitted.
    EXPECT_EQ(item->streamOffset + item->size, s->physicalBytesTransmitted);
    only();
    reset();
  }
}

// Rows for one traversal buffer: byte order, the compress and may-modify flags passed to
// PlxSendTravBuf, and the two observable results.
struct TravCase {
  const char *name;
  size_t oops;  // of the one pointer object besides a small string
  bool swap;
  int compress;
  int mayModify;
  bool compressed;  // on the wire
  bool callerKept;  // the caller's buffer is unchanged afterwards
};

TEST_F(SendTest, TraversalBuffersCopiedDirectCompressedAndReversed) {
  const TravCase cases[] = {
      {"small, copied", 10, false, 0, 0, false, true},
      {"small, reversed into the packet", 10, true, 0, 0, false, true},
      {"large, direct", 400, false, 0, 0, false, true},
      {"large, reversed in place and direct", 400, true, 0, 1, false, false},
      {"large, not to be changed: reversed into the packet", 400, true, 0, 0, false, true},
      {"compressed, reversed through the scratch buffer", 400, true, 1, 0, true, true},
      {"compressed in place", 400, true, 1, 1, true, false},
  };
  for (const TravCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Two reports: a pointer object with c.oops elements and a small object whose value is six
    // bytes.
    std::vector<peer::PeerObjReport> reports(2);
    std::vector<uint64_t> oops(c.oops);
    for (size_t i = 0; i < oops.size(); i++) oops[i] = 0x100 * i + 1;
    reports[0].objId = 0x1234501;
    reports[0].idxSizeBits = (oops.size() << 24) | 0x4;
    reports[0].value = peer::PeerOopsValue(oops);
    reports[1].objId = 0x2234501;
    reports[1].idxSizeBits = (3ull << 24) | (1ull << 8) | 0x5;
    reports[1].value = {1, 2, 3, 4, 5, 6};
    // Encoded in native order; the copy in `buffer` is what is sent, so `native` shows whether the
    // transport changed the caller's bytes.
    const std::vector<uint8_t> native = peer::PeerEncodeReports(reports, false);
    std::vector<uint8_t> buffer = native;

    start(c.swap, false);
    // Traversal reversal is switched on only for swapped rows.
    s->swizzleTravBufs = c.swap;
    request(kSendCode, [&] {
      PlxSendTravBuf(s, static_cast<uint32_t>(buffer.size()), buffer.data(), c.compress,
                     c.mayModify, 0, 1);
    });
    PlxReadResult(s);
    const peer::PeerCommand cmd = only();
    ASSERT_EQ(cmd.items.size(), 1u);
    EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::objReports);
    EXPECT_EQ(cmd.items[0].status, 1u);
    std::vector<peer::PeerObjReport> got;
    std::string why;
    // The peer decodes the reports in the client's byte order, so a swapped row must arrive
    // reversed.
    ASSERT_EQ(peer::PeerDecodeReports(cmd.items[0].bytes.data(), cmd.items[0].bytes.size(), c.swap,
                                      got, &why),
              peer::PeerStatus::ok)
        << why;
    EXPECT_EQ(got, reports);
    const std::vector<peer::PeerPacket> chunks = chunksOf(cmd);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].uncompressedLength != 0, c.compressed);
    // Only rows that allow modification and reverse or compress in place may leave the caller's
    // buffer changed.
    EXPECT_EQ(buffer == native, c.callerKept);
    reset();
  }
}

TEST_F(SendTest, StoreTraversalThenExecuteItems) {
  std::vector<peer::PeerObjReport> reports(1);
  reports[0].objId = 0x1234501;
  reports[0].idxSizeBits = (40ull << 24) | 0x4;
  reports[0].value = peer::PeerOopsValue(std::vector<uint64_t>(40, 0x14));
  const std::vector<uint8_t> body = peer::PeerEncodeReports(reports, false);
  // Room for the header plus a 4,096-byte body; usedBytes covers only the encoded reports.
  std::vector<uint8_t> storage(TWK_TRAV_BUF_HDR_SIZE + 4096);
  auto *store = reinterpret_cast<TwkTravBufType *>(storage.data());
  store->allocatedBytes = 4096;
  store->usedBytes = static_cast<uint32_t>(body.size());
  memcpy(store->body, body.data(), body.size());
  const uint64_t args[2] = {0x5501, 0x7701};

  // Without clamped-traversal arguments: the perform form of request 132.
  start(false, false, 9);
  TwkStoreTravDoArgsSType perform{};
  perform.kind = TWK_STDO_PERFORM;
  perform.storeTravFlags = 0x10;
  perform.doFlags = 3;
  perform.receiver = 0x9901;
  perform.text = "at:put:";
  perform.args = args;
  perform.numArgs = 2;
  perform.environment = 1;
  perform.alteredCapacity = 50;
  perform.storeBuffer = store;
  // A null clamped-traversal pointer gives the perform form with nine items.
  request(kSendCode, [&] { PlxSendStoreTravDoArgs(s, &perform, nullptr); });
  PlxReadResult(s);
  peer::PeerCommand cmd = only();
  ASSERT_EQ(cmd.items.size(), 9u);
  EXPECT_EQ(cmd.items[0].asInt(), 0x10);
  EXPECT_EQ(cmd.items[1].asInt(), 3);
  EXPECT_EQ(cmd.items[2].kind, peer::ArgKind::boolean);
  EXPECT_EQ(cmd.items[2].scalar, 1u);
  EXPECT_EQ(cmd.items[3].scalar, 0x9901u);
  EXPECT_EQ(cmd.items[4].asText(), "at:put:");
  EXPECT_EQ(cmd.items[5].words, std::vector<uint64_t>(args, args + 2));
  EXPECT_EQ(cmd.items[6].kind, peer::ArgKind::uint32);
  EXPECT_EQ(cmd.items[7].asInt(), 50);
  EXPECT_EQ(cmd.items[8].kind, peer::ArgKind::objReports);
  EXPECT_EQ(cmd.items[8].bytes, body);
  reset();

  // With them: the execute form of request 172, the buffer compressed on
  // the traversal's retrieval flag.
  start(false, false, 15);
  TwkStoreTravDoArgsSType execute{};
  execute.kind = TWK_STDO_EXECUTE_STR;
  execute.classOrContext = 0x14;
  execute.sourceSize = 5;
  execute.text = "3 + 4";
  execute.receiver = 0x14;
  execute.symbolList = 0x8801;
  execute.environment = 0;
  execute.alteredCapacity = 10;
  execute.storeBuffer = store;
  TwkClampedTravArgsSType trav{};
  trav.clampSpec = 0x14;
  trav.travBuff = store;
  trav.level = 2;
  trav.retrievalFlags = 0x4;
  request(kSendCode, [&] { PlxSendStoreTravDoArgs(s, &execute, &trav); });
  PlxReadResult(s);
  cmd = only();
  ASSERT_EQ(cmd.items.size(), 15u);
  EXPECT_EQ(cmd.items[2].kind, peer::ArgKind::int32);
  EXPECT_EQ(cmd.items[3].scalar, 0x14u);
  EXPECT_EQ(cmd.items[4].kind, peer::ArgKind::i64);
  EXPECT_EQ(cmd.items[4].scalar, 5u);
  EXPECT_EQ(cmd.items[5].asText(), "3 + 4");
  EXPECT_EQ(cmd.items[7].scalar, 0x8801u);
  EXPECT_EQ(cmd.items[9].asInt(), 10);
  // Item 10 carries the store buffer's allocatedBytes, 4,096.
  EXPECT_EQ(cmd.items[10].scalar, 4096u);
  EXPECT_EQ(cmd.items[12].asInt(), 2);
  // Items 12 and 13 carry the traversal's level, 2, and retrievalFlags, 4.
  EXPECT_EQ(cmd.items[13].asInt(), 4);
  EXPECT_EQ(cmd.items[14].bytes, body);
  EXPECT_NE(chunksOf(cmd).back().uncompressedLength, 0u);
}

TEST_F(SendTest, ErrorRecordsGoOutAsTheirItems) {
  start(true, false, 8);
  s->swapMode = 1;
  TwkErrorSType err{};
  err.category = 231169;
  err.exceptionObj = 0x5501;
  err.number = 2710;
  err.context = 0x14;
  err.fatal = 1;
  // The record holds ten arguments, so only ten of the twelve are sent.
  err.argCount = 12;  // more than a record holds: 10 go out
  // Argument i is 0x100 × i + 1, so the tenth (index 9) is 0x901.
  for (int i = 0; i < TWK_MAX_ERROR_ARGS; i++) err.args[i] = 0x100u * i + 1;
  // A 1,024-character message terminated at index 1,024 must arrive whole.
  memset(err.message, 'x', 1024);
  err.message[1024] = '\0';
  request(kSendCode, [&] { PlxSendErr(s, &err); });
  PlxReadResult(s);
  const peer::PeerCommand cmd = only();
  ASSERT_EQ(cmd.items.size(), 8u);
  peer::PeerErrorRecordReader reader;
  std::string why;
  peer::PeerStatus status = peer::PeerStatus::needMore;
  // Each of the eight items is fed to the reader in order; only after the last may it report ok.
  for (const peer::PeerItem &item : cmd.items) status = reader.add(item, &why);
  ASSERT_EQ(status, peer::PeerStatus::ok) << why;
  const peer::PeerErrorRecord &got = reader.record();
  EXPECT_EQ(got.category, 231169u);
  EXPECT_EQ(got.exceptionObj, 0x5501u);
  EXPECT_EQ(got.number, 2710);
  EXPECT_TRUE(got.fatal);
  ASSERT_EQ(got.args.size(), 10u);
  EXPECT_EQ(got.args[9], 0x901u);
  EXPECT_EQ(got.message, std::string(1024, 'x'));
  EXPECT_EQ(got.reason, "");
}

// With the counter at 0xFFFE, the two commands take 0xFFFF and then 1: the wrap skips zero.
TEST_F(SendTest, SequenceNumbersSkipZeroAfterWrapping) {
  start(false, false, 0);
  s->commandSeq = 0xFFFE;
  request(kSendCode);
  PlxReadResult(s);
  request(kSendCode);
  PlxReadResult(s);
  finishPeer();
  const std::vector<peer::PeerCommand> cmds = session->commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].seq, 0xFFFF);
  EXPECT_EQ(cmds[1].seq, 1);
}

}  // namespace

namespace {

// Counts every write record in the trace ring, including those of size zero.
int writesInRing(const PlxSession *s) {
  int n = 0;
  for (const PlxTraceRecord &r : s->traceRing) n += r.kind == PLX_TRACE_WRITE ? 1 : 0;
  return n;
}

TEST_F(SendTest, BodiesFromTheCallersMemoryGoOutInGatheredWrites) {
  // 1 MB of bytes is 66 chunks; each header used to be written alone before
  // its body.  Gathered, up to 256 bodies go in one write, whole unless the
  // socket takes fewer bytes.
  start(false, false, 2);
  // 1,048,576 bytes in 16,000-byte chunks make 66 chunks (65 full and one of 8,576).
  const std::vector<uint8_t> data = sendPattern(1 << 20);
  // 300 zero elements are 2,400 bytes in one chunk, bringing the total to 67 argument packets.
  const uint64_t oops[300] = {};
  PlxBeginCmd(s, kSendCode);
  PlxSendByteArray(s, data.data(), static_cast<int64_t>(data.size()));
  PlxSendOopArray(s, oops, 300);
  PlxFinishCmd(s);
  // At most six writes for the whole command, far fewer than one per chunk header.
  EXPECT_LE(writesInRing(s), 6);
  PlxReadResult(s);
  const peer::PeerCommand cmd = only();
  ASSERT_EQ(cmd.items.size(), 2u);
  EXPECT_EQ(cmd.items[0].bytes, data);
  EXPECT_EQ(chunksOf(cmd).size(), 67u);
}

}  // namespace
