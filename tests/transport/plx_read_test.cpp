// Replies written by the stand-in session process and read by the
// transport's readers: every reply whole, one byte per segment, and with
// signal and alignment bytes between its packets, from a little- and a
// big-endian peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "peer_obj_reports.h"
#include "peer_server.h"
#include "peer_writer.h"
#include "support/peer_link.h"

namespace {

constexpr uint8_t kReadCode = 60;

using TravBufPtr = std::unique_ptr<TwkTravBufType, decltype(&free)>;

// Allocates a traversal buffer of header plus `size` body bytes plus 8 more, declares only `size`
// as allocated and none used, and hands it to a unique_ptr that releases it with free.
TravBufPtr makeTravBuf(uint32_t size) {
  auto *b = static_cast<TwkTravBufType *>(malloc(TWK_TRAV_BUF_HDR_SIZE + size + 8));
  b->allocatedBytes = size;
  b->usedBytes = 0;
  return TravBufPtr(b, &free);
}

// Deterministic test bytes: element i is (i*13 + seed + i/97) mod 256, so i = 100 with seed 0
// gives (1300 + 1) mod 256 = 21; the i/97 term keeps the sequence from repeating every 256 bytes,
// so a shifted or misplaced run shows up in a compare.
std::vector<uint8_t> pattern(size_t n, unsigned seed = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>((i * 13 + seed + i / 97) % 256);
  return v;
}

// Four reports whose values are three OOPs, six bytes, none and five characters; the same list is
// encoded once in the peer's byte order to send and once little-endian as the expected result.
std::vector<peer::PeerObjReport> sampleReports() {
  std::vector<peer::PeerObjReport> r(4);
  r[0].objId = 0x1234501;
  r[0].objClass = 66817;  // Array
  r[0].idxSizeBits = (3ull << 24) | 0x4;
  r[0].value = peer::PeerOopsValue({0x14, 0x5501, 0x7701});
  r[1].objId = 0x2234501;
  r[1].objClass = 158465;  // two-byte string: bytes, 2-byte elements
  r[1].namedSize = 0;
  r[1].idxSizeBits = (3ull << 24) | (1ull << 8) | 0x5;
  r[1].value = {0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8};
  r[2].objId = 0x3234501;
  r[2].objClass = 74241;
  r[2].idxSizeBits = 3;  // special: no value
  r[3].objId = 0x4234501;
  r[3].objClass = 74753;  // String
  r[3].idxSizeBits = (5ull << 24) | 0x5;
  r[3].value = {'h', 'e', 'l', 'l', 'o'};
  return r;
}

// One reply shape: `write` builds it on the peer's side, and `read` consumes it on the client, in
// the same order, with the policy that records error records and serves client actions.
struct ReplyCase {
  const char *name;
  std::function<void(peer::PeerReply &)> write;
  std::function<void(PlxSession *, TestPolicy &)> read;
};

// How a reply reaches the client: `segment` bytes per write (0 sends it whole), with the `between`
// bytes placed between its packets.
struct Delivery {
  const char *name;
  size_t segment;
  std::vector<uint8_t> between;
};

class ReadTest : public PeerLinkTest {
 protected:
  // Runs one reply case under one delivery and byte order: the handler for kReadCode copies the
  // delivery into the reply before writing it, and the client session is set to swap and swizzle
  // exactly when the peer writes big-endian.
  void runCase(const ReplyCase &c, const Delivery &d, bool bigEndian) {
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = bigEndian;
    makePeer(cfg).on(kReadCode, 0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
      r.delivery.segment = d.segment;
      r.delivery.pauseUs = 0;
      r.delivery.between = d.between;
      c.write(r);
    });
    connect();
    s->swapMode = bigEndian ? 1 : 0;
    s->swizzleTravBufs = bigEndian ? 1 : 0;
    // Cleared so that actions served in earlier cases do not count toward this case's checks.
    policy.served.clear();
    request(kReadCode);
    c.read(s, policy);
    // Whatever the reply held was consumed, nothing more.
    EXPECT_EQ(s->inputPtr, s->inputLimit);
    // The peer is finished before its failure text is checked, so a mismatch it found while
    // reading the client's commands is reported here.
    finishPeer();
    EXPECT_EQ(session->failure(), "");
    reset();
  }
};

