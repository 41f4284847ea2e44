// The non-blocking calls against the stand-in session process: what each
// TwkNb export sends and collects, polls of replies that arrive in bursts
// (a time-out of 0 never waits while the rest is held back), the errors
// 2203, 2217, 2414 and 4102, the handles, and logout with a call pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peer_burst.h"
#include "peer_codec.h"
#include "plx_session.h"
#include "rpc_nb.h"
#include "rpc_session_table.h"
#include "support/nb_export_case.h"
#include "support/nb_items.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace nb_call_test {

using peer::ArgKind;
using rpc_test::PeerRig;
using namespace rpc_test;

class NbTest : public ::testing::Test {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
};

// ---- Each export: the request it sends and the result it collects. ----

TEST_F(NbTest, EachExportSendsItsRequestAndCollectsItsResult) {
  static const OopType args1[] = {0x22};
  static char fetched[16];
  static NbTravBuf trav(2048);
  static NbTravBuf store(2048);
  static TwkClampedTravArgsSType clamped;
  const uint64_t stepArg = ((uint64_t{1} << 32) + 2) * 8 + 2;
  const std::vector<NbExportCase> cases = {
      {"TwkNbAbort",
       1,
       [] { TwkNbAbort(); },
       {NbI32(16)},
       [](peer::PeerWriter &o) { o.result(); },
       0},
      {"TwkNbBegin", 111, [] { TwkNbBegin(); }, {}, [](peer::PeerWriter &o) { o.result(); }, 0},
      {"TwkNbCommit",
       8,
       [] { TwkNbCommit(); },
       {NbI32(16)},
       [](peer::PeerWriter &o) { o.boolItem(1); },
       1},
      {"TwkNbContinue",
       127,
       [] { TwkNbContinue(0x501); },
       {NbOop(0x501), NbOop(1), NbI32(17), NbOop(1)},
       [](peer::PeerWriter &o) { o.oop(0x601); },
       0x601},
      {"TwkNbExecute",
       98,
       [] { TwkNbExecute(0x701, OOP_NIL); },
       {NbOop(0x701), NbOop(1), NbOop(OOP_NIL), NbI32(17), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(0x711); },
       0x711},
      {"TwkNbExecuteFromContextDbg_",
       98,
       [] { TwkNbExecuteFromContextDbg_(0x701, 0x801, OOP_NIL, 5, 3); },
       {NbOop(0x701), NbOop(0x801), NbOop(OOP_NIL), NbI32(5), NbU32(3)},
       [](peer::PeerWriter &o) { o.oop(0x712); },
       0x712},
      {"TwkNbExecuteStr",
       13,
       [] { TwkNbExecuteStr("3+4", OOP_NIL); },
       {NbOop(0x12401), NbI64(3), NbText("3+4"), NbOop(1), NbOop(OOP_NIL), NbI32(17), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(0x3a); },
       0x3a},
      {"TwkNbExecuteStrFromContextDbg_",
       13,
       [] { TwkNbExecuteStrFromContextDbg_("abc", 2, 0x901, 0x801, OOP_NIL, 3, 7); },
       {NbOop(0x901), NbI64(2), NbText("ab"), NbOop(0x801), NbOop(OOP_NIL), NbI32(3), NbU32(7)},
       [](peer::PeerWriter &o) { o.oop(0x3b); },
       0x3b},
      {"TwkNbPerform",
       77,
       [] { TwkNbPerform(0x501, "size", args1, 1); },
       {NbOop(0x501), NbText("size"), NbOops({0x22}), NbI32(17), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(0x1a); },
       0x1a},
      {"TwkNbStep_ with the flag",
       77,
       [] { TwkNbStep_(0x501, 2, 1); },
       {NbOop(0x501), NbText("_vantorStepOverInFrame:"), NbOops({stepArg}), NbI32(49), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(OOP_NIL); },
       OOP_NIL},
      {"TwkNbExecuteStrFetchBytes",
       185,
       [] { TwkNbExecuteStrFetchBytes("x", -1, 0x12401, 1, OOP_NIL, fetched, 16); },
       {NbOop(0x12401), NbOop(1), NbOop(OOP_NIL), NbI64(1), NbI64(16), NbI32(17), NbText("x")},
       [](peer::PeerWriter &o) { o.byteArray(std::string_view("hello")); },
       5},
      {"TwkNbPerformFetchBytes",
       188,
       [] { TwkNbPerformFetchBytes(0x501, "printString", nullptr, 0, fetched, 3); },
       {NbOop(0x501), NbText("printString"), {ArgKind::emptyArray, 0, {}, {}}, NbI64(3), NbI32(17)},
       [](peer::PeerWriter &o) { o.byteArray(std::string_view("hello")); },
       3},
      {"TwkNbMoreTraversal",
       38,
       [] { TwkNbMoreTraversal(trav.buf); },
       {NbU32(2048)},
       [](peer::PeerWriter &o) { o.travBuf(std::vector<uint8_t>(16, 0), 1, false); },
       1},
      {"TwkNbTraverseObjs",
       119,
       [] { TwkNbTraverseObjs(args1, 1, trav.buf, 2); },
       {NbOop(OOP_NIL), NbI32(2), NbU32(2048), NbI32(0), NbOops({0x22})},
       [](peer::PeerWriter &o) { o.travBuf(std::vector<uint8_t>(16, 0), 0, false); },
       0},
      {"TwkNbExecuteStrTrav",
       122,
       [] {
         clamped = TwkClampedTravArgsSType();
         clamped.travBuff = trav.buf;
         clamped.level = 3;
         TwkNbExecuteStrTrav("7", 1, OOP_NIL, &clamped);
       },
       {NbI64(1), NbText("7"), NbOop(1), NbOop(OOP_NIL), NbU32(2048), NbI32(3), NbOop(OOP_NIL),
        NbI32(0), NbU32(0), NbI32(17)},
       [](peer::PeerWriter &o) {
         o.oop(0x3a);
         o.travBuf(std::vector<uint8_t>(16, 0), 1, false);
       },
       1},
      {"TwkNbStoreTrav",
       79,
       [] {
         store.buf->usedBytes = 8;
         memcpy(store.buf->body, "ABCDEFGH", 8);
         TwkNbStoreTrav(store.buf, 0);
       },
       {NbI32(0), NbReports("ABCDEFGH")},
       [](peer::PeerWriter &o) { o.result(); },
       0},
  };
  for (const NbExportCase &c : cases) NbRunExportCase(c);
  EXPECT_EQ(std::string(fetched, 5), "hello");  // 185's five bytes; 188 stored three
  EXPECT_EQ(clamped.resultOop, 0x3au);
}

