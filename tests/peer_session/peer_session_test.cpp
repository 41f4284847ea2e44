// The stand-in peer playing a session process over loopback, driven by a
// plain client socket that speaks through the peer's own codec: what the
// client sent is recorded exactly, replies arrive as scripted, and every
// misbehaviour is seen by the client.
#include "peer_session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/session_client.h"

namespace {

using peer::ArgKind;
using peer::PeerCommand;
using peer::PeerEventKind;
using peer::PeerReply;
using peer::PeerWriter;
using peer_test::SessionClient;

using Compose = std::function<void(PeerWriter &)>;

// A session with its server and one connected client.
struct Rig {
  // Holds the session and, after start(), a server running the session's script and a connected
  // client. sessionSwapped is copied to the client in start(), so it must be set first.
  explicit Rig(peer::PeerSessionConfig config = {}) : session(config) {}
  void start() {
    server = std::make_unique<peer::Server>(session.script());
    client = std::make_unique<SessionClient>(server->port());
    client->setSwapped(sessionSwapped);
  }
  // Closes the client first so the server side sees the end of the stream, then waits for the
  // script to finish.
  void finish() {
    client->close();
    EXPECT_TRUE(server->waitDone(30000));
  }
  peer::PeerSession session;
  // Defaults to true. Tests that set clientSwapped to false set this to false as well.
  bool sessionSwapped = true;
  std::unique_ptr<peer::Server> server;
  std::unique_ptr<SessionClient> client;
};

// Writes the composed items with a fresh writer and returns its bytes, to be used as the reference
// for what the peer sends.
std::vector<uint8_t> written(bool swapped, const Compose &compose, bool compress = false) {
  PeerWriter w(peer::PeerWriteMode{swapped, compress});
  compose(w);
  return w.take();
}

// Events of a byte stream other than signals: what a reader of the reply sees.
std::vector<peer::PeerEvent> realEvents(const std::vector<uint8_t> &bytes, bool swapped) {
  // Drops signals and requires every byte to be consumed, so `bytes` must hold whole packets only.
  peer::PeerReader r(peer::PeerDecodeMode{swapped, false});
  r.feed(bytes.data(), bytes.size());
  std::vector<peer::PeerEvent> out;
  peer::PeerEvent ev;
  while (r.next(ev) == peer::PeerStatus::ok)
    if (ev.kind != PeerEventKind::signal) out.push_back(ev);
  EXPECT_EQ(r.buffered(), 0u);
  return out;
}

// Compares only kind, item kind, scalar, bytes and words. A size mismatch is fatal, so the indexed
// loop never runs past either vector.
void expectSameEvents(const std::vector<peer::PeerEvent> &got,
                      const std::vector<peer::PeerEvent> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].kind, want[i].kind) << i;
    EXPECT_EQ(got[i].item.kind, want[i].item.kind) << i;
    EXPECT_EQ(got[i].item.scalar, want[i].item.scalar) << i;
    EXPECT_EQ(got[i].item.bytes, want[i].item.bytes) << i;
    EXPECT_EQ(got[i].item.words, want[i].item.words) << i;
  }
}

