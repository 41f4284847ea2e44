// The requests the library sends so far, as one table run against the
// stand-in session process in both byte orders: the items each request
// carries, in catalogue order, and the reply decoded into the caller's
// results.  The peer reads every request by its own copy of the catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "support/peer_catalogue.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_obj_rep.h"
#include "twk_session.h"

namespace request_catalogue_test {

using peer::ArgKind;
using rpc_test::ScriptedItem;

// One request item the peer is expected to have received. Only one of `scalar` and `bytes` is
// checked for it, chosen by `kind` in the comparison loop below.
struct SentItem {
  ArgKind kind;
  uint64_t scalar = 0;
  std::string bytes;
};

SentItem oop(uint64_t v) {
  return {ArgKind::oop, v, {}};
}
SentItem i64(uint64_t v) {
  return {ArgKind::i64, v, {}};
}
// Widens through int64_t so a negative value keeps its sign in the 64-bit scalar; for example, -1
// becomes all ones rather than 0xffffffff.
SentItem int32(int32_t v) {
  return {ArgKind::int32, uint64_t(int64_t(v)), {}};
}
SentItem uint32(uint32_t v) {
  return {ArgKind::uint32, v, {}};
}
// An empty text is expected as an emptyArray item, not a byteArray. The check then compares its
// scalar, which stays 0, instead of its text.
SentItem bytes(std::string b) {
  return {b.empty() ? ArgKind::emptyArray : ArgKind::byteArray, 0, b};
}
// A reply item carrying only a scalar. The reply's other fields keep their defaults.
ScriptedItem value(uint64_t v) {
  ScriptedItem s;
  s.scalar = v;
  return s;
}
ScriptedItem byteValue(std::string b) {
  ScriptedItem s;
  s.bytes.assign(b.begin(), b.end());
  return s;
}

// A traversal buffer of 2,048 bytes of reports.
struct TravBuf {
  // 1 + 2048 / 8 gives 257 words, which is 2,064 bytes aligned to 8. The fields ahead of the body
  // share this storage with the 2,048 bytes of reports.
  std::vector<uint64_t> words = std::vector<uint64_t>(1 + 2048 / 8);
  TwkTravBufType *buf() { return reinterpret_cast<TwkTravBufType *>(words.data()); }
  // allocatedBytes is 2048, the same as the uint32(2048) item the traversal cases expect to see
  // sent.
  TravBuf() { buf()->allocatedBytes = 2048; }
};

// One pointer-valued report with two named slots, nil and 0x3a. cases() encodes it in the peer's
// byte order, and the second traversal case reads 0x3a back out of the caller's buffer.
const peer::PeerObjReport kReport = [] {
  peer::PeerObjReport r;
  r.namedSize = 2;
  r.objId = 0x4401;
  r.objClass = 0x12401;
  r.firstOffset = 1;
  r.idxSizeBits = 0;  // pointers
  r.value = peer::PeerOopsValue({OOP_NIL, 0x3a});
  return r;
}();

// `sent` lists the items the peer must decode, in order. `reply` lists the items it answers with.
// `expected` is the text `call` must return.
struct RequestCase {
  const char *name;
  uint8_t code;
  std::vector<SentItem> sent;
  std::vector<ScriptedItem> reply;
  // Makes the call; answers what the caller got, as text, for the check.
  std::function<std::string()> call;
  std::string expected;
};

std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Built once per byte order, because the encoded reports depend on it. Every case sends exactly
// one request, so the commands the peer records line up with the table by index.
std::vector<RequestCase> cases(bool bigEndian) {
  ScriptedItem reports;
  reports.bytes = peer::PeerEncodeReports({kReport}, bigEndian);
  // The traversal cases expect status 1 from the call, the status scripted on this item.
  reports.status = 1;
  return {
      {"execute a text",
       13,
       {oop(0x12401), i64(3), bytes("3+4"), oop(1), oop(0x7701), int32(1), uint32(0)},
       {value(0x3a)},
       [] { return hex(TwkExecuteStr("3+4", 0x7701)); },
       "0x3a"},
      {"execute a text of a class in a context with flags and environment",
       13,
       {oop(0x5501), i64(2), bytes("ab"), oop(0x6601), oop(OOP_NIL), int32(3), uint32(0x1234)},
       {value(0x10c)},
       [] {
         // The length 2 cuts "abc" to "ab", which is why the expected items are i64(2) and
         // bytes("ab").
         return hex(TwkExecuteStrFromContextDbg_("abc", 2, 0x5501, 0x6601, OOP_NIL, 3, 0x1234));
       },
       "0x10c"},
      {"execute an empty text",
       13,
       {oop(0x12401), i64(0), bytes(""), oop(1), oop(OOP_NIL), int32(1), uint32(0)},
       {value(OOP_NIL)},
       [] { return hex(TwkExecuteStr("", OOP_NIL)); },
       "0x14"},
      {"execute a String object",
       98,
       {oop(0x5501), oop(0x6601), oop(0x7701), int32(7), uint32(0xffff)},
       {value(0x99901)},
       [] { return hex(TwkExecuteFromContextDbg_(0x5501, 0x6601, 0x7701, 7, 0xffff)); },
       "0x99901"},
      {"execute and fetch the result's bytes, more than fit",
       185,
       {oop(0x12401), oop(1), oop(OOP_NIL), i64(3), i64(4), int32(1), bytes("abc")},
       {byteValue("hello")},
       [] {
         // The reply "hello" has 5 bytes, but only 4 may be written. The call answers 4 and copies
         // "hell".
         char buf[8] = {};
         // Length -1 sends the whole text: i64(3) for its length, i64(4) for the buffer size, then
         // bytes("abc").
         const int64_t n =
             TwkExecuteStrFetchBytes("abc", -1, TWK_STRING_CLASS, OOP_ILLEGAL, OOP_NIL, buf, 4);
         // Reads exactly the 4 bytes written. The rest of buf stays zero.
         return std::to_string(n) + " " + std::string(buf, 4);
       },
       "4 hell"},
      {"execute the first bytes of a text of a class in a context and fetch the result's bytes",
       185,
       {oop(0x5501), oop(0x6601), oop(0x7701), i64(2), i64(16), int32(1), bytes("ab")},
       {byteValue("xy")},
       [] {
         char buf[16] = {};
         // Only the first 2 bytes of "abcdef" are sent. The 16-byte buffer size travels as
         // i64(16).
         const int64_t n = TwkExecuteStrFetchBytes("abcdef", 2, 0x5501, 0x6601, 0x7701, buf, 16);
         // std::string(buf) stops at the first zero, so this relies on buf being zero-filled past
         // "xy".
         return std::to_string(n) + " " + std::string(buf);
       },
       "2 xy"},
      {"execute and traverse the result in the default environment",
       122,
       {i64(2), bytes("yz"), oop(1), oop(OOP_NIL), uint32(2048), int32(0), oop(OOP_NIL), int32(0),
        uint32(0), int32(1)},
       {value(0x901), reports},
       [] {
         TravBuf tb;
         // Set to 99 so that the expected 56, the size of the one encoded report, shows the call
         // overwrote usedBytes.
         tb.buf()->usedBytes = 99;
         TwkClampedTravArgsSType args = {};
         args.clampSpec = OOP_NIL;
         args.travBuff = tb.buf();
         args.isRestart = 1;
         // The unset level, retrieval flags and environment travel as int32(0), int32(0) and
         // uint32(0). isRestart goes out as int32(1) and reads back as 0 afterwards.
         const int status = TwkExecuteStrTrav("yz", OOP_ILLEGAL, OOP_NIL, &args);
         return std::to_string(status) + " " + hex(args.resultOop) + " " +
                std::to_string(tb.buf()->usedBytes) + " " + std::to_string(args.isRestart);
       },
       "1 0x901 56 0"},
      {"execute and traverse the result",
       122,
       {i64(1), bytes("x"), oop(0x501), oop(0x601), uint32(2048), int32(2), oop(0x701), int32(5),
        uint32(9), int32(1)},
       {value(0x801), reports},
       [] {
         TravBuf tb;
         TwkClampedTravArgsSType args = {};
         args.clampSpec = 0x701;
         args.travBuff = tb.buf();
         args.level = 2;
         args.retrievalFlags = 5;
         args.isRestart = 1;
         // level 2, retrievalFlags 5 and environment 9 must appear as int32(2), int32(5) and
         // uint32(9) among the sent items.
         const int status = TwkExecuteStrTrav_("x", 0x501, 0x601, &args, 9);
         TwkObjRepHdrSType hdr;
         // memcpy rather than a cast, so the header is read without any alignment demand on the
         // body.
         memcpy(&hdr, tb.buf()->body, sizeof hdr);
         uint64_t second = 0;
         const uint8_t *reports = tb.buf()->body;  // body[8] only begins them
         // The first pointer slot, OOP_NIL, starts right after the header. The second, holding
         // 0x3a, starts 8 bytes further on.
         memcpy(&second, reports + TWK_OBJ_REP_HDR_SIZE + 8, 8);
         return std::to_string(status) + " " + hex(args.resultOop) + " " +
                std::to_string(tb.buf()->usedBytes) + " " + hex(hdr.objId) + " " +
                std::to_string(hdr.namedSize) + " " + hex(second) + " " +
                std::to_string(args.isRestart);
       },
       "1 0x801 56 0x4401 2 0x3a 0"},
      {"logout", 36, {}, {}, [] { return std::to_string(callFrame0(36, nullptr)); }, "0"},
      {"release all objects",
       53,
       {},
       {},
       [] { return std::to_string(callFrame0(53, nullptr)); },
       "0"},
      {"dirty objects init",
       103,
       {},
       {},
       [] { return std::to_string(callFrame0(103, nullptr)); },
       "0"},
      {"poll for signal",
       110,
       {},
       {value(1)},
       [] {
         // Starts at -1 so that an expected "1" can only come from the decoded reply.
         int32_t got = -1;
         // The address of the result variable goes through the frame as an integer argument.
         callFrame1(110, nullptr, reinterpret_cast<uintptr_t>(&got));
         return std::to_string(got);
       },
       "1"},
      {"begin", 111, {}, {}, [] { return std::to_string(callFrame0(111, nullptr)); }, "0"},
      {"send out-of-band events",
       131,
       {},
       {},
       [] { return std::to_string(callFrame0(131, nullptr)); },
       "0"},
      {"clear-all-temps count",
       133,
       {},
       {value(uint32_t(-7))},
       [] {
         // The reply scalar is 0xfffffff9, and decoding it into an int32 must yield -7.
         int32_t got = 0;
         callFrame1(133, nullptr, reinterpret_cast<uintptr_t>(&got));
         return std::to_string(got);
       },
       "-7"},
      {"release all global objects",
       168,
       {},
       {},
       [] { return std::to_string(callFrame0(168, nullptr)); },
       "0"},
  };
}

class RequestCatalogueTest : public ::testing::TestWithParam<bool> {
 protected:
  // Runs before each byte order, so each instance starts from a clean call state.
  void SetUp() override { rpc_test::ResetCallState(); }
};

TEST_P(RequestCatalogueTest, EveryRequestSendsItsItemsAndDecodesItsReply) {
  const bool bigEndian = GetParam();
  rpc_test::PeerRig rig(bigEndian);
  // Attached before start(), so the server is in place before the rig starts.
  rpc_test::CatalogueServer served(rig.session);
  rig.start();
  const std::vector<RequestCase> table = cases(bigEndian);
  for (const RequestCase &c : table) {
    SCOPED_TRACE(c.name);
    // Each reply is scripted just before its call, against that case's request code.
    served.script(c.code, c.reply);
    EXPECT_EQ(c.call(), c.expected);
    TwkErrorSType err;
    // Every case must leave no error record behind and no call marked in progress.
    EXPECT_EQ(TwkErr(&err), 0) << err.number << " " << err.message;
    EXPECT_EQ(TwkCallInProgress(), 0);
  }
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); i++) {
    const RequestCase &c = table[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got[i].code, c.code);
    // Sequence numbers count from 1 across the whole run, one per request.
    EXPECT_EQ(got[i].seq, i + 1);
    ASSERT_EQ(got[i].items.size(), c.sent.size());
    for (size_t k = 0; k < c.sent.size(); k++) {
      EXPECT_EQ(got[i].items[k].kind, c.sent[k].kind) << "item " << k;
      // Only byteArray items carry text; every other kind, emptyArray included, is compared by
      // scalar.
      if (c.sent[k].kind == ArgKind::byteArray) {
        EXPECT_EQ(got[i].items[k].asText(), c.sent[k].bytes) << "item " << k;
      } else {
        EXPECT_EQ(got[i].items[k].scalar, c.sent[k].scalar) << "item " << k;
      }
    }
    // A request of a command header alone is 4 bytes on the wire.
    if (c.sent.empty()) {
      EXPECT_EQ(got[i].bytes().size(), 4u);
    }
  }
  // Any disagreement between a received request and the peer's own catalogue would be listed here.
  EXPECT_TRUE(served.mismatches().empty());
  rig.finish();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RequestCatalogueTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

