// The thread-safe transport against the stand-in session process: error
// packets, signal bytes, UTF-16 arrays, the texts of its own failures, and
// the locks a failure leaves (none).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "plx_wire.h"
#include "support/ts_peer_rig.h"
#include "ts_socket_pair.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_transport_test {

using ts_test::Call;
using ts_test::CleanRecord;
using ts_test::kTestRequest;
using ts_test::TsPeerRig;

peer::PeerErrorRecord sessionError() {
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.exceptionObj = 0x4400001;
  rec.number = 2101;
  rec.context = 0x5500001;
  rec.fatal = false;
  rec.args = {0x6600001, 0x7700001};
  rec.message = "object does not exist";
  rec.reason = "the reason";
  return rec;
}

// An error packet after the first item of a reply ends the call with the
// session process's record, whole; the next call starts afresh.
TEST(TsTransportTest, AnErrorPacketMidReplyEndsTheCallWithItsRecord) {
  TsPeerRig rig;
  int calls = 0;
  rig.session.on(kTestRequest, 0, [&calls](const peer::PeerCommand &, peer::PeerReply &r) {
    if (calls++ == 0) {
      r.out.oop(0x1234501);
      r.out.errorPacket(sessionError());
    } else {
      r.out.oop(0x2234501);
    }
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  err.number = 77;  // replaced whole by the session process's error
  strcpy(err.reason, "stale");
  uint64_t first = 0, second = 0;
  EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, [&](TsTransport *t) {
    first = PlxReadOop(t);
    second = PlxReadOop(t);
  }));
  EXPECT_EQ(first, 0x1234501u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(err.number, 2101);
  EXPECT_EQ(err.category, 231169u);
  EXPECT_EQ(err.exceptionObj, 0x4400001u);
  EXPECT_EQ(err.context, 0x5500001u);
  EXPECT_EQ(err.argCount, 2);
  EXPECT_EQ(err.args[0], 0x6600001u);
  EXPECT_EQ(err.args[1], 0x7700001u);
  EXPECT_EQ(err.args[2], OOP_ILLEGAL);
  EXPECT_STREQ(err.message, "object does not exist");
  EXPECT_STREQ(err.reason, "the reason");

  TwkErrorSType next = CleanRecord();
  EXPECT_TRUE(Call(rig.ts, &next, kTestRequest, nullptr, [&](TsTransport *t) {
    EXPECT_EQ(rig.ts->transport.errorRecord.number, 0);
    EXPECT_EQ(PlxReadOop(t), 0x2234501u);
  }));
  EXPECT_EQ(next.number, 0);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

// Signal bytes between the packets of a reply are removed; each keep-alive
// byte counts once.
TEST(TsTransportTest, SignalBytesBetweenPacketsLeaveTheReplyIntactAndCountKeepAlives) {
  struct Case {
    const char *name;
    std::vector<uint8_t> between;
    size_t segment;
    uint32_t keepAlivesPerGap;
  };
  const Case cases[] = {
      {"keep-alive", {13}, 0, 1},
      {"keep-alives, pads and other signals, byte by byte", {13, 10, 12, 13, 11, 3, 0, 19}, 1, 2},
      {"no keep-alive", {12, 14, 15}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TsPeerRig rig;
    rig.session.on(kTestRequest, 0, [&c](const peer::PeerCommand &, peer::PeerReply &r) {
      r.delivery.between = c.between;
      r.delivery.segment = c.segment;
      // Items that need no alignment packet between them.
      r.out.oop(0x1111101);
      r.out.int32(-5);
      r.out.oop(0x2222201);
      r.out.result();
    });
    rig.start();
    TwkErrorSType err = CleanRecord();
    EXPECT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr,
                     [&](TsTransport *t) {
                       EXPECT_EQ(PlxReadOop(t), 0x1111101u);
                       EXPECT_EQ(PlxReadInt(t), -5);
                       EXPECT_EQ(PlxReadOop(t), 0x2222201u);
                       PlxReadResult(t);
                     }))
        << err.number << " " << err.message;
    // Three gaps between four packets.
    EXPECT_EQ(TwkTsKeepAliveCount(rig.ts, &err), static_cast<int>(3 * c.keepAlivesPerGap));
    EXPECT_EQ(rig.ts->transport.signalReceived, c.between.size() > 1 || c.between[0] != 10);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// 8,001 units go out as two chunks: 8,000 with the total, then 1 with the
// later chunks' total; every form of chunk arrives as sent.
TEST(TsTransportTest, Utf16ArraysAreChunkedAndComeBackWhole) {
  struct Case {
    const char *name;
    bool bigEndian;
    bool compression;
    size_t count;
  };
  const Case cases[] = {
      {"8,001 units, direct", false, false, 8001},
      {"8,001 units, compressed", false, true, 8001},
      {"8,001 units, swapped", true, false, 8001},
      {"small, copied", false, false, 7},
      {"empty", false, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> units(c.count);
    for (size_t i = 0; i < units.size(); i++) units[i] = static_cast<uint16_t>(0x4E00 + i % 500);
    TsPeerRig rig(c.bigEndian, c.compression);
    rig.session.on(kTestRequest, 1, [&units](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.u16Array(units);
    });
    rig.start();
    TwkErrorSType err = CleanRecord();
    std::vector<uint16_t> back(c.count + 4, 0xFFFF);
    int64_t stored = -1;
    EXPECT_TRUE(Call(
        rig.ts, &err, kTestRequest,
        [&](TsTransport *t) {
          PlxSendU16Array(t, units.data(), static_cast<int64_t>(units.size()));
        },
        [&](TsTransport *t) { stored = AssembleShortArray(t, back.data(), c.count + 4); }))
        << err.number << " " << err.message;
    EXPECT_EQ(stored, static_cast<int64_t>(c.count));
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    const std::vector<peer::PeerCommand> got = rig.session.commands();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].items.size(), 1u);
    const peer::PeerItem &item = got[0].items[0];
    if (c.count == 0) {
      EXPECT_EQ(item.kind, peer::ArgKind::emptyArray);
      continue;
    }
    EXPECT_EQ(item.units, units);
    EXPECT_EQ(item.chunks, c.count > 8000 ? 2u : 1u);
    if (c.count > 8000) {
      std::vector<const peer::PeerPacket *> chunks;
      for (const peer::PeerPacket &p : got[0].packets) {
        if (p.kind == peer::PacketKind::argument) chunks.push_back(&p);
      }
      ASSERT_EQ(chunks.size(), 2u);
      EXPECT_EQ(chunks[0]->total, 8001u);
      EXPECT_EQ(chunks[0]->body.size(), 16000u);
      EXPECT_EQ(chunks[1]->total, peer::kLaterChunkTotal);
      EXPECT_EQ(chunks[1]->body.size(), 2u);
      EXPECT_EQ(chunks[0]->uncompressedLength != 0, c.compression);
    }
    // Units are stored as they arrived: reversed by a peer of the other order.
    for (size_t i = 0; i < c.count; i++) {
      const uint16_t want = c.bigEndian ? __builtin_bswap16(units[i]) : units[i];
      ASSERT_EQ(back[i], want) << i;
    }
    EXPECT_EQ(back[c.count], 0xFFFF);
  }
}

// A reply read into less room than it holds: the rest is skipped, and the
// stream stays in step for the next item.
TEST(TsTransportTest, AShortArrayLargerThanItsRoomIsCutAndSkipped) {
  TsPeerRig rig;
  std::vector<uint16_t> units(9000);
  for (size_t i = 0; i < units.size(); i++) units[i] = static_cast<uint16_t>(i);
  rig.session.on(kTestRequest, 0, [&units](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.u16Array(units);
    r.out.oop(0x3300001);
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  uint16_t room[10];
  EXPECT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr, [&](TsTransport *t) {
    EXPECT_EQ(AssembleShortArray(t, room, 10), 10);
    EXPECT_EQ(PlxReadOop(t), 0x3300001u);
  }));
  EXPECT_EQ(room[9], 9);
  rig.finish();
}

// The failures whose number or text this library words its own way.
TEST(TsTransportTest, ItsOwnFailuresCarryTheirNumbersAndTexts) {
  struct Case {
    const char *name;
    std::function<void(peer::PeerReply &)> reply;
    std::function<void(TsTransport *)> read;
    int number;
    const char *message;
  };
  const Case cases[] = {
      {"end of stream",
       [](peer::PeerReply &r) {
         r.out.oop(0x1234501);
         r.delivery.cutAt = 6;
       },
       [](TsTransport *t) { PlxReadOop(t); }, 4137, "twkts handleSocketReadErr, socket read EOF"},
      {"argument kind", [](peer::PeerReply &r) { r.out.int32(7); },
       [](TsTransport *t) { PlxReadOop(t); }, 2233, "expected arg kind 2 got 8"},
      {"packet kind", [](peer::PeerReply &r) { r.out.result(); },
       [](TsTransport *t) { PlxReadOop(t); }, 2231, "expected packet kind 8 got 6 "},
      {"error record cut short",
       [](peer::PeerReply &r) {
         r.out.errorHeader();
         r.out.oop(1);  // category OOP_ILLEGAL: no record follows
       },
       [](TsTransport *t) { PlxReadOop(t); }, 2231, "PlxReadErr incomplete"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TsPeerRig rig;
    rig.session.on(kTestRequest, 0,
                   [&c](const peer::PeerCommand &, peer::PeerReply &r) { c.reply(r); });
    rig.start();
    TwkErrorSType err = CleanRecord();
    EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, c.read));
    EXPECT_EQ(err.number, c.number);
    EXPECT_STREQ(err.message, c.message);
    EXPECT_STREQ(err.reason, "PlxException");
    EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
    EXPECT_EQ(err.fatal, c.number >= 4000 && c.number <= 4999 ? 1 : 0);
    EXPECT_EQ(rig.ts->inCallCount.load(), 0);
    rig.finish();
  }
}

// A connection lost on a write: every later call fails at once with 4137.
TEST(TsTransportTest, ACallOnAClosedConnectionFailsAtOnce) {
  TsPeerRig rig;
  rig.session.on(kTestRequest, 0,
                 [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  PlxCloseConnection(&rig.ts->transport);
  TwkErrorSType err = CleanRecord();
  EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadResult(t); }));
  EXPECT_EQ(err.number, 4137);
  EXPECT_STREQ(err.message, "plx sendOutput: invalid netConnection");
  rig.finish();
}

