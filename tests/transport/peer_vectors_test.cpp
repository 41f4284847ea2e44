// The client's transport against the stand-in peer's golden vectors: what a
// client sends (command headers, argument items, breaks) the transport must
// produce byte for byte; what a session process sends (replies, results,
// error packets, signals, object information, traversal buffers) it must
// read to the values the vectors stand for.  The peer's codec was written
// apart from the transport, so a misreading of the stream on either side
// shows here instead of being mirrored.
//
// The transport runs whole, over one end of a socket pair: its writers
// compose into the output buffer and write to the socket, its readers fill
// the input buffer from it.  Filler bytes carry no set value: they are
// masked when output is compared and scribbled over before input is read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "golden_vectors.h"
#include "peer/peer_golden_vectors.h"
#include "plx_compress.h"
#include "plx_error_codec.h"
#include "plx_exception.h"
#include "plx_frame.h"
#include "plx_item_reader.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "support/test_policy.h"
#include "twk_trav_buf.h"

namespace {

using golden::Fill;
using Bytes = std::vector<uint8_t>;

// One peer vector, with the ranges in it that hold no set value.
struct Vec {
  const char *name;
  const uint8_t *bytes;
  size_t size;
  bool swapped;
  std::vector<Fill> fill;
  Bytes copy() const { return Bytes(bytes, bytes + size); }
};

#define VEC(v, swapped, ...)                                        \
  Vec {                                                             \
#v, peer_golden::v, sizeof peer_golden::v, swapped, __VA_ARGS__ \
  }

Bytes masked(Bytes b, const std::vector<Fill> &fill) {
  for (Fill f : fill) {
    for (size_t i = 0; i < f.length && f.offset + i < b.size(); i++) b[f.offset + i] = 0;
  }
  return b;
}

Bytes scribbled(const Vec &v) {
  Bytes b = v.copy();
  for (Fill f : v.fill) memset(b.data() + f.offset, 0xEE, f.length);
  return b;
}

// A transport on one end of a socket pair, logged in, in the vector's byte
// order; the test plays the session process on the other end.
class Link {
 public:
  explicit Link(bool swap) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    unsetenv("TARNWELL_PLX_BUFFER");
    unsetenv("TW_PLX_DEBUG");
    s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    EXPECT_EQ(PlxInitSession(s, 1, &policy), 1);
    s->netConnection.socket = fds_[0];
    s->loggedIn = 1;
    s->swapMode = swap ? 1 : 0;
    s->swizzleTravBufs = swap ? 1 : 0;
    // Stale bytes, as earlier commands leave them: a writer that skips a byte
    // of its packet shows.
    memset(s->outputBuf, 0xA5, static_cast<size_t>(s->outBufSize));
  }
  ~Link() {
    PlxFreeSession(&s);
    close(fds_[1]);
  }
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  // Everything the transport has written so far.
  Bytes sent() {
    Bytes out;
    uint8_t buf[65536];
    for (;;) {
      ssize_t n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  // The bytes as the session process's whole reply; the stream ends behind
  // them, so a reader that wants more fails instead of waiting.
  void deliver(const Bytes &bytes) {
    ASSERT_EQ(send(fds_[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    shutdown(fds_[1], SHUT_WR);
  }

  bool allConsumed() const { return s->inputPtr == s->inputLimit; }

  TestPolicy policy;
  PlxSession *s = nullptr;

 private:
  int fds_[2] = {-1, -1};
};

int errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const PlxException &e) {
    return e.number();
  }
  return 0;
}

Bytes textBytes(const char *t) {
  return Bytes(t, t + strlen(t));
}

// ---------------------------------------------------------------------------
// What a client sends.

TEST(ClientProducesPeerVectors, CommandHeaders) {
  const struct {
    Vec v;
    uint16_t previousSeq;
    uint8_t code;
  } cases[] = {
      {VEC(kCommandSeq0102Code177, false, {}), 0x0101, 177},
      {VEC(kCommandSeqFFFFCode0, false, {}), 0xFFFE, 0},
  };
  for (const auto &c : cases) {
    for (bool swap : {false, true}) {  // the same bytes in both orders
      SCOPED_TRACE(std::string(c.v.name) + (swap ? " swapped" : ""));
      Link link(swap);
      link.s->commandSeq = c.previousSeq;
      PlxBeginCmd(link.s, c.code);
      PlxFinishCmd(link.s);
      EXPECT_EQ(link.sent(), c.v.copy());
    }
  }
}

TEST(ClientProducesPeerVectors, Breaks) {
  Link link(false);
  PlxHardBreak(link.s);
  PlxSoftBreak(link.s);
  EXPECT_EQ(link.sent(), Bytes(std::begin(peer_golden::kBreaks), std::end(peer_golden::kBreaks)));
}

// Items composed from the start of the output buffer, as the vectors are.
struct Produce {
  Vec v;
  std::function<void(PlxSession *)> write;
};

void sendItems(PlxSession *s, const std::function<void(PlxSession *)> &items) {
  items(s);
  sendOutput(s);
}

std::vector<uint8_t> twoReportsBody() {
  // The reports of kTravBufTwoReports in the client's own order.
  return Bytes(peer_golden::kTravBufTwoReportsLE + 16, std::end(peer_golden::kTravBufTwoReportsLE));
}

void commandWithItems(PlxSession *s) {
  s->commandSeq = 4;
  PlxBeginCmd(s, 0);
  PlxSendCanonInt(s, 0x9088);
  PlxSendInt32(s, static_cast<uint32_t>(-2), PlxArg::INT);
  PlxSendByte(s, PlxArg::BYTE, 7);
  PlxSendInt64(s, 0x14, PlxArg::OOP);
  PlxSendByte(s, PlxArg::BOOL, 1);
  PlxSendByteArray(s, reinterpret_cast<const uint8_t *>("abc"), 3);
  PlxSendByte(s, PlxArg::BYTE, 0);
  PlxSendEmptyArray(s);
  PlxSendInt32(s, 0xDEADBEEF, PlxArg::UINT);
  PlxFinishCmd(s);
}

const std::vector<Produce> &produceCases() {
  static const uint64_t oops2[] = {0x14, 0x12345601};
  static const int64_t i64s[] = {-1, 2};
  static const uint64_t u64s[] = {0x8000000000000000};
  static const int32_t ints[] = {-2, 7};
  auto canon = [](PlxSession *s) { PlxSendCanonInt(s, 0x01020304); };
  auto int1 = [](PlxSession *s) { PlxSendInt32(s, 1, PlxArg::INT); };
  auto uintHigh = [](PlxSession *s) { PlxSendInt32(s, 0x80000001, PlxArg::UINT); };
  auto nil = [](PlxSession *s) { PlxSendInt64(s, 0x14, PlxArg::OOP); };
  auto i64m2 = [](PlxSession *s) { PlxSendInt64(s, static_cast<uint64_t>(-2), PlxArg::I64); };
  auto u64 = [](PlxSession *s) { PlxSendInt64(s, 0x0123456789ABCDEF, PlxArg::U64); };
  auto hello = [](PlxSession *s) {
    PlxSendByteArray(s, reinterpret_cast<const uint8_t *>("hello"), 5);
  };
  auto oopArray = [](PlxSession *s) { PlxSendOopArray(s, oops2, 2); };
  auto i64Array = [](PlxSession *s) { PlxSendI64Array(s, i64s, 2); };
  auto u64Array = [](PlxSession *s) { sendWord8Array(s, u64s, 1, PlxArg::U64_ARRAY); };
  auto intArray = [](PlxSession *s) { PlxSendIntArrayChunked(s, ints, 2); };
  auto twoReports = [](PlxSession *s) {
    Bytes body = twoReportsBody();
    PlxSendTravBuf(s, static_cast<uint32_t>(body.size()), body.data(), 0, 1, 0, 1);
  };
  auto emptyTrav = [](PlxSession *s) { PlxSendTravBuf(s, 0, nullptr, 0, 1, 0, 0); };
  static const std::vector<Produce> cases = {
      {VEC(kEmptyArray, false, {}), [](PlxSession *s) { PlxSendEmptyArray(s); }},
      {VEC(kEmptyArray, true, {}), [](PlxSession *s) { PlxSendEmptyArray(s); }},
      {VEC(kCanonInt01020304, false, {}), canon},
      {VEC(kCanonInt01020304, true, {}), canon},
      {VEC(kByteFFBool0, false, {}),
       [](PlxSession *s) {
         PlxSendByte(s, PlxArg::BYTE, 0xFF);
         PlxSendByte(s, PlxArg::BOOL, 0);
       }},
      {VEC(kInt1LE, false, {}), int1},
      {VEC(kInt1BE, true, {}), int1},
      {VEC(kIntMinus1BE, true, {}),
       [](PlxSession *s) { PlxSendInt32(s, 0xFFFFFFFF, PlxArg::INT); }},
      {VEC(kUint80000001LE, false, {}), uintHigh},
      {VEC(kUint80000001BE, true, {}), uintHigh},
      {VEC(kOopNilLE, false, {}), nil},
      {VEC(kOopNilBE, true, {}), nil},
      {VEC(kOop12345601LE, false, {}),
       [](PlxSession *s) { PlxSendInt64(s, 0x12345601, PlxArg::OOP); }},
      {VEC(kI64Minus2LE, false, {}), i64m2},
      {VEC(kI64Minus2BE, true, {}), i64m2},
      {VEC(kU64LE, false, {}), u64},
      {VEC(kU64BE, true, {}), u64},
      {VEC(kCommandWithItemsLE, false, {{56, 5}}), commandWithItems},
      {VEC(kCommandWithItemsBE, true, {{56, 5}}), commandWithItems},
      {VEC(kByteArrayHelloLE, false, {{16, 3}}), hello},
      {VEC(kByteArrayHelloBE, true, {{16, 3}}), hello},
      {VEC(kByteArray8LE, false, {}),
       [](PlxSession *s) {
         const uint8_t b[] = {0, 1, 2, 3, 4, 5, 6, 7};
         PlxSendByteArray(s, b, 8);
       }},
      {VEC(kOopArray2LE, false, {}), oopArray},
      {VEC(kOopArray2BE, true, {}), oopArray},
      {VEC(kI64Array2LE, false, {}), i64Array},
      {VEC(kI64Array2BE, true, {}), i64Array},
      {VEC(kU64Array1LE, false, {}), u64Array},
      {VEC(kU64Array1BE, true, {}), u64Array},
      {VEC(kIntArray2LE, false, {}), intArray},
      {VEC(kIntArray2BE, true, {}), intArray},
      {VEC(kTravBufTwoReportsLE, false, {}), twoReports},
      {VEC(kTravBufTwoReportsBE, true, {}), twoReports},
      {VEC(kTravBufEmptyLE, false, {}), emptyTrav},
      {VEC(kTravBufEmptyBE, true, {}), emptyTrav},
  };
  return cases;
}

TEST(ClientProducesPeerVectors, ItemsAndCommands) {
  for (const Produce &c : produceCases()) {
    SCOPED_TRACE(std::string(c.v.name) + (c.v.swapped ? " swapped" : ""));
    Link link(c.v.swapped);
    sendItems(link.s, c.write);
    EXPECT_EQ(masked(link.sent(), c.v.fill), masked(c.v.copy(), c.v.fill));
  }
}

// The client cuts arrays only at its own limits, so chunks of other sizes are
// composed chunk by chunk with the transport's chunk encoders.
TEST(ClientProducesPeerVectors, ChunksOfOtherSizes) {
  const uint8_t *abc = reinterpret_cast<const uint8_t *>("ABCDEFG");
  const uint64_t oops[] = {0x14, 0x0C, 0x10C};
  const uint16_t units[] = {0x0041, 0x20AC, 0xD83D};
  const Vec cases[] = {
      VEC(kByteArrayThreeChunksLE, false, {{16, 5}, {40, 5}, {64, 7}}),
      VEC(kByteArrayThreeChunksBE, true, {{16, 5}, {40, 5}, {64, 7}}),
      VEC(kOopArrayTwoChunksLE, false, {}),
      VEC(kOopArrayTwoChunksBE, true, {}),
      VEC(kU16Array3LE, false, {{16, 2}}),
      VEC(kU16Array3BE, true, {{16, 2}}),
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Vec &v = cases[i];
    SCOPED_TRACE(v.name);
    Bytes out(v.size + 64, 0xCC);
    uint8_t *p = out.data();
    const bool swap = v.swapped;
    if (i < 2) {
      p += PlxPutByteChunk(p, swap, abc, 3, 7);
      p += PlxPutByteChunk(p, swap, abc + 3, 3, PLX_LATER_CHUNK_TOTAL);
      p += PlxPutByteChunk(p, swap, abc + 6, 1, PLX_LATER_CHUNK_TOTAL);
    } else if (i < 4) {
      p += PlxPutWord8Chunk(p, swap, PlxArg::OOP_ARRAY, oops, 2, 3);
      p += PlxPutWord8Chunk(p, swap, PlxArg::OOP_ARRAY, oops + 2, 1, PLX_LATER_CHUNK_TOTAL);
    } else {
      p += PlxPutU16Chunk(p, swap, units, 3, 3);
    }
    out.resize(static_cast<size_t>(p - out.data()));
    EXPECT_EQ(masked(out, v.fill), masked(v.copy(), v.fill));
  }
}

Bytes patternOf16001() {
  Bytes b(16001);
  for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i % 251);
  return b;
}

Bytes expected16001() {
  const Bytes body = patternOf16001();
  Bytes want(peer_golden::kByteArray16001Size, 0);
  memcpy(want.data(), peer_golden::kByteArray16001FirstHeaderLE, 16);
  memcpy(want.data() + 16, body.data(), 16000);
  memcpy(want.data() + peer_golden::kByteArray16001SecondAt,
         peer_golden::kByteArray16001SecondHeaderLE, 16);
  want.back() = body.back();
  return want;
}

TEST(ClientProducesPeerVectors, ByteArrayOf16001BytesInTwoChunks) {
  Link link(false);
  const Bytes body = patternOf16001();
  sendItems(link.s, [&](PlxSession *s) {
    PlxSendByteArray(s, body.data(), static_cast<int64_t>(body.size()));
  });
  const std::vector<Fill> fill = {{peer_golden::kByteArray16001SecondAt + 16, 7}};
  EXPECT_EQ(masked(link.sent(), fill), masked(expected16001(), fill));
}

// A compressed chunk: the transport's header and its LZ4 block.  The block
// format leaves the encoder some freedom, but for these inputs the reference
// encoder has one answer, the one the vectors hold.
TEST(ClientProducesPeerVectors, CompressedByteChunks) {
  const std::string thirtyTwoA(32, 'a');
  const struct {
    Vec v;
    std::string plain;
  } cases[] = {
      {VEC(kByteArrayHelloCompressedLE, false, {{22, 2}}), "hello"},
      {VEC(kByteArray32aCompressedBE, true, {{27, 5}}), thirtyTwoA},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.v.name);
    UtlCompressionContext *ctx = UtlCompressionContextNew();
    Bytes block(UtlCompressBound(c.plain.size()));
    const int n = UtlCompress(ctx, c.plain.data(), static_cast<int>(c.plain.size()), block.data(),
                              static_cast<int>(block.size()));
    free(ctx);
    ASSERT_GT(n, 0);
    Bytes out(16 + PlxRound8(static_cast<uint64_t>(n)), 0);
    const size_t len = PlxPutArrayHeader(
        out.data(), c.v.swapped, PlxArg::BYTE_ARRAY, static_cast<uint32_t>(n),
        static_cast<int64_t>(c.plain.size()), static_cast<uint32_t>(c.plain.size()));
    EXPECT_EQ(len, out.size());
    memcpy(out.data() + 16, block.data(), static_cast<size_t>(n));
    EXPECT_EQ(masked(out, c.v.fill), masked(c.v.copy(), c.v.fill));
  }
}

// The error record the client sends back with a user action, in the order of
// the session process's error packet; the 3-byte header is in front, so the
// items are aligned as in the vector.
TEST(ClientProducesPeerVectors, ErrorRecordItems) {
  TwkErrorSType err{};
  err.category = 231169;
  err.exceptionObj = 0x14;
  err.context = 0x14;
  err.number = 2101;
  err.fatal = 0;
  err.args[0] = 0x12345601;
  err.argCount = 1;
  strcpy(err.message, "oops");
  const Vec cases[] = {VEC(kErrorPacketLE, false, {{96, 4}}), VEC(kErrorPacketBE, true, {{96, 4}})};
  for (const Vec &v : cases) {
    SCOPED_TRACE(v.name);
    Link link(v.swapped);
    sendItems(link.s, [&](PlxSession *s) {
      uint8_t *p = reserveOutput(s, PLX_ERR_HEADER_SIZE, writeAll);
      memcpy(p, v.bytes, PLX_ERR_HEADER_SIZE);
      s->outputPtr += PLX_ERR_HEADER_SIZE;
      PlxSendErr(s, &err);
    });
    EXPECT_EQ(masked(link.sent(), v.fill), masked(v.copy(), v.fill));

    // The pure encoder places the items the same way.
    Bytes items;
    PlxEncodeErrorRecord(&items, PLX_ERR_HEADER_SIZE, v.swapped, err);
    std::vector<Fill> itemFill = {{96 - PLX_ERR_HEADER_SIZE, 4}};
    EXPECT_EQ(masked(items, itemFill), masked(Bytes(v.bytes + 3, v.bytes + v.size), itemFill));
  }
}

// ---------------------------------------------------------------------------
// What a session process sends.

struct Accept {
  Vec v;
  std::function<void(Link &)> read;
};

void expectArray(Link &l, const Bytes &want) {
  Bytes got(want.size() + 8, 0);
  ASSERT_EQ(AssembleByteArray(l.s, got.data(), static_cast<int64_t>(got.size())),
            static_cast<int64_t>(want.size()));
  got.resize(want.size());
  EXPECT_EQ(got, want);
}

void expectWords(Link &l, int argKind, const std::vector<uint64_t> &want) {
  std::vector<uint64_t> got(want.size() + 2, 0);
  ASSERT_EQ(AssembleI64Array(l.s, got.data(), static_cast<int64_t>(got.size()), argKind),
            static_cast<int64_t>(want.size()));
  got.resize(want.size());
  EXPECT_EQ(got, want);
}

void expectTravBuf(Link &l, uint32_t status, const Bytes &body) {
  auto *buf = static_cast<TwkTravBufType *>(malloc(TWK_TRAV_BUF_HDR_SIZE + 256));
  memset(buf->body, 0xA5, 248);
  buf->allocatedBytes = 248;
  buf->usedBytes = 77;
  EXPECT_EQ(PlxReadTravBuf(l.s, buf), status);
  // body[8] only begins the reports: they are reached through a pointer.
  const uint8_t *reports = buf->body;
  EXPECT_EQ(Bytes(reports, reports + buf->usedBytes), body);
  free(buf);
}

void expectStringInfo(const PlxObjInfoOut &info) {
  EXPECT_EQ(info.objId, 0x12345601u);
  EXPECT_EQ(info.objClass, 0x12401u);
  EXPECT_EQ(info.objSize, 5);
  EXPECT_EQ(info.namedSize, 0);
  EXPECT_EQ(info.access, 2);
  EXPECT_EQ(info.flagBits, 5);
}

const std::vector<Accept> &acceptCases() {
  const std::vector<Fill> objInfoFill = {{3, 1}, {36, 4}};  // not interpreted
  const std::vector<Fill> errFill = {{1, 2}, {96, 4}};      // header bytes 1, 2; filler
  auto int1 = [](Link &l) { EXPECT_EQ(PlxReadInt(l.s), 1); };
  auto uintHigh = [](Link &l) { EXPECT_EQ(PlxReadUInt(l.s), 0x80000001u); };
  auto nil = [](Link &l) { EXPECT_EQ(PlxReadOop(l.s), 0x14u); };
  auto i64m2 = [](Link &l) { EXPECT_EQ(PlxReadI64(l.s), -2); };
  auto hello = [](Link &l) { expectArray(l, textBytes("hello")); };
  auto abcdefg = [](Link &l) { expectArray(l, textBytes("ABCDEFG")); };
  auto oops2 = [](Link &l) { expectWords(l, PlxArg::OOP_ARRAY, {0x14, 0x12345601}); };
  auto oops3 = [](Link &l) { expectWords(l, PlxArg::OOP_ARRAY, {0x14, 0x0C, 0x10C}); };
  auto i64s = [](Link &l) { expectWords(l, PlxArg::I64_ARRAY, {static_cast<uint64_t>(-1), 2}); };
  auto u64s = [](Link &l) { expectWords(l, PlxArg::U64_ARRAY, {0x8000000000000000}); };
  auto ints = [](Link &l) { expectWords(l, PlxArg::INT_ARRAY, {static_cast<uint64_t>(-2), 7}); };
  auto twoReports = [](Link &l) { expectTravBuf(l, 1, twoReportsBody()); };
  auto emptyTrav = [](Link &l) { expectTravBuf(l, 0, {}); };
  auto infoWithValue = [](Link &l) {
    PlxObjInfoOut info{};
    uint8_t value[16] = {};
    EXPECT_EQ(PlxReadObjInfo(l.s, &info, value, sizeof value), 5);
    expectStringInfo(info);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(value), 5), "hello");
  };
  auto vyl = [](Link &l) {
    PlxObjInfoOut info{};
    EXPECT_EQ(PlxReadVylObjInfo(l.s, &info, nullptr, 0), 0);
    expectStringInfo(info);
    EXPECT_EQ(info.vylBits, 0x200000u);
    EXPECT_EQ(info.vylExtra, 0x0102030405060708u);
  };
  auto errorPacket = [](Link &l) {
    EXPECT_EQ(errorOf([&] { PlxReadResult(l.s); }), 2101);
    const TwkErrorSType &e = l.policy.record;
    EXPECT_EQ(e.category, 231169u);
    EXPECT_EQ(e.exceptionObj, 0x14u);
    EXPECT_EQ(e.context, 0x14u);
    EXPECT_EQ(e.number, 2101);
    EXPECT_EQ(e.fatal, 0);
    EXPECT_EQ(e.argCount, 1);
    EXPECT_EQ(e.args[0], 0x12345601u);
    EXPECT_STREQ(e.message, "oops");
    EXPECT_STREQ(e.reason, "");
  };
  auto compressed32a = [](Link &l) { expectArray(l, Bytes(32, 'a')); };
  static const std::vector<Accept> cases = {
      {VEC(kSignalsThenResult, false, {}),
       [](Link &l) {
         PlxReadResult(l.s);
         EXPECT_EQ(l.s->signalReceived, 1);
       }},
      {VEC(kExplicitPadsThenResult, false, {}), [](Link &l) { PlxReadResult(l.s); }},
      {VEC(kReplyWithSignalsLE, false, {}),
       [](Link &l) {
         EXPECT_EQ(PlxReadInt(l.s), 42);
         EXPECT_EQ(PlxReadOop(l.s), 0x14u);
         PlxReadResult(l.s);
         EXPECT_EQ(l.s->signalReceived, 1);
       }},
      {VEC(kEmptyArray, false, {}), [](Link &l) { expectArray(l, {}); }},
      {VEC(kEmptyArray, true, {}), [](Link &l) { expectWords(l, PlxArg::OOP_ARRAY, {}); }},
      {VEC(kCanonInt01020304, false, {}),
       [](Link &l) { EXPECT_EQ(PlxReadCanonInt(l.s), 0x01020304); }},
      {VEC(kCanonInt01020304, true, {}),
       [](Link &l) { EXPECT_EQ(PlxReadCanonInt(l.s), 0x01020304); }},
      {VEC(kByteFFBool0, false, {}),
       [](Link &l) {
         EXPECT_EQ(PlxReadByte(l.s), 0xFF);
         EXPECT_EQ(PlxReadBool(l.s), 0);
       }},
      {VEC(kInt1LE, false, {}), int1},
      {VEC(kInt1BE, true, {}), int1},
      {VEC(kIntMinus1BE, true, {}), [](Link &l) { EXPECT_EQ(PlxReadInt(l.s), -1); }},
      {VEC(kUint80000001LE, false, {}), uintHigh},
      {VEC(kUint80000001BE, true, {}), uintHigh},
      {VEC(kOopNilLE, false, {}), nil},
      {VEC(kOopNilBE, true, {}), nil},
      {VEC(kOop12345601LE, false, {}), [](Link &l) { EXPECT_EQ(PlxReadOop(l.s), 0x12345601u); }},
      {VEC(kI64Minus2LE, false, {}), i64m2},
      {VEC(kI64Minus2BE, true, {}), i64m2},
      {VEC(kByteArrayHelloLE, false, {{16, 3}}), hello},
      {VEC(kByteArrayHelloBE, true, {{16, 3}}), hello},
      {VEC(kByteArray8LE, false, {}),
       [](Link &l) {
         expectArray(l, {0, 1, 2, 3, 4, 5, 6, 7});
       }},
      {VEC(kByteArrayThreeChunksLE, false, {{16, 5}, {40, 5}, {64, 7}}), abcdefg},
      {VEC(kByteArrayThreeChunksBE, true, {{16, 5}, {40, 5}, {64, 7}}), abcdefg},
      {VEC(kOopArray2LE, false, {}), oops2},
      {VEC(kOopArray2BE, true, {}), oops2},
      {VEC(kOopArrayTwoChunksLE, false, {}), oops3},
      {VEC(kOopArrayTwoChunksBE, true, {}), oops3},
      {VEC(kI64Array2LE, false, {}), i64s},
      {VEC(kI64Array2BE, true, {}), i64s},
      {VEC(kU64Array1LE, false, {}), u64s},
      {VEC(kU64Array1BE, true, {}), u64s},
      {VEC(kIntArray2LE, false, {}), ints},
      {VEC(kIntArray2BE, true, {}), ints},
      {VEC(kByteArrayHelloCompressedLE, false, {{22, 2}}), hello},
      {VEC(kByteArray32aCompressedBE, true, {{27, 5}}), compressed32a},
      {VEC(kTravBufTwoReportsLE, false, {}), twoReports},
      {VEC(kTravBufTwoReportsBE, true, {}), twoReports},
      {VEC(kTravBufEmptyLE, false, {}), emptyTrav},
      {VEC(kTravBufEmptyBE, true, {}), emptyTrav},
      {VEC(kObjInfoWithValueLE, false, {{3, 1}, {36, 4}, {56, 3}}), infoWithValue},
      {VEC(kObjInfoWithValueBE, true, {{3, 1}, {36, 4}, {56, 3}}), infoWithValue},
      {VEC(kVylObjInfoLE, false, objInfoFill), vyl},
      {VEC(kVylObjInfoBE, true, objInfoFill), vyl},
      {VEC(kErrorPacketLE, false, errFill), errorPacket},
      {VEC(kErrorPacketBE, true, errFill), errorPacket},
  };
  return cases;
}