// A code that no stub serves is refused with 4102 after its header was
// composed.  4102 is fatal, so the session ends; until the call has unwound
// (when the transport is released) the output holds nothing of the command
// and the lock is free, and nothing ever reaches the session process.
TEST(RequestStubTest, UnknownCodeLeavesNoHeaderAndNoLock) {
  rpc_test::ResetCallState();
  rpc_test::PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  rig.start();
  TwkSessionSlot *slot = TwkSupSlot(rig.id);
  // Held before the call so the transport's buffers and lock can be inspected after it unwinds.
  PlxSession *t = slot->transport;
  int point = 0;
  int number = 0;
  UnwindInstallHandler(&point, 0);
  try {
    // Code 40 with eight zero arguments. Per the test's comment, 4102 is raised after the header
    // was composed.
    rpcCall8(slot, 40, 0, 0, 0, 0, 0, 0, 0, 0);
  } catch (const PlxException &e) {
    number = e.number();
  }
  EXPECT_EQ(number, 4102);
  // Both pointers back at the buffer's start mean the composed header was taken out again.
  EXPECT_EQ(t->outputPtr, t->outputBuf);
  EXPECT_EQ(t->outputStart, t->outputBuf);
  // The lock must be free; it is taken once here and left again straight away.
  EXPECT_TRUE(HostMutexTryEnter(&t->lock));
  HostMutexLeave(&t->lock);
  // The transport release the unwinding left pending happens here, after the checks above.
  TwkSupFinishPendingRelease();
  UnwindSetHandler(nullptr);
  EXPECT_EQ(UnwindTakeStatus(), 2);
  EXPECT_EQ(TwkSessionInUse(rig.id), 0);

  // Through a frame: the fatal failure answers 0, the record is in slot 0.
  rpc_test::PeerRig second(false);
  rpc_test::CatalogueServer served2(second.session);
  second.start();
  // Through callFrame0 the failure is not thrown. The frame answers 0 and leaves a fatal record
  // that the following checks read.
  EXPECT_EQ(callFrame0(40, nullptr), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4102);
  EXPECT_EQ(err.fatal, 1);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(second.id), 0);
  EXPECT_EQ(TwkCallInProgress(), 0);
  second.finish();
  rig.finish();
  // Neither peer received a packet, not even the second session's refused request.
  EXPECT_TRUE(rig.session.packets().empty());
  EXPECT_TRUE(second.session.packets().empty());
}