// One command in, one scripted reply out, in both byte orders; the peer keeps
// exactly the bytes sent (alignment packets included) and decodes the items
// in the client's order; a command of unknown length ends at the next one.
TEST(PeerSessionTest, CommandInScriptedReplyOutRecordedExactly) {
  // Used as the large byte array in the case whose name calls it a two-chunk array, and checked
  // again after reassembly.
  const std::vector<uint8_t> big(20000, 0x5a);
  const struct Case {
    const char *name;
    uint8_t code;
    // The item count given to session.on. It is -1 in the case of unknown count, where the second
    // command's arrival must end the first.
    int items;
    Compose command;
    Compose reply;
    uint64_t firstScalar;
  } cases[] = {
      {"OOP in, OOP out", 17, 1, [](PeerWriter &w) { w.oop(0x1234501); },
       [](PeerWriter &w) { w.oop(0x14); }, 0x1234501},
      {"CanonINT then INT needs a PAD_N", 191, 2,
       [](PeerWriter &w) {
         w.canonInt(37000);
         w.int32(-5);
       },
       [](PeerWriter &w) { w.int32(7); }, 37000},
      {"two-chunk array of unknown count, empty reply", 60, -1,
       [&](PeerWriter &w) {
         w.i64(-2);
         w.byteArray(big);
         w.intArray(std::vector<int32_t>{1, -1, 3});
       },
       [](PeerWriter &w) { w.result(); }, uint64_t(-2)},
      {"no items", 36, 0, [](PeerWriter &) {}, [](PeerWriter &w) { w.result(); }, 0},
  };
  for (bool swapped : {true, false}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : " plain"));
      peer::PeerSessionConfig cfg;
      cfg.clientSwapped = swapped;
      Rig rig(cfg);
      rig.sessionSwapped = swapped;
      rig.session.on(c.code, c.items, [&](const PeerCommand &, PeerReply &r) { c.reply(r.out); });
      rig.start();
      std::vector<uint8_t> sent[2];
      // Sends the same command twice and keeps each one's bytes. After each, only the first reply
      // event is compared with a freshly written reply.
      for (auto &s : sent) {  // twice: the second command ends the first
        rig.client->begin(c.code);
        c.command(rig.client->out);
        s = rig.client->send();
        expectSameEvents({rig.client->nextReal()}, realEvents(written(swapped, c.reply), swapped));
      }
      rig.finish();
      EXPECT_EQ(rig.session.failure(), "");
      auto cmds = rig.session.commands();
      ASSERT_EQ(cmds.size(), 2u);
      for (int i = 0; i < 2; i++) {
        EXPECT_EQ(cmds[i].bytes(), sent[i]);
        EXPECT_EQ(cmds[i].code, c.code);
        // Sequence numbers count up from 1 per connection.
        EXPECT_EQ(cmds[i].seq, i + 1);
      }
      std::vector<peer::PeerEvent> want = realEvents(sent[0], swapped);
      // The command header is one event and the rest are items. For example, "CanonINT then INT
      // needs a PAD_N" reads as 3 events, which must be 2 items.
      ASSERT_EQ(cmds[0].items.size(), want.size() - 1);
      if (!cmds[0].items.empty()) {
        // In the unknown-count case this is uint64_t(-2), the i64 value -2 seen as 64 bits.
        EXPECT_EQ(cmds[0].items[0].scalar, c.firstScalar);
      }
      if (c.items < 0) {
        // The second item of the unknown-count command is the 20000-byte array, reassembled whole.
        EXPECT_EQ(cmds[0].items[1].bytes, big);
      }
      // Every packet the session kept belongs to one of the two commands; nothing is recorded
      // between them.
      EXPECT_EQ(rig.session.packets().size(), cmds[0].packets.size() + cmds[1].packets.size());
    }
  }
}

// A peer that records nothing still answers every command, and keeps none
// of them: a benchmark's peer must not grow with every byte it is sent.
TEST(PeerSessionTest, RecordingOffAnswersAndKeepsNothing) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  cfg.record = false;
  Rig rig(cfg);
  rig.sessionSwapped = false;
  // Each of the three commands carries a 20000-byte array, and each is still answered with 7.
  rig.session.on(36, 1, [](const PeerCommand &, PeerReply &r) { r.out.int32(7); });
  rig.start();
  for (int i = 0; i < 3; i++) {
    rig.client->begin(36);
    rig.client->out.byteArray(std::vector<uint8_t>(20000, 0x5a));
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().item.scalar, 7u) << i;
  }
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  // With recording off, neither the received commands nor the packets grow.
  EXPECT_TRUE(rig.session.received().empty());
  EXPECT_TRUE(rig.session.packets().empty());
}

