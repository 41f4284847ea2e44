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
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace {

using peer::ArgKind;
using rpc_test::PeerRig;

struct TravBuf {
  TwkTravBufType *buf;
  explicit TravBuf(size_t size) : buf(TwkTravBufType::malloc(size)) {}
  ~TravBuf() { buf->free(); }
};

// One expected argument item: scalars by value, texts by their bytes,
// arrays by their words.
struct Want {
  ArgKind kind;
  uint64_t scalar = 0;
  std::string text;
  std::vector<uint64_t> words;
};

void expectItems(const peer::PeerCommand &cmd, const std::vector<Want> &want) {
  ASSERT_EQ(cmd.items.size(), want.size()) << "request " << int(cmd.code);
  for (size_t i = 0; i < want.size(); i++) {
    const peer::PeerItem &got = cmd.items[i];
    SCOPED_TRACE("request " + std::to_string(cmd.code) + " item " + std::to_string(i));
    EXPECT_EQ(int(got.kind), int(want[i].kind));
    switch (want[i].kind) {
      case ArgKind::byteArray:
      case ArgKind::objReports:
        EXPECT_EQ(got.asText(), want[i].text);
        break;
      case ArgKind::oopArray:
        EXPECT_EQ(got.words, want[i].words);
        break;
      case ArgKind::int32:
        EXPECT_EQ(got.asInt(), int32_t(want[i].scalar));
        break;
      default:
        EXPECT_EQ(got.scalar, want[i].scalar);
    }
  }
}

Want oop(uint64_t v) {
  return {ArgKind::oop, v, {}, {}};
}
Want i32(int32_t v) {
  return {ArgKind::int32, uint64_t(uint32_t(v)), {}, {}};
}
Want u32(uint32_t v) {
  return {ArgKind::uint32, v, {}, {}};
}
Want i64(int64_t v) {
  return {ArgKind::i64, uint64_t(v), {}, {}};
}
Want text(std::string t) {
  return {ArgKind::byteArray, 0, std::move(t), {}};
}
Want oops(std::vector<uint64_t> w) {
  return {ArgKind::oopArray, 0, {}, std::move(w)};
}
Want reports(std::string t) {
  return {ArgKind::objReports, 0, std::move(t), {}};
}

// Polls until the reply is complete (each poll waits up to 5 s).
int64_t collect(int *answer = nullptr) {
  int64_t result = 0;
  int a = 0;
  for (int i = 0; i < 20 && a != TWK_NB_RESULT_READY; i++) a = TwkNbEndPoll(&result, 5000);
  if (answer != nullptr) *answer = a;
  EXPECT_EQ(a, TWK_NB_RESULT_READY);
  return result;
}

class NbTest : public ::testing::Test {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
};

// ---- Each export: the request it sends and the result it collects. ----

struct ExportCase {
  const char *name;
  uint8_t code;
  std::function<void()> call;
  std::vector<Want> items;
  std::function<void(peer::PeerWriter &)> reply;
  int64_t result;
};

TEST_F(NbTest, EachExportSendsItsRequestAndCollectsItsResult) {
  static const OopType args1[] = {0x22};
  static char fetched[16];
  static TravBuf trav(2048);
  static TravBuf store(2048);
  static TwkClampedTravArgsSType clamped;
  const uint64_t stepArg = ((uint64_t{1} << 32) + 2) * 8 + 2;
  const std::vector<ExportCase> cases = {
      {"TwkNbAbort", 1, [] { TwkNbAbort(); }, {i32(16)}, [](peer::PeerWriter &o) { o.result(); }, 0},
      {"TwkNbBegin", 111, [] { TwkNbBegin(); }, {}, [](peer::PeerWriter &o) { o.result(); }, 0},
      {"TwkNbCommit", 8, [] { TwkNbCommit(); }, {i32(16)},
       [](peer::PeerWriter &o) { o.boolItem(1); }, 1},
      {"TwkNbContinue", 127, [] { TwkNbContinue(0x501); },
       {oop(0x501), oop(1), i32(17), oop(1)}, [](peer::PeerWriter &o) { o.oop(0x601); }, 0x601},
      {"TwkNbExecute", 98, [] { TwkNbExecute(0x701, 0x14); },
       {oop(0x701), oop(1), oop(0x14), i32(17), u32(0)},
       [](peer::PeerWriter &o) { o.oop(0x711); }, 0x711},
      {"TwkNbExecuteFromContextDbg_", 98,
       [] { TwkNbExecuteFromContextDbg_(0x701, 0x801, 0x14, 5, 3); },
       {oop(0x701), oop(0x801), oop(0x14), i32(5), u32(3)},
       [](peer::PeerWriter &o) { o.oop(0x712); }, 0x712},
      {"TwkNbExecuteStr", 13, [] { TwkNbExecuteStr("3+4", 0x14); },
       {oop(0x12401), i64(3), text("3+4"), oop(1), oop(0x14), i32(17), u32(0)},
       [](peer::PeerWriter &o) { o.oop(0x3a); }, 0x3a},
      {"TwkNbExecuteStrFromContextDbg_", 13,
       [] { TwkNbExecuteStrFromContextDbg_("abc", 2, 0x901, 0x801, 0x14, 3, 7); },
       {oop(0x901), i64(2), text("ab"), oop(0x801), oop(0x14), i32(3), u32(7)},
       [](peer::PeerWriter &o) { o.oop(0x3b); }, 0x3b},
      {"TwkNbPerform", 77, [] { TwkNbPerform(0x501, "size", args1, 1); },
       {oop(0x501), text("size"), oops({0x22}), i32(17), u32(0)},
       [](peer::PeerWriter &o) { o.oop(0x1a); }, 0x1a},
      {"TwkNbStep_ with the flag", 77, [] { TwkNbStep_(0x501, 2, 1); },
       {oop(0x501), text("_vantorStepOverInFrame:"), oops({stepArg}), i32(49), u32(0)},
       [](peer::PeerWriter &o) { o.oop(0x14); }, 0x14},
      {"TwkNbExecuteStrFetchBytes", 185,
       [] { TwkNbExecuteStrFetchBytes("x", -1, 0x12401, 1, 0x14, fetched, 16); },
       {oop(0x12401), oop(1), oop(0x14), i64(1), i64(16), i32(17), text("x")},
       [](peer::PeerWriter &o) { o.byteArray(std::string_view("hello")); }, 5},
      {"TwkNbPerformFetchBytes", 188,
       [] { TwkNbPerformFetchBytes(0x501, "printString", nullptr, 0, fetched, 3); },
       {oop(0x501), text("printString"), {ArgKind::emptyArray, 0, {}, {}}, i64(3), i32(17)},
       [](peer::PeerWriter &o) { o.byteArray(std::string_view("hello")); }, 3},
      {"TwkNbMoreTraversal", 38, [] { TwkNbMoreTraversal(trav.buf); }, {u32(2048)},
       [](peer::PeerWriter &o) { o.travBuf(std::vector<uint8_t>(16, 0), 1, false); }, 1},
      {"TwkNbTraverseObjs", 119, [] { TwkNbTraverseObjs(args1, 1, trav.buf, 2); },
       {oop(0x14), i32(2), u32(2048), i32(0), oops({0x22})},
       [](peer::PeerWriter &o) { o.travBuf(std::vector<uint8_t>(16, 0), 0, false); }, 0},
      {"TwkNbExecuteStrTrav", 122,
       [] {
         clamped = TwkClampedTravArgsSType();
         clamped.travBuff = trav.buf;
         clamped.level = 3;
         TwkNbExecuteStrTrav("7", 1, 0x14, &clamped);
       },
       {i64(1), text("7"), oop(1), oop(0x14), u32(2048), i32(3), oop(0x14), i32(0), u32(0),
        i32(17)},
       [](peer::PeerWriter &o) {
         o.oop(0x3a);
         o.travBuf(std::vector<uint8_t>(16, 0), 1, false);
       },
       1},
      {"TwkNbStoreTrav", 79,
       [] {
         store.buf->usedBytes = 8;
         memcpy(store.buf->body, "ABCDEFGH", 8);
         TwkNbStoreTrav(store.buf, 0);
       },
       {i32(0), reports("ABCDEFGH")}, [](peer::PeerWriter &o) { o.result(); }, 0},
  };
  for (const ExportCase &c : cases) {
    SCOPED_TRACE(c.name);
    rpc_test::ResetCallState();
    PeerRig rig(false);
    rig.session.on(c.code, int(c.items.size()),
                   [&c](const peer::PeerCommand &, peer::PeerReply &r) { c.reply(r.out); });
    rig.start();
    c.call();
    EXPECT_EQ(TwkCallInProgress(), 1);
    EXPECT_EQ(collect(), c.result);
    EXPECT_EQ(TwkErr(nullptr), 0);
    rig.finish();
    const auto cmds = rig.session.commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].code, c.code);
    expectItems(cmds[0], c.items);
  }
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
  TravBuf trav(4096), store(2048);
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
       0,
       [](TwkStoreTravDoArgsSType &S, TwkClampedTravArgsSType &) { TwkNbStoreTravDo_(&S); },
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
    TravBuf trav(8192), store(2048);
    TwkStoreTravDoArgsSType S;
    memset(&S, 0, sizeof S);
    S.kind = TWK_STDO_ONE_OBJECT;
    S.storeBuffer = store.buf;
    S.altered = out;
    S.alteredCapacity = 8;
    TwkClampedTravArgsSType C;
    C.travBuff = trav.buf;
    c.start(S, C);
    pollUntil([&] { return cut != 0 && received() == cut; },
              {TWK_NB_NOT_READY, TWK_NB_PROGRESSED});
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

}  // namespace