TEST(RequestNamesTest, TracesNameEveryRequestByTheCatalogue) {
  rpc_test::ResetCallState();
  const struct {
    int code;
    const char *name;
  } names[] = {
      {0, "TwkLogin"},
      {13, "TwkExecuteStrFromContext"},
      {98, "TwkExecuteFromContext"},
      {122, "TwkExecuteStrTrav"},
      {185, "TwkExecuteStrFetchBytes"},
      {110, "TwkPollForSignal"},
      {115, "CONTINUE_FROM_USER_ACTION"},
      {131, "twkSendOobEvents"},
      {178, "TwkInvalidCall"},
      // Named the other way round from their senders.
      {192, "TwkNewDateAndTime"},
      {193, "TwkFetchDateAndTime"},
      {194, "TwkTsNbLogout"},
      {198, "TwkStoreOop_"},
      {199, "TwkInvalidCall"},
      {-1, "TwkInvalidCall"},
  };
  // Each listed code, including the out-of-range -1, must map to the name shown.
  for (const auto &n : names) EXPECT_STREQ(PlxCmdName(n.code), n.name) << n.code;
}

// With full compression on (as a login may leave it), byte arrays over 200
// bytes travel compressed both ways; the peer decodes them by its own codec.
TEST(RequestCatalogueCompressionTest, LargeSourceAndResultTravelCompressed) {
  rpc_test::ResetCallState();
  // A big-endian peer. The second argument is what sets up the compression the test's comment
  // describes.
  rpc_test::PeerRig rig(true, true);
  rpc_test::CatalogueServer served(rig.session);
  const std::string source(3000, 'a');
  const std::string result(2500, 'z');
  // Scripted before start(), so the reply is ready when the first request arrives.
  served.script(185, {byteValue(result)});
  rig.start();
  std::vector<char> buf(4000);
  // The 2,500-byte result fits the 4,000-byte buffer, so the whole count comes back.
  EXPECT_EQ(TwkExecuteStrFetchBytes(source.c_str(), -1, TWK_STRING_CLASS, OOP_ILLEGAL, OOP_NIL,
                                    buf.data(), 4000),
            2500);
  EXPECT_EQ(std::string(buf.data(), 2500), result);
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].items.size(), 7u);
  // The source is item 6, the same position as in the table's 185 cases, and must decode to the
  // original 3,000 bytes.
  EXPECT_EQ(got[0].items[6].asText(), source);
  size_t compressed = 0;
  for (const peer::PeerPacket &p : got[0].packets) {
    // A packet counts as compressed when it records a nonzero uncompressed length. Only the
    // outgoing source qualifies among the command's packets.
    if (p.arg == ArgKind::byteArray && p.uncompressedLength != 0) compressed++;
  }
  EXPECT_EQ(compressed, 1u);
  const PlxSession *t = TwkSupSlot(rig.id)->transport;
  // Both counters must grow: one for the compressed source, the other for the decompressed result.
  EXPECT_GT(t->bytesSavedByCompression, 0);
  EXPECT_GT(t->bytesSavedByDecompression, 0);
  EXPECT_TRUE(served.mismatches().empty());
  rig.finish();
}

}  // namespace request_catalogue_test