// The first command arrives swapped; the login reply's flags announce the
// peer's order, which both sides use from that CanonINT on.
TEST(PeerSessionTest, LoginReplyAnnouncesTheOrderOfEverythingAfterIt) {
  // Bit 0 of the flags decides the peer's order: 1 and 3 mean swapped, 0 means plain.
  for (uint32_t flags : {0u, 1u, 3u}) {
    SCOPED_TRACE(flags);
    const bool peerSwapped = (flags & 1) != 0;
    peer::PeerErrorRecord warning;
    warning.number = 4042;
    warning.args = {0x10001, 0x2345601};
    warning.message = "password expires soon";
    Rig rig;
    // The client reads the flags as the item right after the result. Only the items after it
    // switch to the announced order.
    rig.session.on(0, 2, [&](const PeerCommand &, PeerReply &r) {
      r.out.result();
      r.announceOrder(flags);
      r.out.canonInt(40);
      r.out.boolItem(1);
      r.out.canonInt(4711);
      r.out.canonInt(0);
      r.out.errorRecord(warning);
    });
    rig.session.on(20, 1, [](const PeerCommand &cmd, PeerReply &r) {
      // Answers with the OOP plus one, so 0x1234501 comes back as 0x1234502.
      r.out.i64(int64_t(cmd.items[0].scalar) + 1);
    });
    rig.start();
    rig.client->begin(0);
    rig.client->out.canonInt(37000);
    // Four distinct bytes, so reading this in the wrong byte order would give a different number.
    rig.client->out.int32(0x01020304);
    rig.client->send();

    EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::result);
    peer::PeerEvent f = rig.client->nextReal();
    EXPECT_EQ(f.item.kind, ArgKind::canonInt);
    EXPECT_EQ(f.item.scalar, flags);
    // The client switches order right after reading the flags, before the next item arrives.
    rig.client->setSwapped(peerSwapped);
    EXPECT_EQ(rig.client->nextReal().item.scalar, 40u);
    EXPECT_EQ(rig.client->nextReal().item.scalar, 1u);
    EXPECT_EQ(rig.client->nextReal().item.scalar, 4711u);
    EXPECT_EQ(rig.client->nextReal().item.scalar, 0u);
    EXPECT_EQ(rig.client->readErrorRecord(), warning);

    rig.client->begin(20);
    rig.client->out.oop(0x1234501);
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().item.scalar, 0x1234502u);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    auto cmds = rig.session.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].items[1].asInt(), 0x01020304);  // read swapped before the login reply
    EXPECT_EQ(cmds[1].items[0].scalar, 0x1234501u);   // and in the announced order after it
  }
}