// Returns the number of the PlxException that `f` throws, or 0 when it returns normally; any other
// exception passes through.
int errorNumberOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const PlxException &e) {
    return e.number();
  }
  return 0;
}

const std::vector<ReplyCase> &replyCases() {
  static const std::vector<ReplyCase> cases = {
      {"scalars",
       [](peer::PeerReply &r) {
         // Each item is read back below with the reader of its own kind, in this order; a reader
         // of another kind would meet an item of the wrong kind.
         r.out.int32(-5);
         r.out.oop(0x1234501);
         r.out.boolItem(1);
         r.out.byteItem(7);
         r.out.canonInt(0x01020304);
         r.out.i64(-2);
         r.out.uint32(0xFFFFFFF0u);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         EXPECT_EQ(PlxReadInt(s), -5);
         EXPECT_EQ(PlxReadOop(s), 0x1234501u);
         EXPECT_EQ(PlxReadBool(s), 1);
         EXPECT_EQ(PlxReadByte(s), 7);
         EXPECT_EQ(PlxReadCanonInt(s), 0x01020304);
         EXPECT_EQ(PlxReadI64(s), -2);
         EXPECT_EQ(PlxReadUInt(s), 0xFFFFFFF0u);
         PlxReadResult(s);
       }},
      {"byte array of 30,000 read with capacity 100, then the next item",
       [](peer::PeerReply &r) {
         // The 30,000-byte array is read into a 100-byte buffer: the reader returns 100 and must
         // skip the other 29,900 bytes, so that the next PlxReadInt finds 99.
         r.out.byteArray(pattern(30000));
         r.out.int32(99);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         uint8_t buf[100];
         EXPECT_EQ(AssembleByteArray(s, buf, sizeof buf), 100);
         const std::vector<uint8_t> want = pattern(30000);
         EXPECT_EQ(memcmp(buf, want.data(), 100), 0);
         EXPECT_EQ(PlxReadInt(s), 99);
         PlxReadResult(s);
       }},
      {"OOP array of 4,001 read with capacity 10, then an empty one",
       [](peer::PeerReply &r) {
         std::vector<uint64_t> oops(4001);
         // Each OOP is 0x100000001 times its index plus one, so both 32-bit halves are nonzero and
         // distinct per element, and a swapped or misplaced word fails the compare.
         for (size_t i = 0; i < oops.size(); i++) oops[i] = 0x100000001ull * (i + 1);
         r.out.oopArray(oops);
         r.out.emptyArray();
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         uint64_t buf[10];
         EXPECT_EQ(AssembleI64Array(s, buf, 10, PlxArg::OOP_ARRAY), 10);
         for (uint64_t i = 0; i < 10; i++) EXPECT_EQ(buf[i], 0x100000001ull * (i + 1));
         // The empty array that follows reads as zero elements.
         EXPECT_EQ(AssembleI64Array(s, buf, 10, PlxArg::OOP_ARRAY), 0);
         PlxReadResult(s);
       }},
      {"compressed chunks of bytes and OOPs",
       [](peer::PeerReply &r) {
         r.compress(true);
         std::vector<uint8_t> bytes(20000);
         // Runs of 50 equal bytes compress well, so bytesSavedByDecompression must end up above
         // zero.
         for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i / 50);
         r.out.byteArray(bytes);
         std::vector<uint64_t> oops(2500, 0x14);
         oops[7] = 0x7701;
         r.out.oopArray(oops);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         std::vector<uint8_t> bytes(20000);
         EXPECT_EQ(AssembleByteArray(s, bytes.data(), 20000), 20000);
         for (size_t i = 0; i < bytes.size(); i++)
           ASSERT_EQ(bytes[i], static_cast<uint8_t>(i / 50));
         std::vector<uint64_t> oops(2500);
         EXPECT_EQ(AssembleI64Array(s, oops.data(), 2500, PlxArg::OOP_ARRAY), 2500);
         EXPECT_EQ(oops[7], 0x7701u);
         EXPECT_EQ(oops[2499], 0x14u);
         EXPECT_GT(s->bytesSavedByDecompression, 0);
         PlxReadResult(s);
       }},
      {"signal bytes before the result",
       [](peer::PeerReply &r) {
         r.out.int32(1);
         r.out.signal(12);
         r.out.signal(13);
         r.out.signal(19);
         r.out.padN(6);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         EXPECT_EQ(PlxReadInt(s), 1);
         // The signals come after the int, so none is counted until PlxReadResult passes them on
         // its way to the result.
         EXPECT_EQ(s->signalReceived, 0);
         PlxReadResult(s);
         EXPECT_EQ(s->signalReceived, 1);
       }},
      {"object information with a byte value and with an OOP value",
       [](peer::PeerReply &r) {
         peer::PeerObjInfo info;
         info.objId = 0x4234501;
         info.objClass = 74753;
         info.objSize = 5;
         info.namedSize = 0;
         info.access = 0x0102;
         info.flagBits = 0x0105;
         r.out.objInfo(info);
         r.out.byteArray(std::string_view("hello"));
         info.objId = 0x1234501;
         info.flagBits = 0x4;
         info.objSize = 3;
         r.out.objInfo(info);
         r.out.oopArray(std::vector<uint64_t>{0x14, 0x5501, 0x7701});
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         PlxObjInfoOut info{};
         uint8_t buf[64];
         // A capacity of 3 takes only the first 3 of the 5 value bytes; the second object's value
         // is 3 OOPs, returned as 3.
         EXPECT_EQ(PlxReadObjInfo(s, &info, buf, 3), 3);
         EXPECT_EQ(memcmp(buf, "hel", 3), 0);
         EXPECT_EQ(info.objId, 0x4234501u);
         EXPECT_EQ(info.objClass, 74753u);
         EXPECT_EQ(info.objSize, 5);
         EXPECT_EQ(info.access, 0x0102);
         EXPECT_EQ(info.flagBits, 0x0105);
         EXPECT_EQ(PlxReadObjInfo(s, &info, buf, sizeof buf), 3);
         uint64_t oops[3];
         // Copied out with memcpy because buf is a byte array and may not be aligned for uint64_t.
         memcpy(oops, buf, sizeof oops);
         EXPECT_EQ(oops[2], 0x7701u);
         PlxReadResult(s);
       }},
      {"56-byte object information",
       [](peer::PeerReply &r) {
         r.vylObjInfo = true;
         peer::PeerObjInfo info;
         info.objId = 0x1234501;
         info.flagBits = 0x4;
         info.vylBits = 0x400000000ull;
         info.vylExtra = 77;
         r.out.objInfo(info, true);
         r.out.oopArray(std::vector<uint64_t>{0x14, 0x5501});
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         PlxObjInfoOut info{};
         uint8_t buf[64];
         // Two OOPs of 8 bytes each: 16 bytes of value.
         EXPECT_EQ(PlxReadVylObjInfo(s, &info, buf, sizeof buf), 16);
         EXPECT_EQ(info.valueBytes, 16);
         EXPECT_EQ(info.vylBits, 0x400000000ull);
         EXPECT_EQ(info.vylExtra, 77u);
         PlxReadResult(s);
       }},
      {"a traversal buffer of reports of every kind",
       [](peer::PeerReply &r) {
         // Encoded in the peer's byte order; the client, set to swizzle traversal buffers for a
         // big-endian peer, must turn it into the little-endian encoding checked below.
         r.out.travBuf(peer::PeerEncodeReports(sampleReports(), r.out.mode().swapped), 1, false);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         TravBufPtr buf = makeTravBuf(4096);
         // The result is the value passed as travBuf's second argument: 1 here, 0 in the large
         // traversal test.
         EXPECT_EQ(PlxReadTravBuf(s, buf.get()), 1u);
         const std::vector<uint8_t> want = peer::PeerEncodeReports(sampleReports(), false);
         ASSERT_EQ(buf->usedBytes, want.size());
         EXPECT_EQ(memcmp(buf->body, want.data(), want.size()), 0);
         PlxReadResult(s);
       }},
      {"an error packet with 12 arguments and a 2,000-byte message",
       [](peer::PeerReply &r) {
         peer::PeerErrorRecord e;
         e.category = 231169;
         e.number = 2101;
         e.fatal = true;
         for (uint64_t i = 1; i <= 12; i++) e.args.push_back(i * 0x100 + 1);
         e.message = std::string(2000, 'm');
         e.reason = "why";
         r.out.int32(3);
         r.out.errorPacket(e);
       },
       [](PlxSession *s, TestPolicy &p) {
         EXPECT_EQ(PlxReadInt(s), 3);
         // Only 10 of the 12 arguments are kept and the 2,000-character message is cut to 1,024,
         // while the rest of the packet is still consumed, so inReadErr stays 0.
         EXPECT_EQ(errorNumberOf([&] { PlxReadOop(s); }), 2101);
         EXPECT_EQ(p.record.category, 231169u);
         EXPECT_EQ(p.record.fatal, 1);
         EXPECT_EQ(p.record.argCount, 10);
         EXPECT_EQ(p.record.args[9], 10u * 0x100 + 1);
         EXPECT_EQ(strlen(p.record.message), 1024u);
         EXPECT_STREQ(p.record.reason, "why");
         EXPECT_EQ(s->inReadErr, 0);
       }},
      {"two error packets in a row, the first asking for a client action",
       [](peer::PeerReply &r) {
         peer::PeerErrorRecord action;
         action.category = 231169;
         action.number = 2259;
         action.args = {0x9901, 0x14, 0x5501};
         r.out.errorPacket(action);
         peer::PeerErrorRecord second;
         second.category = 231169;
         second.number = 2106;
         second.message = "second";
         r.out.errorPacket(second);
       },
       [](PlxSession *s, TestPolicy &p) {
         // The first packet asks for action 2259; the no-op handler lets the read go on to the
         // second packet, whose error 2106 is thrown.
         p.action = [](PlxSession *, const TwkErrorSType &) {};
         EXPECT_EQ(errorNumberOf([&] { PlxReadResult(s); }), 2106);
         ASSERT_EQ(p.served.size(), 1u);
         EXPECT_EQ(p.served[0].args[0], 0x9901u);
         EXPECT_EQ(p.served[0].argCount, 3);
         EXPECT_STREQ(p.record.message, "second");
         p.action = nullptr;
       }},
      {"a client action answered in the middle of a reply",
       [](peer::PeerReply &r) {
         r.out.int32(1);
         peer::PeerErrorRecord action;
         action.category = 231169;
         action.number = 2259;
         action.args = {0x9901};
         r.callAction(action, [](const peer::PeerCommand &answer, peer::PeerWriter &out) {
           // The peer answers 42 only if the client's answer carried both OOPs, else -1, so
           // reading 42 below proves the action's whole command arrived.
           out.int32(answer.items.size() == 2 ? static_cast<int32_t>(answer.items[1].scalar) : -1);
           out.result();
         });
       },
       [](PlxSession *s, TestPolicy &p) {
         p.action = [](PlxSession *t, const TwkErrorSType &) {
           PlxBeginCmd(t, 115);
           PlxSendInt64(t, 0x14, PlxArg::OOP);
           PlxSendInt64(t, 42, PlxArg::OOP);
           PlxFinishCmd(t);
         };
         // The first int was read before the action was asked for, and the second is the peer's
         // answer, read from the same reply.
         EXPECT_EQ(PlxReadInt(s), 1);
         EXPECT_EQ(PlxReadInt(s), 42);
         PlxReadResult(s);
         EXPECT_EQ(p.served.size(), 1u);
         p.action = nullptr;
       }},
      {"an optional error record that is absent, then one that is present",
       [](peer::PeerReply &r) {
         r.out.oop(1);
         peer::PeerErrorRecord e;
         e.category = 231169;
         e.number = 4051;
         r.out.errorRecord(e);
         r.out.result();
       },
       [](PlxSession *s, TestPolicy &) {
         TwkErrorSType err{};
         // The OOP 1 reads as an absent record (0) and the full record that follows as a present
         // one (1).
         EXPECT_EQ(PlxReadErrRecord(s, &err), 0);
         EXPECT_EQ(PlxReadErrRecord(s, &err), 1);
         EXPECT_EQ(err.number, 4051);
         PlxReadResult(s);
       }},
  };
  return cases;
}

