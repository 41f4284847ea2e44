// A buffer of reports given to be stored claims more used bytes than it
// holds: every request that sends one (79, 132, 166, 172), blocking and
// non-blocking, refuses it with 2217 before anything goes out, instead of
// sending the memory behind the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_nb.h"
#include "twk_session.h"
#include "twk_traversal.h"

namespace trav_send_bound_test {

using rpc_test::TakeError;

constexpr const char *kReason = "travBuff->usedBytes > travBuff->allocatedBytes";

// allocatedBytes says 2,048 but the memory behind it is larger, so that a
// send that ignores the bound reads memory that exists and the test sees
// the bytes arrive instead of crashing.
struct OverrunBuf {
  OverrunBuf() : words(8192 / 8, 0) {
    buf()->allocatedBytes = 2048;
    buf()->usedBytes = 2048 + 40;
  }
  TwkTravBufType *buf() { return reinterpret_cast<TwkTravBufType *>(words.data()); }
  std::vector<uint64_t> words;
};

struct Sender {
  const char *name;
  // Called with a store-and-do record whose store buffer is the overrun
  // buffer, and a traversal record with a legal buffer of its own.
  std::function<void(TwkTravBufType *, TwkStoreTravDoArgsSType *, TwkClampedTravArgsSType *)> call;
};

std::vector<Sender> senders() {
  static const OopType objs[2] = {0x11, 0x21};
  using S = TwkStoreTravDoArgsSType;
  using C = TwkClampedTravArgsSType;
  return {
      {"TwkStoreTrav", [](TwkTravBufType *b, S *, C *) { TwkStoreTrav(b, 0); }},
      {"TwkStoreTravDo_", [](TwkTravBufType *, S *s, C *) { TwkStoreTravDo_(s); }},
      {"TwkStoreTravDoTrav_", [](TwkTravBufType *, S *s, C *c) { TwkStoreTravDoTrav_(s, c); }},
      {"TwkStoreTravDoTravRefs_",
       [](TwkTravBufType *, S *s, C *c) { TwkStoreTravDoTravRefs_(objs, 2, objs, 1, s, c); }},
      {"TwkNbStoreTrav", [](TwkTravBufType *b, S *, C *) { TwkNbStoreTrav(b, 0); }},
      {"TwkNbStoreTravDo_", [](TwkTravBufType *, S *s, C *) { TwkNbStoreTravDo_(s); }},
      {"TwkNbStoreTravDoTrav_", [](TwkTravBufType *, S *s, C *c) { TwkNbStoreTravDoTrav_(s, c); }},
      {"TwkNbStoreTravDoTravRefs_",
       [](TwkTravBufType *, S *s, C *c) { TwkNbStoreTravDoTravRefs_(objs, 2, objs, 1, s, c); }},
  };
}

TEST(TravSendBoundTest, AStoreBufferUsingMoreThanItHoldsIsRefusedWith2217AndNothingIsSent) {
  rpc_test::ResetCallState();
  rpc_test::PeerRig rig(false);
  rig.start();
  const std::string expected =
      std::string(
          "Traversal buffer size is less than 2048 bytes, or is not a multiple of 8 "
          "bytes.") +
      kReason;
  for (const Sender &sender : senders()) {
    SCOPED_TRACE(sender.name);
    OverrunBuf store;
    std::vector<uint64_t> into(4096 / 8 + 1, 0);
    auto *intoBuf = reinterpret_cast<TwkTravBufType *>(into.data());
    intoBuf->allocatedBytes = 4096;
    TwkStoreTravDoArgsSType s = {};
    s.kind = TWK_STDO_PERFORM;
    s.receiver = 0x30001;
    s.text = "yourself";
    s.storeBuffer = store.buf();
    TwkClampedTravArgsSType c = {OOP_NIL, OOP_NIL, intoBuf, 1, 0, 1};
    sender.call(store.buf(), &s, &c);
    const TwkErrorSType err = TakeError();
    EXPECT_EQ(err.number, 2217);
    EXPECT_EQ(std::string(err.message), expected);
    EXPECT_EQ(TwkCallInProgress(), 0);
    EXPECT_EQ(store.buf()->usedBytes, 2048u + 40);
  }
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

// The bound is inclusive: a buffer that uses all it holds is sent, and a
// pushed error jump is taken for one that claims more.
TEST(TravSendBoundTest, AFullBufferIsSentAndAnOverrunTakesThePushedJump) {
  rpc_test::ResetCallState();
  rpc_test::PeerRig rig(false);
  rig.session.on(79, 2, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  static OverrunBuf store;
  store.buf()->usedBytes = 0;
  TwkStoreTrav(store.buf(), 0);
  EXPECT_EQ(TakeError().number, 0);
  store.buf()->usedBytes = 2048;
  TwkStoreTrav(store.buf(), 0);
  EXPECT_EQ(TakeError().number, 0);
  ASSERT_EQ(rig.session.commands().size(), 2u);

  static jmp_buf jb;
  store.buf()->usedBytes = 2048 + 8;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    TwkStoreTrav(store.buf(), 0);
    TwkPopErrJump(jb);
    ADD_FAILURE() << "no jump";
  }
  EXPECT_EQ(TakeError().number, 2217);
  rig.finish();
  EXPECT_EQ(rig.session.commands().size(), 2u);
}

}  // namespace trav_send_bound_test