// Each delivery of the same reply: the client reads the same items, and
// sees the misbehaviour itself.
TEST(PeerSessionTest, DeliveryMisbehavesAsAskedAndTheItemsSurvive) {
  const std::string text(300, 'q');
  const Compose reply = [&](PeerWriter &w) {
    w.int32(-7);
    w.oop(0x14);
    w.byteArray(text);
    w.oop(0x2a);
  };
  const std::vector<uint8_t> noise = {12, 10, 11, 3, 0, 19};
  // The reference bytes: every delivery mode must decode to the same four items.
  const std::vector<uint8_t> plain = written(false, reply);
  using Check = std::function<void(const SessionClient &)>;
  const struct Case {
    const char *name;
    size_t segment;
    std::vector<uint8_t> between;
    bool compress;
    Check check;
  } cases[] = {
      {"whole", 0, {}, false, [&](const SessionClient &c) { EXPECT_EQ(c.raw(), plain); }},
      {"one byte per segment",
       1,
       {},
       false,
       [&](const SessionClient &c) {
         EXPECT_EQ(c.raw(), plain);
         // A loose bound of one read per four bytes, because the client's reads may join one-byte
         // segments.
         EXPECT_GE(c.readSizes().size(), plain.size() / 4);
       }},
      {"signals and pads between packets", 0, noise, false,
       [&](const SessionClient &c) {
         // Every packet but the first is preceded by the noise, byte for byte.
         std::vector<uint8_t> want;
         // Reads the reference bytes to learn the packet boundaries, so the noise can be placed
         // between packets.
         peer::PeerReader r(peer::PeerDecodeMode{});
         r.feed(plain.data(), plain.size());
         peer::PeerEvent ev;
         while (r.next(ev) == peer::PeerStatus::ok) {
         }
         for (const auto &p : r.packets()) {
           // The noise goes before every packet except the first.
           if (!want.empty()) want.insert(want.end(), noise.begin(), noise.end());
           want.insert(want.end(), p.wire.begin(), p.wire.end());
         }
         EXPECT_EQ(c.raw(), want);
       }},
      {"compressed body",
       0,
       {},
       true,
       [&](const SessionClient &c) {
         bool seen = false;
         for (const auto &p : c.reader().packets())
           if (p.arg == ArgKind::byteArray) {
             seen = true;
             // The 300-byte array must be marked with its full length while taking fewer bytes on
             // the wire.
             EXPECT_EQ(p.uncompressedLength, text.size());
             EXPECT_LT(p.wireLength, text.size());
           }
         EXPECT_TRUE(seen);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = false;
    Rig rig(cfg);
    rig.sessionSwapped = false;
    rig.session.on(40, 0, [&](const PeerCommand &, PeerReply &r) {
      r.delivery.segment = c.segment;
      r.delivery.pauseUs = 1000;
      r.delivery.between = c.between;
      r.compress(c.compress);
      reply(r.out);
    });
    rig.start();
    rig.client->begin(40);
    rig.client->send();
    std::vector<peer::PeerEvent> got;
    // The reply holds four items: an int, two OOPs and the array.
    for (int i = 0; i < 4; i++) got.push_back(rig.client->nextReal());
    expectSameEvents(got, realEvents(plain, false));
    c.check(*rig.client);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// A reply cut at any offset ends with a close or a reset; the client gets
// exactly the bytes before the cut.
TEST(PeerSessionTest, CutAtOffsetThenCloseOrReset) {
  const Compose reply = [](PeerWriter &w) {
    w.int32(3);
    w.byteArray(std::string("twelve bytes"));
    w.result();
  };
  const std::vector<uint8_t> full = written(false, reply);
  // Cuts at the start, just past it, inside, one byte short of the end and at the very end.
  const long long offsets[] = {0, 1, 9, (long long)full.size() - 1, (long long)full.size()};
  for (auto ending : {peer::PeerEnding::close, peer::PeerEnding::reset}) {
    for (long long cut : offsets) {
      SCOPED_TRACE("cut at " + std::to_string(cut) +
                   (ending == peer::PeerEnding::reset ? " reset" : " close"));
      peer::PeerSessionConfig cfg;
      cfg.clientSwapped = false;
      Rig rig(cfg);
      rig.sessionSwapped = false;
      rig.session.on(41, 0, [&](const PeerCommand &, PeerReply &r) {
        r.delivery.cutAt = cut;
        r.delivery.ending = ending;
        reply(r.out);
      });
      rig.start();
      rig.client->begin(41);
      rig.client->send();
      // Returns the ending the client saw: ECONNRESET for a reset, 0 for an orderly close.
      int end = rig.client->readToEnd();
      EXPECT_EQ(end, ending == peer::PeerEnding::reset ? ECONNRESET : 0);
      // The client must get exactly the first `cut` bytes, so a cut at 0 gives nothing.
      EXPECT_EQ(rig.client->raw(), std::vector<uint8_t>(full.begin(), full.begin() + cut));
      rig.finish();
      EXPECT_EQ(rig.session.failure(), "");
    }
  }
}

// Error packets with many arguments and long texts, two in a row.
TEST(PeerSessionTest, ErrorPacketsTwoInARow) {
  peer::PeerErrorRecord first;
  first.category = 0x38601;
  first.number = 2010;
  // Twelve arguments: 2, 10, 18 and so on, up to 90.
  for (uint64_t i = 0; i < 12; i++) first.args.push_back(i * 8 + 2);
  first.message = std::string(2000, 'm');
  first.reason = "why";
  first.fatal = true;
  peer::PeerErrorRecord second;
  second.number = 6001;
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  Rig rig(cfg);
  rig.sessionSwapped = false;
  rig.session.on(42, 0, [&](const PeerCommand &, PeerReply &r) {
    // The byte 13 is inserted between the packets of this reply.
    r.delivery.between = {13};
    r.out.errorPacket(first);
    r.out.errorPacket(second);
  });
  rig.start();
  rig.client->begin(42);
  rig.client->send();
  for (const auto *want : {&first, &second}) {
    // Each record comes after its own errorHeader event, and the second starts right after the
    // first ends.
    EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::errorHeader);
    EXPECT_EQ(rig.client->readErrorRecord(), *want);
  }
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

// A reply interrupted by a call of a client action: the client reads the
// 2259 error, makes a nested request that the object store answers, answers
// the call, and reads the rest of the reply, the continuation first.
TEST(PeerSessionTest, ClientActionCallInTheMiddleOfAReply) {
  const struct Case {
    const char *name;
    uint8_t answerCode;
    Compose answer;
    uint64_t continuation;  // what `then` echoes back
  } cases[] = {
      {"result", peer::kPeerContinueFromUserAction,
       [](PeerWriter &w) {
         w.oop(0x14);
         w.oop(0x2a2);
       },
       0x2a2},
      {"error", peer::kPeerSignalError,
       [](PeerWriter &w) {
         peer::PeerErrorRecord e;
         e.number = 2265;
         e.message = "wrong number of args";
         w.oop(0x777701);
         w.errorRecord(e);
       },
       2265},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = false;
    Rig rig(cfg);
    rig.sessionSwapped = false;
    const uint64_t name = rig.session.store().addBytes(74753, "myAction");
    peer::PeerErrorRecord call;
    call.category = 0x38601;
    call.number = peer::kPeerUserActionRequest;
    call.context = 0x777701;
    call.args = {name, 0x14, 5 * 8 + 2};
    // Items are an OOP, a 1-based start and a count. For "myAction" with start 3 and count 4, the
    // start index is 2 and n = min(4, 8 - 2) = 4, which gives "Acti". An unknown OOP is answered
    // with error 2101.
    rig.session.on(16, 3, [&](const PeerCommand &cmd, PeerReply &r) {
      const peer::PeerObject *o = rig.session.store().find(cmd.items[0].scalar);
      if (o == nullptr) {
        peer::PeerErrorRecord e;
        e.number = 2101;
        r.out.errorPacket(e);
        return;
      }
      size_t start = size_t(cmd.items[1].scalar) - 1;
      size_t n = std::min<size_t>(cmd.items[2].scalar, o->bytes.size() - start);
      r.out.byteArray(std::span<const uint8_t>(o->bytes.data() + start, n));
    });
    // The reply goes out one byte per segment. Its int is sent, then the action call, and the
    // boolean is held back until the client answers.
    rig.session.on(20, 1, [&](const PeerCommand &, PeerReply &r) {
      r.delivery.segment = 1;
      r.out.int32(1);
      // The continuation writes, as an OOP, items[1] of a continue answer or items[3] of an error
      // answer. This gives 0x2a2 and 2265 for the two cases.
      r.callAction(call, [](const PeerCommand &answer, PeerWriter &w) {
        if (answer.code == peer::kPeerContinueFromUserAction)
          w.oop(answer.items[1].scalar);
        else
          w.oop(uint64_t(answer.items[3].asInt()));  // the error record's number
      });
      r.out.boolItem(1);
    });
    rig.start();
    rig.client->begin(20);
    rig.client->out.oop(0x1001);
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().item.scalar, 1u);
    EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::errorHeader);
    EXPECT_EQ(rig.client->readErrorRecord(), call);

    // Nested requests while the action runs: a known and an unknown object.
    rig.client->begin(16);
    rig.client->out.oop(name);
    rig.client->out.i64(3);
    rig.client->out.i64(4);
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().item.asText(), "Acti");
    rig.client->begin(16);
    rig.client->out.oop(0x999901);
    rig.client->out.i64(1);
    rig.client->out.i64(31);
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::errorHeader);
    EXPECT_EQ(rig.client->readErrorRecord().number, 2101);

    // The client's answer to the call resumes the held reply. Its continuation item comes first,
    // then the boolean.
    rig.client->begin(c.answerCode);
    c.answer(rig.client->out);
    rig.client->send();
    EXPECT_EQ(rig.client->nextReal().item.scalar, c.continuation);
    peer::PeerEvent rest = rig.client->nextReal();
    EXPECT_EQ(rest.item.kind, ArgKind::boolean);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    std::vector<uint8_t> codes;
    for (const auto &cmd : rig.session.commands()) codes.push_back(cmd.code);
    // Nested requests are recorded as commands of their own, between the interrupted command and
    // the answer.
    EXPECT_EQ(codes, (std::vector<uint8_t>{20, 16, 16, c.answerCode}));
  }
}