TEST(ClientAcceptsPeerVectors, RepliesDecodeToTheirValues) {
  for (const Accept &c : acceptCases()) {
    SCOPED_TRACE(std::string(c.v.name) + (c.v.swapped ? " swapped" : ""));
    Link link(c.v.swapped);
    link.deliver(scribbled(c.v));
    c.read(link);
    EXPECT_TRUE(link.allConsumed());
  }
}

// An array of the client's own chunk size arrives as the peer cuts it.
TEST(ClientAcceptsPeerVectors, ByteArrayOf16001Bytes) {
  Link link(false);
  Bytes wire = expected16001();
  memset(wire.data() + peer_golden::kByteArray16001SecondAt + 16, 0xEE, 7);
  link.deliver(wire);
  expectArray(link, patternOf16001());
  EXPECT_TRUE(link.allConsumed());
}

// The pure examination frames every vector packet by packet to its end
// (the 56-byte object information excepted: nothing in it tells its length).
TEST(ClientAcceptsPeerVectors, EveryVectorFramesToItsEnd) {
  for (const peer_golden::GoldenVector &v : peer_golden::kGoldenVectors) {
    if (strstr(v.name, "Vyl") != nullptr) continue;
    SCOPED_TRACE(v.name);
    Bytes b(v.bytes, v.bytes + v.size);
    size_t at = 0;
    while (at < b.size()) {
      PlxFrame f = PlxExaminePacket(b.data() + at, b.size() - at);
      ASSERT_EQ(f.error, 0) << f.text << " at " << at;
      ASSERT_NE(f.kind, PLX_MSG_NOT_READY) << "at " << at;
      ASSERT_GT(f.length, 0u);
      at += f.length;
    }
    EXPECT_EQ(at, b.size());
  }
}

