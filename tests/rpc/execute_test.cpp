// The execution exports: the exact bytes of a request, every export's
// defaults and failure values, and the failures of the call frame (2203,
// 4100, a lost connection, a fatal error in the middle of a reply).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_session_table.h"
#include "support/peer_catalogue.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_session.h"

namespace execute_test {

using rpc_test::PeerRig;
using rpc_test::ScriptedItem;

// ---- The bytes of TwkExecuteStr("3+4", nil), from the wire layouts. ----

// Bytes of a 32-bit value, least significant first unless reversed.
void put32(std::vector<int> &out, uint32_t v, bool reversed) {
  for (int i = 0; i < 4; i++) {
    const int shift = reversed ? 24 - 8 * i : 8 * i;
    out.push_back((v >> shift) & 0xff);
  }
}
void put16(std::vector<int> &out, uint16_t v, bool reversed) {
  out.push_back(reversed ? v >> 8 : v & 0xff);
  out.push_back(reversed ? v & 0xff : v >> 8);
}
// An 8-byte scalar: byte 2 stays 1, each half reversed in swap mode, the low
// half first.
void put8ByteScalar(std::vector<int> &out, int kind, uint64_t v, bool swap) {
  out.insert(out.end(), {8, kind, 1, 0});
  put32(out, uint32_t(v), swap);
  put32(out, uint32_t(v >> 32), swap);
}
// INT and UINT: byte 2 is 0 in swap mode.
void put4ByteScalar(std::vector<int> &out, int kind, uint32_t v, bool swap) {
  out.insert(out.end(), {8, kind, swap ? 0 : 1, 0});
  put32(out, v, swap);
}

// -1 marks a filler byte, whose value is not set.
std::vector<int> expectedExecuteStr34(bool swap) {
  std::vector<int> out = {7, 1, 0, 13};             // command header, sequence 1, request 13
  put8ByteScalar(out, 2, 0x12401, swap);            // OOP class String       (4..16)
  put8ByteScalar(out, 6, 3, swap);                  // I64 source length      (16..28)
  out.insert(out.end(), {11, 4, 0, 0});             // PAD_N of 4             (28..32)
  out.insert(out.end(), {8, 14, swap ? 0 : 1, 5});  // BYTE_ARRAY, pad 5      (32..56)
  put16(out, 3, swap);                              // wire length
  put16(out, 0, swap);                              // not compressed
  put32(out, swap ? 0 : 3, swap);                   // total 3 as 64 bits
  put32(out, swap ? 3 : 0, swap);
  out.insert(out.end(), {-1, -1, -1, -1, -1});  // filler before a plain body
  out.insert(out.end(), {'3', '+', '4'});
  put8ByteScalar(out, 2, 1, swap);        // OOP context: none      (56..68)
  put8ByteScalar(out, 2, OOP_NIL, swap);  // OOP symbol list nil    (68..80)
  put4ByteScalar(out, 8, 1, swap);        // INT flags 1            (80..88)
  put4ByteScalar(out, 5, 0, swap);        // UINT environment 0     (88..96)
  return out;
}

class ExecuteBytesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
};

TEST_P(ExecuteBytesTest, ThreePlusFourGoesOutAsTheLayoutsSay) {
  const bool bigEndian = GetParam();
  PeerRig rig(bigEndian);
  rpc_test::CatalogueServer served(rig.session);
  served.script(13, {ScriptedItem{0x3a, {}, 0}});
  rig.start();
  EXPECT_EQ(TwkExecuteStr("3+4", OOP_NIL), 0x3aU);
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), 1u);
  const std::vector<uint8_t> wire = got[0].bytes();
  const std::vector<int> want = expectedExecuteStr34(bigEndian);
  ASSERT_EQ(wire.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    if (want[i] >= 0) {
      EXPECT_EQ(wire[i], want[i]) << "byte " << i;
    }
  }
  rig.finish();
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExecuteBytesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

// ---- The family: what each export fills in, and its failure value. ----

constexpr OopType kCls = 0x5501;
constexpr OopType kCtx = 0x6601;
constexpr OopType kSym = 0x7701;
constexpr OopType kSrc = 0x8801;

