// The break exports: one byte between commands, nothing while a command is
// being composed, and a break during a long request answered by the session
// process's error.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/peer_wait.h"
#include "common/refusing_write_bio.h"
#include "peer_codec.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "rpc_call_frame.h"
#include "rpc_session_table.h"
#include "support/peer_catalogue.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_session.h"

namespace break_test {

using rpc_test::PeerRig;

TEST(BreakTest, OneByteBetweenCommandsAndNoneInsideOne) {
  rpc_test::ResetCallState();
  PeerRig rig(false);
  rpc_test::CatalogueServer served(rig.session);
  rig.start();
  TwkSoftBreak();
  TwkHardBreak();
  // A command being composed holds the transport lock: the break is dropped.
  PlxSession *t = TwkSupSlot(rig.id)->transport;
  HostMutexEnter(&t->lock);
  TwkSoftBreak();
  HostMutexLeave(&t->lock);
  EXPECT_EQ(callFrame0(111, nullptr), 0);
  TwkErrorSType err;
  EXPECT_EQ(TwkErr(&err), 0);
  rig.finish();
  const std::vector<peer::PeerPacket> packets = rig.session.packets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].wire, std::vector<uint8_t>{5});
  EXPECT_EQ(packets[1].wire, std::vector<uint8_t>{4});
  EXPECT_EQ(packets[2].kind, peer::PacketKind::command);
}

// Over TLS, a socket that cannot get memory may refuse a break's record
// although poll() says it is writable; the TLS library has sealed the
// record by then.  The record must go out whole before the next command,
// which must arrive whole: the break byte must not take the place of the
// command's first byte.
TEST(BreakTest, ABreakRecordThatTheSocketRefusedGoesOutBeforeTheNextCommand) {
  struct Case {
    const char *name;
    void (*send)();
    uint8_t byte;
  };
  const Case cases[] = {{"soft", TwkSoftBreak, 5}, {"hard", TwkHardBreak, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rpc_test::ResetCallState();
    PeerRig rig(false, false, true);
    rpc_test::CatalogueServer served(rig.session);
    rig.start();
    const refusing_write_bio::Gate *gate = refusing_write_bio::RefuseWrites(
        TwkSupSlot(rig.id)->transport->netConnection.sslState->connection, 1);
    ASSERT_NE(gate, nullptr);
    c.send();
    EXPECT_EQ(gate->refused, 1) << "the socket took the break at once";
    EXPECT_EQ(callFrame0(111, nullptr), 0);
    TwkErrorSType err;
    EXPECT_EQ(TwkErr(&err), 0) << err.number << " " << err.message;
    rig.finish();
    const std::vector<peer::PeerPacket> packets = rig.session.packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].wire, std::vector<uint8_t>{c.byte});
    EXPECT_EQ(packets[1].kind, peer::PacketKind::command);
  }
}

TEST(BreakTest, NoSessionIs4100) {
  rpc_test::ResetCallState();
  TwkSoftBreak();
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
  TwkHardBreak();
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
}

struct LongRequestCase {
  const char *name;
  bool hard;
  int number;
  const char *message;
};

// The session process works on a request until a break arrives and answers
// it with the break's error; the call in the other thread ends with it.
TEST(BreakTest, BreakDuringALongRequestIsAnsweredByItsError) {
  const LongRequestCase cases[] = {
      {"soft", false, 6019, "A soft break was received."},
      {"hard", true, 6004, "A hard break was received."},
  };
  for (const LongRequestCase &c : cases) {
    SCOPED_TRACE(c.name);
    rpc_test::ResetCallState();
    PeerRig rig(false);
    rig.session.on(13, 7, [&c](const peer::PeerCommand &, peer::PeerReply &reply) {
      reply.awaitBreak(peer_wait::kMs);
      peer::PeerErrorRecord rec;
      rec.category = 231169;
      rec.number = c.number;
      rec.message = c.message;
      reply.out.errorPacket(rec);
    });
    rig.start();
    OopType result = 0;
    std::thread call([&result] { result = TwkExecuteStr("[true] whileTrue", OOP_NIL); });
    // The break goes out once the command has left and the lock is free.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool sent = false;
    while (!sent && std::chrono::steady_clock::now() < deadline) {
      if (!rig.session.commands().empty()) {
        if (c.hard) {
          TwkHardBreak();
        } else {
          TwkSoftBreak();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sent = rig.session.received().size() > 1;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    call.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, OOP_NIL);
    TwkErrorSType err;
    ASSERT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, c.number);
    EXPECT_STREQ(err.message, c.message);
    EXPECT_EQ(TwkGetSessionId(), rig.id);
    rig.finish();
    const std::vector<peer::PeerCommand> got = rig.session.received();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1].kind,
              c.hard ? peer::PeerEventKind::hardBreak : peer::PeerEventKind::softBreak);
  }
}

}  // namespace break_test