TEST_F(ReadTest, RepliesInEveryDeliveryAndByteOrder) {
  const Delivery deliveries[] = {
      {"whole", 0, {}},
      {"one byte per segment", 1, {}},
      {"signals and pads between packets", 0, {12, 10, 11, 6, 0, 0, 0, 0, 13, 19}},
  };
  // Every case under every delivery in both byte orders: 12 cases times 3 deliveries times 2
  // orders, 72 runs.
  for (bool bigEndian : {false, true}) {
    for (const Delivery &d : deliveries) {
      for (const ReplyCase &c : replyCases()) {
        SCOPED_TRACE(std::string(c.name) + " / " + d.name + (bigEndian ? " / big-endian" : ""));
        runCase(c, d, bigEndian);
      }
    }
  }
}

// Large traversal buffers: a plain one is read partly from the input buffer
// and the rest straight into the caller's buffer; a compressed one must lie
// whole in the input buffer, which grows for it.
TEST_F(ReadTest, LargeTraversalBuffersPlainAndCompressed) {
  for (bool compress : {false, true}) {
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(compress ? "compressed" : "plain") +
                   (bigEndian ? " big-endian" : ""));
      // One pointer object of 131,000 OOPs, about 1 MB that hardly
      // compresses, so that the compressed packet exceeds the input buffer.
      std::vector<peer::PeerObjReport> reports(1);
      std::vector<uint64_t> oops(131000);
      // An xorshift generator fills the OOPs, so the 131,000 words (1,048,000 bytes) hardly
      // compress.
      uint64_t x = 88172645463325252ull;
      for (uint64_t &o : oops) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        o = x;
      }
      reports[0].objId = 0x1234501;
      reports[0].objClass = 66817;
      reports[0].idxSizeBits = (oops.size() << 24) | 0x4;
      reports[0].value = peer::PeerOopsValue(oops);
      peer::PeerSessionConfig cfg;
      cfg.clientSwapped = bigEndian;
      makePeer(cfg).on(kReadCode, 0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
        r.out.travBuf(peer::PeerEncodeReports(reports, bigEndian), 0, compress);
        r.out.int32(5);
        r.out.result();
      });
      connect();
      s->swapMode = bigEndian;
      s->swizzleTravBufs = bigEndian;
      const int64_t sizeBefore = s->inBufSize;
      request(kReadCode);
      const std::vector<uint8_t> want = peer::PeerEncodeReports(reports, false);
      // 64 bytes of room beyond the encoded reports, so the read fits without filling the buffer.
      TravBufPtr buf = makeTravBuf(static_cast<uint32_t>(want.size() + 64));
      EXPECT_EQ(PlxReadTravBuf(s, buf.get()), 0u);
      ASSERT_EQ(buf->usedBytes, want.size());
      EXPECT_EQ(memcmp(buf->body, want.data(), want.size()), 0);
      EXPECT_EQ(PlxReadInt(s), 5);
      PlxReadResult(s);
      // Only the compressed packet must lie whole in the input buffer, so only then does the
      // buffer grow; a plain one leaves its size unchanged.
      if (compress) {
        EXPECT_GT(s->inBufSize, sizeBefore);
        EXPECT_GT(s->lastInputGrowOfs, 0u);
      } else {
        EXPECT_EQ(s->inBufSize, sizeBefore);
      }
      reset();
    }
  }
}