// A request that fails while it is composed leaves neither lock held: a
// call from another thread proceeds, and a break can go out.
TEST(TsTransportTest, ACompositionFailureLeavesNoLockHeld) {
  TsPeerRig rig;
  rig.session.on(kTestRequest, 1, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    r.out.oop(cmd.items[0].scalar);
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_FALSE(Call(
      rig.ts, &err, kTestRequest, [](TsTransport *t) { PlxSendU16Array(t, nullptr, -1); },
      nullptr));
  EXPECT_EQ(err.number, 2229);
  EXPECT_STREQ(err.message, "array packet size -1 exceeds 2147483647");
  EXPECT_FALSE(HostMutexHeldByMe(&rig.ts->transport.lock));

  uint64_t echoed = 0;
  bool done = false;
  std::thread other([&] {
    TwkErrorSType e = CleanRecord();
    done = Call(
        rig.ts, &e, kTestRequest, [](TsTransport *t) { PlxSendInt64(t, 0x4242401, PlxArg::OOP); },
        [&echoed](TsTransport *t) { echoed = PlxReadOop(t); });
    // The lock was free for another thread: its try from here succeeds.
    EXPECT_TRUE(HostMutexTryEnter(&rig.ts->transport.lock));
    HostMutexLeave(&rig.ts->transport.lock);
  });
  other.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(echoed, 0x4242401u);
  rig.finish();
  // Nothing of the failed command reached the peer.
  ASSERT_EQ(rig.session.commands().size(), 1u);
}

// A break from another thread goes out while the owner reads the reply (the
// send lock is free then); the owner's call completes with the reply the
// break released.
TEST(TsTransportTest, ABreakFromAnotherThreadReachesThePeerDuringACall) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    TsPeerRig rig(false, false, tls);
    rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.awaitBreak(peer_wait::kMs);
      r.out.oop(0x5151501);
    });
    rig.start();
    TwkSession *s = rig.ts;
    std::atomic<bool> finished{false};
    std::thread breaker([&] {
      // Until the reply comes, keep trying: a break is dropped while the send
      // lock is held, and the peer may not be waiting yet.
      while (!finished.load()) {
        TsSessionUse use(s, nullptr);
        if (use.ok() && !rig.session.commands().empty()) PlxSoftBreak(&s->transport);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    TwkErrorSType err = CleanRecord();
    uint64_t got = 0;
    EXPECT_TRUE(
        Call(s, &err, kTestRequest, nullptr, [&got](TsTransport *t) { got = PlxReadOop(t); }));
    finished = true;
    breaker.join();
    EXPECT_EQ(got, 0x5151501u);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// While a thread waits for events, every signal byte removed from a reply is
// passed on to the event pair, and the call's end nudges the waiter; while
// none waits, they are only counted.
TEST(TsTransportTest, SignalBytesReachAWaitingThreadThroughTheEventPair) {
  TsPeerRig rig;
  rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.delivery.between = {13, 16};
    r.out.oop(0x1111101);
    r.out.result();
  });
  rig.start();
  SocketType pair[2];
  HostError herr;
  HostErrorClear(&herr);
  ASSERT_EQ(NetSocketPair(pair, &herr), 1);
  TsTransport *t = &rig.ts->transport;
  t->eventPairFd = pair[0];
  rig.ts->eventPairPeer.store(pair[1]);

  TwkErrorSType err = CleanRecord();
  auto oneCall = [&] {
    return Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *tt) {
      PlxReadOop(tt);
      PlxReadResult(tt);
    });
  };
  EXPECT_TRUE(oneCall());  // nobody waits: dropped after counting
  EXPECT_EQ(SocketTryReadByte(pair[0], &herr, 0), -1);
  t->waitCount.store(1);
  t->waiterInside.store(true);
  EXPECT_TRUE(oneCall());
  t->waiterInside.store(false);
  t->waitCount.store(0);
  EXPECT_EQ(SocketTryReadByte(pair[0], &herr, 0), 13);
  EXPECT_EQ(SocketTryReadByte(pair[0], &herr, 0), 16);
  // The end of the call tells the waiting thread to look at the input again.
  EXPECT_EQ(SocketTryReadByte(pair[0], &herr, 0), TS_PAIR_NUDGE);
  EXPECT_EQ(SocketTryReadByte(pair[0], &herr, 0), -1);
  EXPECT_EQ(TwkTsKeepAliveCount(rig.ts, &err), 2);
  rig.finish();  // the logout closes both ends
}