// U64 has no reader of its own in the transport; the item reader takes it.
TEST(ClientAcceptsPeerVectors, U64Items) {
  const Vec cases[] = {VEC(kU64LE, false, {}), VEC(kU64BE, true, {})};
  for (const Vec &v : cases) {
    SCOPED_TRACE(v.name);
    Bytes b = v.copy();
    PlxItemReader r(b.data(), b.size(), v.swapped);
    EXPECT_EQ(r.readInt64(PlxArg::U64), 0x0123456789ABCDEFu);
    EXPECT_EQ(r.position(), b.size());
  }
}

// The pure error decoder reads the session process's error packet too.
TEST(ClientAcceptsPeerVectors, ErrorRecordDecoder) {
  const Vec cases[] = {VEC(kErrorPacketLE, false, {{96, 4}}), VEC(kErrorPacketBE, true, {{96, 4}})};
  for (const Vec &v : cases) {
    SCOPED_TRACE(v.name);
    Bytes b = scribbled(v);
    TwkErrorSType err{};
    size_t consumed = 0;
    ASSERT_EQ(PlxDecodeErrorRecord(b.data() + 3, b.size() - 3, v.swapped, &err, &consumed),
              PLX_DECODE_DONE);
    EXPECT_EQ(consumed, b.size() - 3);
    EXPECT_EQ(err.category, 231169u);
    EXPECT_EQ(err.number, 2101);
    EXPECT_EQ(err.argCount, 1);
    EXPECT_EQ(err.args[0], 0x12345601u);
    EXPECT_STREQ(err.message, "oops");
  }
}

}  // namespace

#undef VEC