struct FamilyCase {
  const char *name;
  std::function<OopType()> call;
  int code;
  // 13: class, length, context, symbol list, flags, environment.
  // 98: source, context, symbol list, flags, environment.
  std::vector<uint64_t> scalars;
  OopType failure;
};

std::vector<FamilyCase> family() {
  const uint64_t str = 0x12401, none = 1;
  return {
      {"TwkExecuteStr",
       [] { return TwkExecuteStr("ab", kSym); },
       13,
       {str, 2, none, kSym, 1, 0},
       OOP_NIL},
      {"TwkExecuteStr_",
       [] { return TwkExecuteStr_("ab", kSym, 0x1234); },
       13,
       {str, 2, none, kSym, 1, 0x1234},
       OOP_NIL},
      {"TwkExecuteStr__",
       [] { return TwkExecuteStr__("ab", kSym); },
       13,
       {str, 2, none, kSym, 1, 0},
       OOP_ILLEGAL},
      {"TwkExecuteStrDbg",
       [] { return TwkExecuteStrDbg("ab", kSym, 5); },
       13,
       {str, 2, none, kSym, 5, 0},
       OOP_NIL},
      {"TwkExecuteStrDbg_",
       [] { return TwkExecuteStrDbg_("ab", kSym, 5, 7); },
       13,
       {str, 2, none, kSym, 5, 7},
       OOP_NIL},
      {"TwkExecuteStrFromContext",
       [] { return TwkExecuteStrFromContext("ab", kCtx, kSym); },
       13,
       {str, 2, kCtx, kSym, 1, 0},
       OOP_NIL},
      {"TwkExecuteStrFromContext_",
       [] { return TwkExecuteStrFromContext_("ab", kCtx, kSym, 0xffff); },
       13,
       {str, 2, kCtx, kSym, 1, 0xffff},
       OOP_NIL},
      {"TwkExecuteStrFromContextDbg",
       [] { return TwkExecuteStrFromContextDbg("abc", 2, kCls, kCtx, kSym, 4); },
       13,
       {kCls, 2, kCtx, kSym, 4, 0},
       OOP_NIL},
      {"TwkExecuteStrFromContextDbg_",
       [] { return TwkExecuteStrFromContextDbg_("abc", 2, kCls, kCtx, kSym, 4, 3); },
       13,
       {kCls, 2, kCtx, kSym, 4, 3},
       OOP_NIL},
      {"TwkExecute", [] { return TwkExecute(kSrc, kSym); }, 98, {kSrc, none, kSym, 1, 0}, OOP_NIL},
      {"TwkExecute_",
       [] { return TwkExecute_(kSrc, kSym, 2); },
       98,
       {kSrc, none, kSym, 1, 2},
       OOP_NIL},
      {"TwkExecuteDbg",
       [] { return TwkExecuteDbg(kSrc, kSym, 6); },
       98,
       {kSrc, none, kSym, 6, 0},
       OOP_NIL},
      {"TwkExecuteDbg_",
       [] { return TwkExecuteDbg_(kSrc, kSym, 6, 8); },
       98,
       {kSrc, none, kSym, 6, 8},
       OOP_NIL},
      {"TwkExecuteFromContext",
       [] { return TwkExecuteFromContext(kSrc, kCtx, kSym); },
       98,
       {kSrc, kCtx, kSym, 1, 0},
       OOP_NIL},
      {"TwkExecuteFromContext_",
       [] { return TwkExecuteFromContext_(kSrc, kCtx, kSym, 9); },
       98,
       {kSrc, kCtx, kSym, 1, 9},
       OOP_NIL},
      {"TwkExecuteFromContextDbg",
       [] { return TwkExecuteFromContextDbg(kSrc, kCtx, kSym, 2); },
       98,
       {kSrc, kCtx, kSym, 2, 0},
       OOP_NIL},
      {"TwkExecuteFromContextDbg_",
       [] { return TwkExecuteFromContextDbg_(kSrc, kCtx, kSym, 2, 11); },
       98,
       {kSrc, kCtx, kSym, 2, 11},
       OOP_NIL},
  };
}