// Object information examined in place, from a peer of either byte order:
// the fields read in the client's order, also when examined twice.
TEST(TsTransportTest, ObjectInformationIsExaminedInPlace) {
  for (bool big : {false, true}) {
    for (bool vyl : {false, true}) {
      SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") + (vyl ? ", Vyl" : ""));
      peer::PeerObjInfo info;
      info.access = 0x0102;
      info.flagBits = 0x0301;
      info.objId = 0x1122334455667701;
      info.objClass = 74753;
      info.objSize = 0x123456789;
      info.namedSize = 7;
      info.vylBits = 0xA0B0C0D0E0F00001;
      info.vylExtra = 42;
      TsPeerRig rig(big);
      rig.session.on(kTestRequest, 0, [&info, vyl](const peer::PeerCommand &, peer::PeerReply &r) {
        r.vylObjInfo = vyl;
        r.out.objInfo(info, vyl);
        r.out.oop(0x7700001);
      });
      rig.start();
      TwkErrorSType err = CleanRecord();
      PlxObjInfo got{};
      uint64_t after = 0;
      EXPECT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr,
                       [&](TsTransport *t) {
                         uint8_t *p = vyl ? PlxPeekVylObjInfoHdr(t) : PlxPeekObjInfoHdr(t);
                         uint8_t *again = vyl ? PlxPeekVylObjInfoHdr(t) : PlxPeekObjInfoHdr(t);
                         EXPECT_EQ(p, again);
                         got = PlxGetObjInfo(again, false, vyl);
                         if (vyl) {
                           PlxConsumeVylObjInfoHdr(t);
                         } else {
                           PlxConsumeObjInfoHdr(t);
                         }
                         after = PlxReadOop(t);
                       }))
          << err.number << " " << err.message;
      EXPECT_EQ(got.access, info.access);
      EXPECT_EQ(got.flagBits, info.flagBits);
      EXPECT_EQ(got.objId, info.objId);
      EXPECT_EQ(got.objClass, info.objClass);
      EXPECT_EQ(got.objSize, info.objSize);
      EXPECT_EQ(got.namedSize, info.namedSize);
      if (vyl) {
        EXPECT_EQ(got.vylBits, info.vylBits);
        EXPECT_EQ(got.vylExtra, info.vylExtra);
      }
      EXPECT_EQ(after, 0x7700001u);
      rig.finish();
    }
  }
}

// A break whose write fails (the peer reset the connection) leaves the
// connection to its owner: only the owner's next call finds it lost.
TEST(TsTransportTest, AFailedBreakNeverClosesTheConnection) {
  TsPeerRig rig;
  rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.result();
    r.delivery.ending = peer::PeerEnding::reset;
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadResult(t); }));
  EXPECT_TRUE(rig.server->waitDone(60000));
  const int fd = TwkTsSocket(rig.ts, &err);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3; i++) {
    std::thread([&] {
      TsSessionUse use(rig.ts, nullptr);
      ASSERT_TRUE(use.ok());
      PlxHardBreak(&rig.ts->transport);
    }).join();
  }
  EXPECT_EQ(TwkTsSocket(rig.ts, &err), fd);
  EXPECT_EQ(err.number, 0);
  EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadResult(t); }));
  EXPECT_EQ(err.number, 4137);
  rig.finish();
}

}  // namespace ts_transport_test
