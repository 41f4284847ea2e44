// Storing a buffer of reports, then executing (132), then traversing the
// result (166 and 172): the records' preparation, the items sent, and what
// the replies fill in.
#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "peer_obj_reports.h"
#include "support/result_reports.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_traversal.h"

namespace store_trav_do_test {

using rpc_test::TakeErrorNumber;

// kReceiver is both the object reported in the store buffer and the perform's receiver, and each
// of the three handlers answers kResult.
constexpr OopType kReceiver = 0x30001;
constexpr OopType kResult = 0x40001;

struct TravBuf {
  // The words are zeroed, so usedBytes starts at 0. The word count is (allocated + 8) / 8 + 1, so
  // 2048 allocated bytes get 258 words, which is 2064 bytes.
  explicit TravBuf(uint32_t allocated) : words((allocated + 8) / 8 + 1, 0) {
    buf()->allocatedBytes = allocated;
  }
  TwkTravBufType *buf() { return reinterpret_cast<TwkTravBufType *>(words.data()); }
  std::vector<uint64_t> words;
};

// The parameter sets the peer's byte order. The handlers follow it through r.out.mode().swapped,
// and the report decoding in StoreThenPerform follows it through GetParam().
class StoreTravDoTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    // All handlers must be registered before rig.start(). Request 132 must carry 9 items, and its
    // reply gives three altered objects, the result and a completion flag of 1.
    rig.session.on(132, 9, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.oopArray(std::vector<uint64_t>{0x61, 0x71, 0x81});
      r.out.oop(kResult);
      r.out.boolItem(1);
    });
    // Request 166 must carry 13 items. Its reply gives one altered object, the completion flag,
    // the result and a traversal buffer of reports holding kResult.
    rig.session.on(166, 13, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.oopArray(std::vector<uint64_t>{0x61});
      r.out.boolItem(1);
      r.out.oop(kResult);
      const std::vector<uint8_t> body = rpc_test::ResultReports(kResult, r.out.mode().swapped);
      r.out.travBuf(std::span<const uint8_t>(body), 1, false);
    });
    // Request 172 must carry 12 items. Its reply has no altered objects and no completion flag,
    // only the result and the reports.
    rig.session.on(172, 12, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.oop(kResult);
      const std::vector<uint8_t> body = rpc_test::ResultReports(kResult, r.out.mode().swapped);
      r.out.travBuf(std::span<const uint8_t>(body), 0, false);
    });
    rig.start();
    // A store buffer holding one report of the receiver.
    auto *rep = reinterpret_cast<TwkObjRepHdrSType *>(store.buf()->body);
    rep->valueBufSize = 8;
    rep->namedSize = 1;
    rep->objId = kReceiver;
    rep->objClass = 0x50001;
    reinterpret_cast<OopType *>(rep + 1)[0] = 0x2A;
    // usedBytes must cover the header and its single 8-byte value, so that exactly one report is
    // sent.
    store.buf()->usedBytes = 48;
  }
  void TearDown() override { rig.finish(); }

  TwkStoreTravDoArgsSType performArgs(OopType *altered, int32_t capacity) {
    TwkStoreTravDoArgsSType a = {};
    a.kind = TWK_STDO_PERFORM;
    a.doFlags = 1;
    a.alteredCapacity = capacity;
    // completed starts at 7 so the tests can see the export overwrite it. alteredCapacity is the
    // room in altered going in and the count received coming out.
    a.completed = 7;
    a.receiver = kReceiver;
    a.text = "yourself";
    a.environment = 2;
    a.storeBuffer = store.buf();
    a.altered = altered;
    return a;
  }

  rpc_test::PeerRig rig{GetParam()};
  TravBuf store{2048};
};