// ---- Replies in bursts: a poll with a time-out of 0 never waits. ----

// Bytes the session has received so far.
size_t received() {
  return size_t(TwkSupCurrentSlot()->transport->physicalBytesReceived);
}

// Polls with a time-out of 0 (waiting on the handle in between, which is
// the application's wait, not the library's) until `done` holds; every
// poll must answer one of `allowed`.
void pollUntil(const std::function<bool()> &done, std::vector<int> allowed) {
  const int handle = TwkNbGetNotifyHandle();
  for (int i = 0; i < 200 && !done(); i++) {
    int64_t result = 0;
    const int a = TwkNbEnd_(&result);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), a), allowed.end()) << "answer " << a;
    if (done()) break;
    TwkWaitOnHandle(handle, 5000);
  }
  EXPECT_TRUE(done());
}

int stage() {
  return TwkSupCurrentSlot()->nbArea.stage;
}

TEST_F(NbTest, StoreTravDoTravInThreeBurstsNeverWaits) {
  auto gate = std::make_shared<peer::PeerGate>();
  const std::vector<uint64_t> altered = {0x101, 0x201, 0x301, 0x401, 0x501};
  // Written by the peer's thread when the request arrives.
  std::atomic<size_t> cutArray{0}, cutOop{0};
  PeerRig rig(false);
  rig.session.on(166, -1, [&](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oopArray(altered, 2);  // three chunks
    cutArray = r.out.bytes().size() - 4;
    r.out.boolItem(1);
    r.out.oop(0x901);
    cutOop = r.out.bytes().size() - 4;
    r.out.travBuf(std::vector<uint8_t>(24, 0), 0, false);
    peer::PeerSendInBursts(r, {cutArray.load(), cutOop.load()}, gate);
  });
  rig.start();
  NbTravBuf trav(4096), store(2048);
  OopType out[8] = {};
  TwkStoreTravDoArgsSType S;
  memset(&S, 0, sizeof S);
  S.kind = TWK_STDO_ONE_OBJECT;
  S.text = "x";
  S.sourceSize = 1;
  S.storeBuffer = store.buf;
  S.altered = out;
  S.alteredCapacity = 8;
  TwkClampedTravArgsSType C;
  C.travBuff = trav.buf;
  TwkNbStoreTravDoTrav_(&S, &C);

  // Burst 1: two whole chunks of the array and part of its third.
  pollUntil([&] { return cutArray != 0 && received() == cutArray; }, {TWK_NB_NOT_READY});
  EXPECT_EQ(stage(), 0);
  EXPECT_EQ(S.alteredCapacity, 8);
  gate->open();
  // Burst 2: the array's end, the BOOL and part of the OOP.
  pollUntil([&] { return stage() == 2; }, {TWK_NB_NOT_READY, TWK_NB_PROGRESSED});
  pollUntil([&] { return received() == cutOop; }, {TWK_NB_NOT_READY, TWK_NB_PROGRESSED});
  EXPECT_EQ(TwkNbEnd_(nullptr), TWK_NB_NOT_READY);
  EXPECT_EQ(stage(), 2);
  EXPECT_EQ(S.alteredCapacity, 5);
  EXPECT_EQ(std::vector<OopType>(out, out + 5), altered);
  EXPECT_EQ(S.completed, 1);
  gate->open();
  int32_t result = -1;
  pollUntil([&] { return TwkSupCurrentSlot()->opcodeInProgress == -1; },
            {TWK_NB_NOT_READY, TWK_NB_PROGRESSED, TWK_NB_RESULT_READY});
  EXPECT_EQ(TwkNbEnd_(&result), TWK_NB_RESULT_READY);
  EXPECT_EQ(result, 0);  // the status word; 4 bytes stored
  EXPECT_EQ(C.resultOop, 0x901u);
  EXPECT_EQ(trav.buf->usedBytes, 24u);
  rig.finish();
}