TEST(ExecuteFamilyTest, EachExportFillsInItsDefaults) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  served.script(13, {ScriptedItem{0x1234501, {}, 0}});
  served.script(98, {ScriptedItem{0x1234501, {}, 0}});
  rig.start();
  const std::vector<FamilyCase> table = family();
  for (const FamilyCase &c : table) EXPECT_EQ(c.call(), 0x1234501U) << c.name;
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), table.size());
  for (size_t i = 0; i < table.size(); i++) {
    const FamilyCase &c = table[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got[i].code, c.code);
    std::vector<uint64_t> scalars;
    for (const peer::PeerItem &item : got[i].items) {
      if (item.kind == peer::ArgKind::byteArray) {
        EXPECT_EQ(item.asText(), "ab");
      } else {
        scalars.push_back(item.kind == peer::ArgKind::int32 ? uint32_t(item.scalar) : item.scalar);
      }
    }
    EXPECT_EQ(scalars, c.scalars);
  }
  rig.finish();
}

TEST(ExecuteFamilyTest, FailureValuesWithoutAnErrorJump) {
  rpc_test::ResetCallState();
  for (const FamilyCase &c : family()) {
    EXPECT_EQ(c.call(), c.failure) << c.name;
    TwkErrorSType err;
    ASSERT_EQ(TwkErr(&err), 1) << c.name;
    EXPECT_EQ(err.number, 4100) << c.name;
  }
  char buf[4];
  EXPECT_EQ(TwkExecuteStrFetchBytes("1", -1, TWK_STRING_CLASS, OOP_ILLEGAL, OOP_NIL, buf, 4), -1);
  // The traversal's used size and restart flag are cleared before the call,
  // so a failed call leaves no stale reports in use.
  std::vector<uint64_t> words(1 + 2048 / 8);
  auto *tb = reinterpret_cast<TwkTravBufType *>(words.data());
  tb->allocatedBytes = 2048;
  tb->usedBytes = 40;
  TwkClampedTravArgsSType args = {};
  args.travBuff = tb;
  args.isRestart = 1;
  EXPECT_EQ(TwkExecuteStrTrav("1", OOP_ILLEGAL, OOP_NIL, &args), 0);
  EXPECT_EQ(tb->usedBytes, 0u);
  EXPECT_EQ(args.isRestart, 0);
  EXPECT_EQ(TwkGetSessionId(), 0);
}

// ---- The frame's failures. ----

// A second call while one is outstanding (a non-blocking call not yet
// ended) fails with 2203 naming the outstanding request; it stays marked and
// nothing is sent.
TEST(CallFrameTest, CallInProgressIs2203WithTheOutstandingCode) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  rig.start();
  TwkSupSlot(rig.id)->opcodeInProgress = 122;
  EXPECT_EQ(TwkExecuteStr("1", OOP_NIL), OOP_NIL);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2203);
  EXPECT_EQ(err.argCount, 1);
  EXPECT_EQ(err.args[0], 122u * 8 + 2);
  EXPECT_EQ(err.fatal, 0);
  EXPECT_EQ(TwkCallInProgress(), 1);
  EXPECT_EQ(TwkGetSessionId(), rig.id);
  TwkSupSlot(rig.id)->opcodeInProgress = -1;
  rig.finish();
  EXPECT_TRUE(rig.session.packets().empty());
}

// A session whose connection the transport closed earlier: 4137 from the
// session check, reported from slot 0, the session gone.  Session 1 is the
// one slot these checks skip, so the lost session here is session 2.
TEST(CallFrameTest, LostConnectionIsPendingNetworkError) {
  rpc_test::ResetCallState();
  PeerRig first(false), second(false);
  first.start();
  second.start();
  ASSERT_EQ(second.id, 2);
  PlxCloseConnection(TwkSupSlot(2)->transport);
  EXPECT_EQ(TwkExecute(kSrc, kSym), OOP_NIL);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(2), 0);
  EXPECT_EQ(TwkCallInProgress(), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4137);
  EXPECT_EQ(err.fatal, 1);
  EXPECT_NE(strstr(err.message, "checkSessionInCmd, pending network error"), nullptr);
  // The next call finds no session.
  EXPECT_EQ(TwkExecute(kSrc, kSym), OOP_NIL);
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
  second.finish();
  first.finish();
}

