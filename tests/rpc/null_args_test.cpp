// Exports given NULL where a record, a buffer or an array belongs.  A
// missing traversal record or buffer is refused with 2217 before anything is
// sent, by the blocking and the non-blocking exports alike; a NULL array
// that comes with a count goes out as an empty array, and a NULL result
// buffer as no room, as the blocking calls have always sent them; a missing
// jump buffer is refused as the pop refuses one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/nb_export_case.h"
#include "support/nb_items.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_messages.h"
#include "twk_nb.h"
#include "twk_traversal.h"

namespace null_args_test {

using peer::ArgKind;
using namespace rpc_test;

class NullArgsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCallState(); }
};

TEST_F(NullArgsTest, AMissingTraversalRecordIs2217AndNothingIsSent) {
  PeerRig rig(false);
  rig.start();
  TwkStoreTravDoArgsSType store = {};
  // A record without the buffer the reply's traversal goes into.
  TwkClampedTravArgsSType noBuffer = {};
  struct Case {
    const char *name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"TwkStoreTravDo_", [] { EXPECT_EQ(TwkStoreTravDo_(nullptr), OOP_NIL); }},
      {"TwkExecuteStrTrav",
       [] { EXPECT_EQ(TwkExecuteStrTrav("1", OOP_ILLEGAL, OOP_NIL, nullptr), 0); }},
      {"TwkExecuteStrTrav_",
       [] { EXPECT_EQ(TwkExecuteStrTrav_("1", OOP_ILLEGAL, OOP_NIL, nullptr, 0), 0); }},
      {"TwkExecuteStrTrav without a buffer",
       [&] { EXPECT_EQ(TwkExecuteStrTrav("1", OOP_ILLEGAL, OOP_NIL, &noBuffer), 0); }},
      {"TwkNbStoreTrav", [] { TwkNbStoreTrav(nullptr, 0); }},
      {"TwkNbStoreTravDo_", [] { TwkNbStoreTravDo_(nullptr); }},
      {"TwkNbStoreTravDoTrav_", [] { TwkNbStoreTravDoTrav_(nullptr, nullptr); }},
      {"TwkNbStoreTravDoTrav_ without a traversal record",
       [&] { TwkNbStoreTravDoTrav_(&store, nullptr); }},
      {"TwkNbStoreTravDoTravRefs_",
       [] { TwkNbStoreTravDoTravRefs_(nullptr, 0, nullptr, 0, nullptr, nullptr); }},
      {"TwkNbStoreTravDoTravRefs_ without a buffer",
       [&] { TwkNbStoreTravDoTravRefs_(nullptr, 0, nullptr, 0, &store, &noBuffer); }},
  };
  for (const Case &c : cases) {
    c.call();
    EXPECT_EQ(TakeErrorNumber(), 2217) << c.name;
    EXPECT_EQ(TwkCallInProgress(), 0) << c.name;
  }
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