// A reply that waits for the client's break; breaks between commands are
// recorded and may be answered.
TEST(PeerSessionTest, BreaksAreRecordedAndCanBeAwaited) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  Rig rig(cfg);
  rig.sessionSwapped = false;
  peer::PeerErrorRecord stopped;
  stopped.number = 6003;
  rig.session.on(43, 0, [&](const PeerCommand &, PeerReply &r) {
    // The reply is held until a break arrives, so nothing may reach the client before byte 4 is
    // sent.
    r.awaitBreak();
    r.out.errorPacket(stopped);
  });
  // A count of -1 leaves the command open until the next input. Here that input is the soft break.
  rig.session.on(44, -1, [](const PeerCommand &, PeerReply &r) { r.out.result(); });
  rig.session.onBreak([](const PeerCommand &b, PeerReply &r) {
    // Only soft breaks get an answer, signal 16; hard breaks get none.
    if (b.kind == PeerEventKind::softBreak) r.out.signal(16);
  });
  rig.start();
  rig.client->begin(43);
  rig.client->send();
  EXPECT_FALSE(rig.client->anythingWithin(50));
  rig.client->sendRaw({4});
  EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::errorHeader);
  EXPECT_EQ(rig.client->readErrorRecord(), stopped);
  // A command of no given length, a break hard behind it in the same write.
  rig.client->begin(44);
  rig.client->out.i64(9);
  // The command's bytes are taken out of the writer so that byte 5 can be appended and sent in the
  // same write.
  std::vector<uint8_t> cmd = rig.client->out.take();
  std::vector<uint8_t> both = cmd;
  both.push_back(5);
  rig.client->sendRaw(both);
  EXPECT_EQ(rig.client->nextReal().kind, PeerEventKind::result);
  EXPECT_EQ(rig.client->next().signalKind, 16);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  std::vector<PeerEventKind> kinds;
  for (const auto &c : rig.session.received()) kinds.push_back(c.kind);
  EXPECT_EQ(kinds, (std::vector<PeerEventKind>{PeerEventKind::command, PeerEventKind::hardBreak,
                                               PeerEventKind::command, PeerEventKind::softBreak}));
  ASSERT_EQ(rig.session.received().size(), 4u);
  // The command's record holds its own bytes only; the break's byte is recorded apart.
  EXPECT_EQ(rig.session.received()[2].bytes(), cmd);
  EXPECT_EQ(rig.session.received()[3].bytes(), std::vector<uint8_t>{5});
}