// The current session's slot was released under it (as a logout nested in a
// user action leaves the outer call's session) while the context still
// names it: the call fails with 4100 instead of composing on a transport
// that is gone.
TEST(CallFrameTest, ReleasedCurrentSessionIs4100) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  rig.start();
  TwkSupReleaseSession(rig.id);
  ASSERT_EQ(TwkSupContext()->flags & TWK_CTX_NO_SESSION, 0u);
  EXPECT_EQ(TwkExecuteStr("1", OOP_NIL), OOP_NIL);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkCallInProgress(), 0);
  rig.finish();
  EXPECT_TRUE(rig.session.packets().empty());
}

// The session process ends the connection in the middle of the reply: the
// fatal 4137 moves to slot 0, the session is released and the application
// lands in its error jump.
int executeUnderJump(OopType *result) {
  static jmp_buf jb;
  if (setjmp(jb) != 0) return 1;
  TwkPushErrJump(jb);
  *result = TwkExecuteStr("3+4", OOP_NIL);
  TwkPopErrJump(jb);
  return 0;
}

TEST(CallFrameTest, FatalErrorMovesTheRecordToSlot0) {
  rpc_test::ResetCallState();
  PeerRig rig(true);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &reply) {
    reply.out.oop(0x3a);
    reply.delivery.cutAt = 5;  // half an OOP, then the connection ends
  });
  rig.start();
  OopType result = 0;
  EXPECT_EQ(executeUnderJump(&result), 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(rig.id), 0);
  EXPECT_EQ(TwkCallInProgress(), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4137);
  EXPECT_EQ(err.fatal, 1);
  EXPECT_NE(strstr(err.message, "socket read EOF"), nullptr) << err.message;
  EXPECT_EQ(TwkErr(&err), 0);
  // The slot is free again for the next session.
  rpc_test::PeerRig next(false);
  next.start();
  EXPECT_EQ(next.id, rig.id);
  next.finish();
  rig.finish();
}

// An error packet ends the call with the session process's record; the
// session goes on, and the caller's record is left alone when there is no
// error.
TEST(CallFrameTest, ServerErrorIsReportedAndTheSessionGoesOn) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  int calls = 0;
  rig.session.on(13, 7, [&calls](const peer::PeerCommand &, peer::PeerReply &reply) {
    if (calls++ == 0) {
      peer::PeerErrorRecord rec;
      rec.category = 231169;
      rec.number = 2101;
      rec.args = {0x101, 0x201};
      rec.message = "compile error";
      reply.out.errorPacket(rec);
    } else {
      reply.out.oop(0x3a);
    }
  });
  rig.start();
  EXPECT_EQ(TwkExecuteStr("3+", OOP_NIL), OOP_NIL);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2101);
  EXPECT_EQ(err.argCount, 2);
  EXPECT_STREQ(err.message, "compile error");
  EXPECT_EQ(TwkGetSessionId(), rig.id);
  EXPECT_EQ(TwkExecuteStr("3+4", OOP_NIL), 0x3aU);
  memset(&err, 0x5a, sizeof err);
  EXPECT_EQ(TwkErr(&err), 0);
  EXPECT_EQ(err.number, 0x5a5a5a5a);
  rig.finish();
}

// With call tracing on, the request's name before the call and the call-end
// line with the session's counters after it.
std::vector<std::string> gTraceLines;
void collectTrace(const char *line) {
  gTraceLines.push_back(line);
}

TEST(CallFrameTest, CallTraceNamesTheRequestAndItsByteCounts) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  served.script(13, {ScriptedItem{0x3a, {}, 0}});
  rig.start();
  gTraceLines.clear();
  TwkSupSetCallTraceCallback(collectTrace);
  EXPECT_EQ(TwkExecuteStr("3+4", OOP_NIL), 0x3aU);
  TwkSupSetCallTraceCallback(nullptr);
  const PlxSession *t = TwkSupSlot(rig.id)->transport;
  ASSERT_EQ(gTraceLines.size(), 2u);
  EXPECT_EQ(gTraceLines[0], "TwkExecuteStrFromContext");
  EXPECT_EQ(gTraceLines[1], "TwkExecuteStrFromContext, bytes sent " +
                                std::to_string(t->physicalBytesTransmitted) + " received " +
                                std::to_string(t->physicalBytesReceived) + " ");
  EXPECT_EQ(t->physicalBytesTransmitted, 96);
  EXPECT_EQ(t->physicalBytesReceived, 12);
  rig.finish();
}

}  // namespace execute_test