// Three altered objects arrive for room of two, so only 0x61 and 0x71 are kept. Items 2, 3, 4, 6,
// 7 and 8 are the perform flag, receiver, selector, environment, capacity and reports.
TEST_P(StoreTravDoTest, StoreThenPerform) {
  OopType altered[2] = {0, 0};
  TwkStoreTravDoArgsSType a = performArgs(altered, 2);
  EXPECT_EQ(TwkStoreTravDo_(&a), kResult);
  EXPECT_EQ(a.completed, 1);
  EXPECT_EQ(a.alteredCapacity, 2);  // the count received, within the capacity
  EXPECT_EQ(altered[1], 0x71u);
  const peer::PeerCommand c = rig.session.commands().back();
  ASSERT_EQ(c.code, 132);
  EXPECT_EQ(c.items[2].scalar, 1u);  // a perform
  EXPECT_EQ(c.items[3].scalar, kReceiver);
  EXPECT_EQ(c.items[4].asText(), "yourself");
  EXPECT_EQ(c.items[6].scalar, 2u);
  EXPECT_EQ(c.items[7].asInt(), 2);
  ASSERT_EQ(c.items[8].kind, peer::ArgKind::objReports);
  std::vector<peer::PeerObjReport> sent;
  ASSERT_EQ(peer::PeerDecodeReports(c.items[8].bytes.data(), c.items[8].bytes.size(), GetParam(),
                                    sent, nullptr),
            peer::PeerStatus::ok);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].objId, kReceiver);
}

TEST_P(StoreTravDoTest, StoreThenTraverse) {
  OopType altered[4] = {};
  TwkStoreTravDoArgsSType a = performArgs(altered, 4);
  TravBuf into(4096);
  // 999 shows that the reply's reports replace whatever the buffer held, since kResult is then
  // found in it.
  into.buf()->usedBytes = 999;
  TwkClampedTravArgsSType t = {0x9901, OOP_NIL, into.buf(), 2, 0x4, 1};
  EXPECT_EQ(TwkStoreTravDoTrav_(&a, &t), 1);
  EXPECT_EQ(a.completed, 1);
  EXPECT_EQ(a.alteredCapacity, 1);
  EXPECT_EQ(t.resultOop, kResult);
  EXPECT_EQ(t.isRestart, 0);
  EXPECT_NE(TwkFindObjRep(into.buf(), kResult), nullptr);
  peer::PeerCommand c = rig.session.commands().back();
  ASSERT_EQ(c.code, 166);
  // Item 8 is the buffer's allocated size rather than its used size; items 9 to 11 are the clamp
  // spec, level and retrieval flags.
  EXPECT_EQ(c.items[8].scalar, 4096u);
  EXPECT_EQ(c.items[9].scalar, 0x9901u);
  EXPECT_EQ(c.items[10].asInt(), 2);
  EXPECT_EQ(c.items[11].asInt(), 0x4);
  EXPECT_EQ(c.items[12].kind, peer::ArgKind::objReports);

  // With two object lists first: retrieval flags lose bits 0 and 1 and gain
  // 0x10; the reply carries neither altered objects nor a completion flag.
  const OopType first[2] = {0x11, 0x21};
  a = performArgs(altered, 4);
  a.kind = TWK_STDO_ONE_OBJECT;
  // With flags 0x7, clearing bits 0 and 1 leaves 0x4, and adding 0x10 gives 0x14.
  t = {OOP_NIL, OOP_NIL, into.buf(), 1, 0x7, 1};
  EXPECT_EQ(TwkStoreTravDoTravRefs_(first, 2, nullptr, 0, &a, &t), 1);  // status 0: true
  EXPECT_EQ(a.alteredCapacity, 0);
  EXPECT_EQ(a.completed, 1);
  EXPECT_EQ(t.retrievalFlags, 0x14);
  EXPECT_EQ(t.resultOop, kResult);
  c = rig.session.commands().back();
  ASSERT_EQ(c.code, 172);
  EXPECT_EQ(c.items[0].words, (std::vector<uint64_t>{0x11, 0x21}));
  // A null second list with count 0 goes out as an empty array.
  EXPECT_EQ(c.items[1].kind, peer::ArgKind::emptyArray);
  EXPECT_EQ(c.items[4].asInt(), TWK_STDO_ONE_OBJECT);
  EXPECT_EQ(c.items[5].scalar, kReceiver);
  EXPECT_EQ(c.items[6].asInt(), 0);  // the capacity, cleared
  EXPECT_EQ(c.items[10].asInt(), 0x14);
  EXPECT_EQ(TakeErrorNumber(), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, StoreTravDoTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           // These names become the suffixes of the instantiated test names.
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

}  // namespace store_trav_do_test