TEST_F(ReadTest, ArrayReadWithASmallCapacityLeavesTheNextReplyInStep) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kReadCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.byteArray(pattern(30000));
    r.out.result();
  });
  // A second code whose reply follows the first reply's partly read array; reading its OOPs shows
  // that the 29,900 skipped bytes left nothing behind.
  session->on(kReadCode + 1, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oopArray(std::vector<uint64_t>(3000, 0x7701));
    r.out.int32(7);
    r.out.result();
  });
  connect();
  uint8_t bytes[100];
  request(kReadCode);
  EXPECT_EQ(AssembleByteArray(s, bytes, sizeof bytes), 100);
  PlxReadResult(s);
  request(kReadCode + 1);
  uint64_t oops[2];
  // Two of 3,000 OOPs are read and the other 2,998 skipped, so the next item read is the int 7.
  EXPECT_EQ(AssembleI64Array(s, oops, 2, PlxArg::OOP_ARRAY), 2);
  EXPECT_EQ(oops[1], 0x7701u);
  EXPECT_EQ(PlxReadInt(s), 7);
  PlxReadResult(s);
  EXPECT_EQ(s->inputPtr, s->inputLimit);
}

// Plain array bodies are read straight into the caller's buffer, with the
// chunks that a sender of the largest chunks would send next foreseen in the
// same reads.  Every way the stream can differ from that forecast (smaller
// chunks, bytes between packets, a compressed chunk, a buffer that ends, the
// peer's byte order, segments of any size) still reads exactly the array and
// leaves the next item in step.
TEST_F(ReadTest, LargeArraysWhateverTheirChunking) {
  struct Case {
    const char *name;
    size_t n;         // elements
    bool word8;       // OOP_ARRAY, else BYTE_ARRAY
    size_t maxChunk;  // 0: the largest
    size_t capacity;  // elements
    bool bigEndian;
    peer::PeerDelivery delivery;
    bool mixed;  // a compressed chunk between plain ones
  };
  const Case cases[] = {
      {"1 MB of bytes", 1 << 20, false, 0, 1 << 20, false, {}, false},
      {"bytes in chunks of 7,001", 300000, false, 7001, 300000, false, {}, false},
      {"bytes with signals between chunks",
       200000,
       false,
       0,
       200000,
       false,
       {0, 200, {12, 10, 19}, -1},
       false},
      {"bytes in segments of 5,000", 200000, false, 0, 200000, false, {5000, 0, {}, -1}, false},
      {"bytes into a buffer that ends inside a chunk", 100000, false, 0, 50003, false, {}, false},
      // Longer than one read foresees (511 chunks, 8 MB): the forecasts
      // follow one another, each taking up where the last read ended.
      {"20 MB of bytes", 20 << 20, false, 0, 20 << 20, false, {}, false},
      {"10 MB of bytes in chunks of 7,001", 10 << 20, false, 7001, 10 << 20, false, {}, false},
      {"bytes into a buffer that ends inside chunk 600",
       12000000,
       false,
       0,
       600 * 16000 + 5003,
       false,
       {},
       false},
      {"a compressed chunk between plain ones", 40000, false, 0, 40000, false, {}, true},
      {"OOPs from a big-endian peer", 100000, true, 0, 100000, true, {}, false},
      {"OOPs in chunks of 999", 100000, true, 999, 100000, false, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = pattern(c.n * (c.word8 ? 8 : 1), 3);
    std::vector<uint64_t> oops(c.word8 ? c.n : 0);
    for (size_t i = 0; i < oops.size(); i++) oops[i] = 0x100000001ull * (i + 1);
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = c.bigEndian;
    makePeer(cfg).on(kReadCode, 0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
      r.delivery = c.delivery;
      if (c.mixed) {
        const auto part = [&](size_t from, size_t n) {
          return std::span<const uint8_t>(bytes.data() + from, n);
        };
        // 16,000 plain, 16,000 compressed and 8,000 plain make up the 40,000-byte total that only
        // the first chunk declares.
        r.out.arrayChunk(peer::ArgKind::byteArray, part(0, 16000), c.n, false);
        r.out.arrayChunk(peer::ArgKind::byteArray, part(16000, 16000), peer::kLaterChunkTotal,
                         true);
        r.out.arrayChunk(peer::ArgKind::byteArray, part(32000, 8000), peer::kLaterChunkTotal,
                         false);
      } else if (c.word8) {
        r.out.oopArray(oops, c.maxChunk);
      } else {
        r.out.byteArray(bytes, c.maxChunk);
      }
      r.out.int32(9);
      r.out.result();
    });
    connect();
    s->swapMode = c.bigEndian ? 1 : 0;
    request(kReadCode);
    if (c.word8) {
      // One element beyond the capacity holds the 0xEE sentinel, which must survive to show that
      // nothing was written past the capacity.
      std::vector<uint64_t> got(c.capacity + 1, 0xEE);
      EXPECT_EQ(
          AssembleI64Array(s, got.data(), static_cast<int64_t>(c.capacity), PlxArg::OOP_ARRAY),
          static_cast<int64_t>(c.capacity));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.capacity, oops.begin()));
      EXPECT_EQ(got[c.capacity], 0xEEu);
    } else {
      std::vector<uint8_t> got(c.capacity + 1, 0xEE);
      EXPECT_EQ(AssembleByteArray(s, got.data(), static_cast<int64_t>(c.capacity)),
                static_cast<int64_t>(c.capacity));
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + c.capacity, bytes.begin()));
      EXPECT_EQ(got[c.capacity], 0xEE);
    }
    // The chunks' trace records stand where the chunks lie in the stream,
    // however they were read: back to back when nothing came between them.
    if (c.delivery.between.empty()) {
      const PlxTraceRecord *last = nullptr;
      // Each received continue record must start where the one before it ended.
      for (int i = 0; i <= s->traceIndex; i++) {
        const PlxTraceRecord &r = s->traceRing[i];
        if (r.direction != PLX_DIR_RECEIVED || r.kind != PLX_MSG_CONTINUE) continue;
        if (last != nullptr) {
          EXPECT_EQ(r.streamOffset, last->streamOffset + last->size) << i;
        }
        last = &r;
      }
    }
    EXPECT_EQ(PlxReadInt(s), 9);
    PlxReadResult(s);
    EXPECT_EQ(s->inputPtr, s->inputLimit);
    EXPECT_NE(s->netConnection.socket, -1);
    // TearDown closes this case's peer and session, so the next case builds its own.
    TearDown();
  }
}