// Each export with NULL for its array (count 3) and for its result buffer
// (capacity 8): the request the blocking twin sends for the same arguments.
TEST_F(NullArgsTest, ANullArrayWithACountIsSentAsAnEmptyArray) {
  const NbWant empty{ArgKind::emptyArray, 0, {}, {}};
  const auto someBytes = [](peer::PeerWriter &o) { o.byteArray(std::string_view("abc")); };
  const NbExportCase cases[] = {
      {"TwkNbPerform",
       77,
       [] { TwkNbPerform(0x501, "size", nullptr, 3); },
       {NbOop(0x501), NbText("size"), empty, NbI32(17), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(0x1a); },
       0x1a},
      {"TwkNbPerform_",
       77,
       [] { TwkNbPerform_(0x501, "size", nullptr, 3, 4); },
       {NbOop(0x501), NbText("size"), empty, NbI32(17), NbU32(4)},
       [](peer::PeerWriter &o) { o.oop(0x1a); },
       0x1a},
      {"TwkNbPerformNoDebug",
       77,
       [] { TwkNbPerformNoDebug(0x501, "size", nullptr, 3, 1); },
       {NbOop(0x501), NbText("size"), empty, NbI32(1), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(0x1a); },
       0x1a},
      {"TwkNbPerformNoDebug_",
       77,
       [] { TwkNbPerformNoDebug_(0x501, "size", nullptr, 3, 1, 4); },
       {NbOop(0x501), NbText("size"), empty, NbI32(1), NbU32(4)},
       [](peer::PeerWriter &o) { o.oop(0x1a); },
       0x1a},
      {"TwkNbPerformFetchBytes",
       188,
       [] { TwkNbPerformFetchBytes(0x501, "printString", nullptr, 3, nullptr, 8); },
       {NbOop(0x501), NbText("printString"), empty, NbI64(0), NbI32(17)},
       someBytes,
       0},
      {"TwkNbExecuteStrFromContextDbg",
       13,
       [] { TwkNbExecuteStrFromContextDbg(nullptr, 8, 0x12401, 1, OOP_NIL, 1); },
       {NbOop(0x12401), NbI64(0), empty, NbOop(1), NbOop(OOP_NIL), NbI32(1), NbU32(0)},
       [](peer::PeerWriter &o) { o.oop(OOP_NIL); },
       OOP_NIL},
      {"TwkNbExecuteStrFromContextDbg_",
       13,
       [] { TwkNbExecuteStrFromContextDbg_(nullptr, 8, 0x12401, 1, OOP_NIL, 1, 4); },
       {NbOop(0x12401), NbI64(0), empty, NbOop(1), NbOop(OOP_NIL), NbI32(1), NbU32(4)},
       [](peer::PeerWriter &o) { o.oop(OOP_NIL); },
       OOP_NIL},
      {"TwkNbExecuteStrFetchBytes",
       185,
       [] { TwkNbExecuteStrFetchBytes(nullptr, 8, 0x12401, 1, OOP_NIL, nullptr, 8); },
       {NbOop(0x12401), NbOop(1), NbOop(OOP_NIL), NbI64(0), NbI64(0), NbI32(17), empty},
       someBytes,
       0},
  };
  for (const NbExportCase &c : cases) NbRunExportCase(c);
}

// The blocking exports send the same for the same NULL arguments.
TEST_F(NullArgsTest, TheBlockingExportsSendTheSameForANullArray) {
  PeerRig rig(false);
  rig.session.on(77, 5, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x1a); });
  rig.session.on(188, 5, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.byteArray(std::string_view("abc"));
  });
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(OOP_NIL); });
  rig.session.on(185, 7, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.byteArray(std::string_view("abc"));
  });
  rig.start();
  EXPECT_EQ(TwkPerform(0x501, "size", nullptr, 3), 0x1au);
  EXPECT_EQ(TwkPerformFetchBytes(0x501, "printString", nullptr, 3, nullptr, 8), 0);
  EXPECT_EQ(TwkExecuteStrFromContextDbg(nullptr, 8, 0x12401, 1, OOP_NIL, 1), OOP_NIL);
  EXPECT_EQ(TwkExecuteStrFetchBytes(nullptr, 8, 0x12401, 1, OOP_NIL, nullptr, 8), 0);
  EXPECT_EQ(TakeErrorNumber(), 0);
  rig.finish();
  const auto cmds = rig.session.commands();
  ASSERT_EQ(cmds.size(), 4u);
  const NbWant empty{ArgKind::emptyArray, 0, {}, {}};
  // The blocking calls' flags are 1 where the non-blocking ones send 17.
  NbExpectItems(cmds[0], {NbOop(0x501), NbText("size"), empty, NbI32(1), NbU32(0)});
  NbExpectItems(cmds[1], {NbOop(0x501), NbText("printString"), empty, NbI64(0), NbI32(1)});
  NbExpectItems(cmds[2],
                {NbOop(0x12401), NbI64(0), empty, NbOop(1), NbOop(OOP_NIL), NbI32(1), NbU32(0)});
  NbExpectItems(cmds[3],
                {NbOop(0x12401), NbOop(1), NbOop(OOP_NIL), NbI64(0), NbI64(0), NbI32(1), empty});
}

TEST_F(NullArgsTest, PushingNoJumpBufferIs2209AndLeavesTheStackAsItWas) {
  TwkPushErrJump(nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2209);
  // Nothing was pushed: the stack is still empty.
  EXPECT_EQ(TwkSetErrJump(1), 0);
}

using NullArgsDeathTest = NullArgsTest;

TEST_F(NullArgsDeathTest, AJumpToNoBufferTakesTheFatalPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TwkLongJmp(nullptr, 1), "Fatal Internal Tarnwell Error");
}

}  // namespace null_args_test