// What the engine cannot answer ends the connection and says why; a client
// that sends nothing leaves nothing recorded.
TEST(PeerSessionTest, UnscriptedOrMalformedInputEndsTheSession) {
  const struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *failure;
  } cases[] = {
      {"nothing sent", {}, ""},
      {"unscripted request", {7, 1, 0, 99}, "no reply scripted for request 99"},
      {"kind above 19", {200}, "cannot be framed"},
      {"item outside a command", {8, 3, 1}, "outside any command"},
      {"result from the client", {6}, "MSG_RESULT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer::PeerSessionConfig cfg;
    // Read timeout for these cases.
    cfg.readTimeoutMs = 300;
    Rig rig(cfg);
    rig.start();
    rig.client->sendRaw(c.bytes);
    if (!c.bytes.empty()) {
      // Failing input ends the connection with an orderly close, not a reset.
      EXPECT_EQ(rig.client->readToEnd(), 0);
    }
    rig.finish();
    // An empty `failure` is always found at position 0, so the nothing-sent case passes here and
    // is checked strictly below.
    EXPECT_NE(rig.session.failure().find(c.failure), std::string::npos) << rig.session.failure();
    if (c.bytes.empty()) {
      EXPECT_EQ(rig.session.failure(), "");
      EXPECT_TRUE(rig.session.received().empty());
      EXPECT_TRUE(rig.session.packets().empty());
    }
  }
}

// The object store: references are handed out as object id × 256 + 1 and
// its records describe the objects.
TEST(PeerObjectStoreTest, InsertFindAndDescribe) {
  peer::PeerObjectStore store;
  uint64_t s = store.addBytes(74753, "abc");
  uint64_t a = store.addPointers(66817, {s, 0x14});
  // References handed out by the store have 1 as their low byte.
  EXPECT_EQ(s & 0xff, 1u);
  EXPECT_NE(s, a);
  ASSERT_NE(store.find(a), nullptr);
  EXPECT_EQ(store.find(0x999901), nullptr);
  peer::PeerObject named;
  named.oop = 0x4242401;
  named.objClass = 0x11101;
  named.named = {{"x", 0x12}, {"y", s}};
  // An object inserted with its own OOP keeps it, and insert returns that OOP.
  EXPECT_EQ(store.insert(named), 0x4242401u);
  EXPECT_EQ(store.find(0x4242401)->namedValue("y"), s);
  // A name the object lacks gives kPeerOopIllegal.
  EXPECT_EQ(store.find(0x4242401)->namedValue("z"), peer::kPeerOopIllegal);

  peer::PeerObjInfo info = store.find(s)->info();
  EXPECT_EQ(info.objId, s);
  EXPECT_EQ(info.flagBits & 3, peer::kPeerImplBytes);
  // The size of the "abc" object is its 3 bytes.
  EXPECT_EQ(info.objSize, 3);
  peer::PeerObjReport rep = store.find(0x4242401)->report();
  EXPECT_EQ(rep.namedSize, 2);
  EXPECT_EQ(rep.value, peer::PeerOopsValue({0x12, s}));
  EXPECT_TRUE(store.erase(s));
  EXPECT_EQ(store.find(s), nullptr);
  // Of the three objects, two remain after the erase.
  EXPECT_EQ(store.size(), 2u);
}

}  // namespace