// Requests 132 and 172 with their replies held back inside an item: the
// first burst ends inside the first stage's item (an array's last chunk,
// a traversal buffer's body), and polls with a time-out of 0 read nothing
// of it until the rest is sent.
struct HeldCase {
  const char *name;
  uint8_t code;
  // Writes the reply; answers the cut, inside the item of stage `heldStage`.
  std::function<size_t(peer::PeerWriter &)> reply;
  int heldStage;  // stages read whole before the cut
  std::function<void(TwkStoreTravDoArgsSType &, TwkClampedTravArgsSType &)> start;
  std::function<void(const TwkStoreTravDoArgsSType &, const TwkClampedTravArgsSType &, int64_t)>
      check;
};

TEST_F(NbTest, StoreTravDoAndRefsHeldInsideAnItemNeverWait) {
  static OopType out[8];
  static const OopType some[] = {0x1001, 0x2001};
  const std::vector<HeldCase> cases = {
      {"132: the altered objects' array cut in its last chunk", 132,
       [](peer::PeerWriter &o) {
         o.oopArray(std::vector<uint64_t>{0x11, 0x21, 0x31}, 1);
         const size_t cut = o.bytes().size() - 3;
         o.oop(0x77);
         o.boolItem(1);
         return cut;
       },
       0, [](TwkStoreTravDoArgsSType &S, TwkClampedTravArgsSType &) { TwkNbStoreTravDo_(&S); },
       [](const TwkStoreTravDoArgsSType &S, const TwkClampedTravArgsSType &, int64_t result) {
         EXPECT_EQ(S.alteredCapacity, 3);
         EXPECT_EQ(out[2], 0x31u);
         EXPECT_EQ(S.completed, 1);
         EXPECT_EQ(result, 0x77);
       }},
      {"172: the traversal buffer cut in its body", 172,
       [](peer::PeerWriter &o) {
         o.oop(0x99);
         o.travBuf(std::vector<uint8_t>(4000, 0), 0, false);
         return o.bytes().size() - 100;
       },
       1,
       [](TwkStoreTravDoArgsSType &S, TwkClampedTravArgsSType &C) {
         TwkNbStoreTravDoTravRefs_(some, 2, some, 1, &S, &C);
       },
       [](const TwkStoreTravDoArgsSType &S, const TwkClampedTravArgsSType &C, int64_t result) {
         EXPECT_EQ(C.resultOop, 0x99u);
         EXPECT_EQ(C.travBuff->usedBytes, 4000u);
         EXPECT_EQ(result, 1);  // the status word was 0
         EXPECT_EQ(S.completed, 1);
         EXPECT_EQ(S.alteredCapacity, 0);
       }},
  };
  for (const HeldCase &c : cases) {
    SCOPED_TRACE(c.name);
    rpc_test::ResetCallState();
    auto gate = std::make_shared<peer::PeerGate>();
    std::atomic<size_t> cut{0};  // written by the peer's thread
    PeerRig rig(false);
    rig.session.on(c.code, -1, [&](const peer::PeerCommand &, peer::PeerReply &r) {
      cut = c.reply(r.out);
      peer::PeerSendInBursts(r, {cut.load()}, gate);
    });
    rig.start();
    NbTravBuf trav(8192), store(2048);
    TwkStoreTravDoArgsSType S;
    memset(&S, 0, sizeof S);
    S.kind = TWK_STDO_ONE_OBJECT;
    S.storeBuffer = store.buf;
    S.altered = out;
    S.alteredCapacity = 8;
    TwkClampedTravArgsSType C;
    C.travBuff = trav.buf;
    c.start(S, C);
    pollUntil([&] { return cut != 0 && received() == cut; }, {TWK_NB_NOT_READY, TWK_NB_PROGRESSED});
    EXPECT_EQ(TwkNbEnd_(nullptr), TWK_NB_NOT_READY);
    EXPECT_EQ(stage(), c.heldStage);
    gate->open();
    int64_t result = 0;
    int answer = 0;
    for (int i = 0; i < 20 && answer != TWK_NB_RESULT_READY; i++) {
      answer = TwkNbEndPoll(&result, 5000);
    }
    EXPECT_EQ(answer, TWK_NB_RESULT_READY);
    if (TwkSupCurrentSlot()->nbArea.resultSize == 4) result = int32_t(result);
    c.check(S, C, result);
    rig.finish();
  }
}

}  // namespace nb_call_test