// A chunk whose header came with part of its filler: the read that brings
// the rest of the filler may bring the whole chunk and what follows it, none
// of which may land past the body's place in the caller's buffer.
TEST_F(ReadTest, AChunkSplitInsideItsFillerStaysInItsPlace) {
  const std::vector<uint8_t> bytes = pattern(5001);  // filler of 7
  peer::PeerWriter w;
  w.byteArray(bytes);
  w.int32(9);
  w.result();
  const std::vector<uint8_t> all = w.take();
  // The first 19 bytes are sent alone, ending inside the first chunk's filler; the rest follows
  // after the pause.
  const std::vector<uint8_t> first(all.begin(), all.begin() + 19);
  const std::vector<uint8_t> rest(all.begin() + 19, all.end());
  peer::Server raw([&](peer::Conn &c) {
    uint8_t cmd[4];
    // The raw peer waits for 4 bytes of the client's request before it sends anything.
    if (!c.readExact(cmd, sizeof cmd, 20000)) return;
    c.writeAll(first);
    // Long enough, on any but a stalled machine, for the client to take the
    // first part alone; a shorter pause only makes the case an easier one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    c.writeAll(rest);
    c.readSome(cmd, 1, 20000);
  });
  const int fd = ConnectLoopback(raw.port());
  ASSERT_GE(fd, 0);
  attach(fd);
  request(kReadCode);
  std::vector<uint8_t> got(5001 + 64, 0xEE);
  EXPECT_EQ(AssembleByteArray(s, got.data(), 5001), 5001);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
  // All 64 sentinel bytes behind the 5,001-byte body must be untouched.
  EXPECT_EQ(std::count(got.begin() + 5001, got.end(), 0xEE), 64);
  EXPECT_EQ(PlxReadInt(s), 9);
  PlxReadResult(s);
  PlxCloseConnection(s);
  raw.waitDone(20000);
}

TEST_F(ReadTest, TraversalLargerThanTheCallersBufferIsRefused) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kReadCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.travBuf(peer::PeerEncodeReports(sampleReports(), false), 0, false);
  });
  connect();
  request(kReadCode);
  TravBufPtr buf = makeTravBuf(64);
  EXPECT_EQ(errorOf([&] { PlxReadTravBuf(s, buf.get()); }), 2411);
  // The 200-byte body of the four sample reports does not fit the 64 bytes allocated, so the read
  // fails with 2411 and usedBytes stays 0.
  EXPECT_EQ(lastText, "PlxReadTravBuf bodySize 200 > dest->allocatedBytes 64");
  EXPECT_EQ(buf->usedBytes, 0u);
}

}  // namespace
