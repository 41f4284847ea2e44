// Symbols, dictionaries, strings, messages, compilation and transactions
// against a stand-in that records each request: the requests each export
// sends, in order, with their items, the answers it makes of the replies,
// and its failure value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/rpc_peer_rig.h"
#include "support/small_int_oop.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_oop.h"
#include "twk_symbols.h"

namespace messages_test {

using rpc_test::SmallIntOop;
using rpc_test::TakeErrorNumber;

// Fixed OOPs the tests pass and the peer answers; only their identity matters, as each is compared
// as given.
constexpr OopType kDict = 0x50001;
constexpr OopType kKey = 0x60001;  // what request 90 makes
constexpr OopType kValue = 0x70001;
constexpr OopType kAssoc = 0x80001;
constexpr OopType kFailing = 0xBAD01;  // a receiver the stand-in refuses
// The number every refusal carries, and what TakeErrorNumber reports after a refused request.
constexpr int32_t kRefused = 2101;

// Answers with an error packet instead of a result; handlers return right after calling it, so
// nothing else is written into that reply.
void refuse(peer::PeerReply &r) {
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.number = kRefused;
  rec.message = "refused";
  r.out.errorPacket(rec);
}

class MessagesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Clears call state left by an earlier test before the handlers are registered and the rig
    // started.
    rpc_test::ResetCallState();
    auto &s = rig.session;
    // Key objects: "bad" cannot be made.
    s.on(90, 3, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      if (c.items[2].asText() == "bad") return refuse(r);
      r.out.oop(kKey);
    });
    // Request 97 answers the value and then the association, which fill TwkSymDictAt's two outputs
    // in that order; a kFailing receiver is refused.
    s.on(97, 2, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      if (c.items[0].scalar == kFailing) return refuse(r);
      r.out.oop(kValue);
      r.out.oop(kAssoc);
    });
    // Requests 96 and 54 answer a bare result; 54 is the release the tests expect after each key
    // made by request 90.
    for (uint8_t code : {96, 54}) {
      s.on(code, code == 96 ? 3 : 1,
           [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
    }
    // Request 77 answers kValue for the selector "at:" and otherwise echoes the receiver, which is
    // why the performs below expect kDict back.
    s.on(77, 5, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      if (c.items[0].scalar == kFailing) return refuse(r);
      r.out.oop(c.items[1].asText() == "at:" ? kValue : c.items[0].scalar);
    });
    // Request 112 answers whatever answer112 holds at the time, so a test can change the answer
    // between calls.
    s.on(112, 5, [this](const peer::PeerCommand &c, peer::PeerReply &r) {
      if (c.items[0].scalar == kFailing) return refuse(r);
      r.out.oop(answer112);
    });
    // 91 and 92 answer different small integers, so a test can tell which request resolved its
    // symbol; 189 answers the association.
    for (uint8_t code : {91, 92, 189}) {
      s.on(code, 2, [](const peer::PeerCommand &c, peer::PeerReply &r) {
        r.out.oop(c.code == 91 ? SmallIntOop(91) : c.code == 92 ? SmallIntOop(92) : kAssoc);
      });
    }
    s.on(179, 3, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x179001); });
    s.on(196, 5, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x196001); });
    // Request 183 echoes the receiver when it is kValue and otherwise answers its own object, plus
    // as many bytes of a 5-byte string as item 2 asks for; a maximum of 4 yields "caf\xC3".
    s.on(183, 5, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      r.out.oop(c.items[0].scalar == kValue ? kValue : 0x183001);
      r.out.byteArray(std::string_view("caf\xC3\xA9").substr(0, size_t(c.items[2].scalar)));
    });
    // Parses the text sent and answers it as a small integer, so the answer shows how many
    // characters the client sent.
    s.on(130, 1, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      r.out.oop(SmallIntOop(std::stoll(c.items[0].asText())));
    });
    // Answers the first items[3] characters of the digits, e.g. 4 gives "0123".
    s.on(188, 5, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      r.out.byteArray(std::string_view("0123456789").substr(0, size_t(c.items[3].scalar)));
    });
    // Answers small integers 1 to 4, cut to items[3] of them: a limit of 3 gives 1, 2, 3.
    s.on(197, 5, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      std::vector<uint64_t> oops = {SmallIntOop(1), SmallIntOop(2), SmallIntOop(3), SmallIntOop(4)};
      oops.resize(std::min<size_t>(oops.size(), size_t(c.items[3].asInt())));
      r.out.oopArray(oops);
    });
    // A kFailing receiver is refused; malformedCompile switches the reply to an item of the wrong
    // kind.
    s.on(173, 8, [this](const peer::PeerCommand &c, peer::PeerReply &r) {
      if (c.items[0].scalar == kFailing) return refuse(r);
      if (malformedCompile) {
        r.out.int32(7);  // an INT where the method's OOP belongs
      } else {
        r.out.oop(0x173001);
      }
    });
    // These transaction and method requests answer a bare result; 125 takes two items, the rest
    // one.
    for (uint8_t code : {1, 7, 125, 126, 129}) {
      s.on(code, code == 125 ? 2 : 1,
           [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
    }
    s.on(111, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
    s.on(8, 1, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.boolItem(1); });
    // Answers true when sent 0 and false otherwise, so TwkEnableSignaledErrors(0) answers 1.
    s.on(109, 1, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      r.out.boolItem(uint8_t(c.items[0].scalar == 0 ? 1 : 0));
    });
    // A fixed count, which TwkGetClearAllTempsCount hands back unchanged.
    s.on(133, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.int32(42); });
    // Echoes its first item, so TwkContinue answers the process it was given.
    s.on(127, -1,
         [](const peer::PeerCommand &c, peer::PeerReply &r) { r.out.oop(c.items[0].scalar); });
    // The rig starts only once every handler is registered.
    rig.start();
  }
  void TearDown() override { rig.finish(); }

  // The requests sent since the last call, and forgets them.
  std::vector<peer::PeerCommand> take() {
    // The peer keeps every request since the start; seen marks how many were already handed out,
    // so each call returns only the newer ones.
    std::vector<peer::PeerCommand> all = rig.session.commands();
    std::vector<peer::PeerCommand> out(all.begin() + long(seen), all.end());
    seen = all.size();
    return out;
  }
  static std::vector<uint8_t> codes(const std::vector<peer::PeerCommand> &cmds) {
    std::vector<uint8_t> v;
    for (const auto &c : cmds) v.push_back(c.code);
    return v;
  }

  // Built from the test parameter, the peer's byte order, before SetUp runs.
  rpc_test::PeerRig rig{GetParam()};
  size_t seen = 0;
  // What request 112 answers; the deferred-update test changes it between calls.
  OopType answer112 = OOP_NIL;
  // When set, request 173 answers an INT where the method's OOP belongs.
  bool malformedCompile = false;
};

using Codes = std::vector<uint8_t>;

// Each string-keyed call makes its key with request 90, uses it in one request and then releases
// it with 54.
TEST_P(MessagesTest, DictionaryKeysAreMadeUsedAndReleased) {
  OopType value = 0;
  OopType assoc = 0;
  TwkSymDictAt(kDict, "k", &value, &assoc);
  EXPECT_EQ(value, kValue);
  EXPECT_EQ(assoc, kAssoc);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{90, 97, 54}));
  // Request 90 carries the class, the count 1 and the key's text.
  EXPECT_EQ(cmds[0].items[0].scalar, TWK_CLASS_SYMBOL);
  EXPECT_EQ(cmds[0].items[1].scalar, 1u);
  EXPECT_EQ(cmds[0].items[2].asText(), "k");
  EXPECT_EQ(cmds[1].items[0].scalar, kDict);
  EXPECT_EQ(cmds[1].items[1].scalar, kKey);
  // The release names the key made by request 90, as a one-element list.
  EXPECT_EQ(cmds[2].items[0].words, std::vector<uint64_t>{kKey});

  // Without an association pointer only the value is stored.
  value = 0;
  // Without the association pointer the same three requests go out.
  TwkSymDictAt(kDict, "k", &value, nullptr);
  EXPECT_EQ(value, kValue);
  EXPECT_EQ(codes(take()), (Codes{90, 97, 54}));

  // A store uses request 96 with the made key and the value.
  TwkSymDictAtPut(kDict, "k", SmallIntOop(5));
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{90, 96, 54}));
  EXPECT_EQ(cmds[1].items[1].scalar, kKey);
  EXPECT_EQ(cmds[1].items[2].scalar, SmallIntOop(5));

  TwkStrKeyValueDictAt(kDict, "name", &value);
  EXPECT_EQ(value, kValue);
  cmds = take();
  // A string-keyed dictionary is read through a perform of "at:" with the key as its single
  // argument, flags 1 and 0 as the last item.
  ASSERT_EQ(codes(cmds), (Codes{90, 77, 54}));
  EXPECT_EQ(cmds[0].items[0].scalar, TWK_CLASS_STRING);
  EXPECT_EQ(cmds[1].items[1].asText(), "at:");
  EXPECT_EQ(cmds[1].items[2].words, std::vector<uint64_t>{kKey});
  EXPECT_EQ(cmds[1].items[3].asInt(), 1);
  EXPECT_EQ(cmds[1].items[4].scalar, 0u);

  TwkStrKeyValueDictAtPut(kDict, "name", SmallIntOop(6));
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{90, 112, 54}));
  // The literal the store sends as item 1 of request 112, compared as given.
  EXPECT_EQ(cmds[1].items[1].scalar, 227585u);
  EXPECT_EQ(cmds[1].items[2].words, (std::vector<uint64_t>{kKey, SmallIntOop(6)}));

  // With a key object of the caller's: the one request alone.
  TwkSymDictAtObj(kDict, kKey, &value, &assoc);
  // With a key object the caller owns, no key is made or released: each call sends its one request
  // only.
  TwkSymDictAtObjPut(kDict, kKey, SmallIntOop(1));
  EXPECT_EQ(TwkStrKeyValueDictAtObj(kDict, kKey, &value), kValue);
  TwkStrKeyValueDictAtObjPut(kDict, kKey, SmallIntOop(1));
  EXPECT_EQ(codes(take()), (Codes{97, 96, 77, 112}));
  EXPECT_EQ(TakeErrorNumber(), 0);
}

// A key that cannot be made is never used, nor released.
TEST_P(MessagesTest, AFailedKeyIsNeverUsed) {
  OopType value = 0;
  OopType assoc = 0;
  TwkSymDictAt(kDict, "bad", &value, &assoc);
  // A failed key writes OOP_ILLEGAL into both outputs.
  EXPECT_EQ(value, OOP_ILLEGAL);
  EXPECT_EQ(assoc, OOP_ILLEGAL);
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  TwkSymDictAtPut(kDict, "bad", SmallIntOop(5));
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  value = 0;
  TwkStrKeyValueDictAt(kDict, "bad", &value);
  EXPECT_EQ(value, OOP_ILLEGAL);
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  TwkStrKeyValueDictAtPut(kDict, "bad", SmallIntOop(5));
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  // Four key requests and nothing more: neither a lookup nor a release follows a refused key.
  EXPECT_EQ(codes(take()), (Codes{90, 90, 90, 90}));

  // A lookup that fails still releases its key, and its error stays.
  TwkSymDictAt(kFailing, "k", &value, &assoc);
  EXPECT_EQ(value, OOP_ILLEGAL);
  EXPECT_EQ(assoc, OOP_ILLEGAL);
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  // Here the key was made, so it is released even though the lookup was refused.
  EXPECT_EQ(codes(take()), (Codes{90, 97, 54}));
}

TEST_P(MessagesTest, SymbolsAndStrings) {
  // Each resolve sends its own request; the answers tell them apart.
  EXPECT_EQ(TwkResolveSymbol("Object", kDict), SmallIntOop(91));
  EXPECT_EQ(TwkResolveSymbolObj(kKey, kDict), SmallIntOop(92));
  EXPECT_EQ(TwkResolveSymbolToAssoc(kKey, kDict), kAssoc);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{91, 92, 189}));
  EXPECT_EQ(cmds[0].items[0].scalar, kDict);
  EXPECT_EQ(cmds[0].items[1].asText(), "Object");
  EXPECT_EQ(cmds[2].items[0].scalar, kKey);
  EXPECT_EQ(cmds[2].items[1].scalar, kDict);

  // The string requests carry a flag, the byte count and the text: 5 bytes here, and only the
  // first 3 ("abc") when the length given is 3.
  EXPECT_EQ(TwkNewUtf8String("caf\xC3\xA9", 1), 0x179001u);
  EXPECT_EQ(TwkNewUtf8String_("abcdef", 3, 0), 0x179001u);
  const uint16_t units[3] = {0x41, 0x100, 0};
  // Three units including the zero, sent as little-endian byte pairs whichever byte order the peer
  // uses.
  EXPECT_EQ(TwkNewStringFromUtf16(units, 3, 5), 0x196001u);
  // Only the first 5 characters are sent, so the peer answers 12345.
  EXPECT_EQ(TwkStringToInteger("12345xyz", 5), SmallIntOop(12345));
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{179, 179, 196, 130}));
  EXPECT_EQ(cmds[0].items[0].asInt(), 1);
  EXPECT_EQ(cmds[0].items[1].scalar, 5u);
  EXPECT_EQ(cmds[0].items[2].asText(), "caf\xC3\xA9");
  EXPECT_EQ(cmds[1].items[2].asText(), "abc");
  EXPECT_EQ(cmds[2].items[0].scalar, 3u);
  EXPECT_EQ(cmds[2].items[1].asInt(), 0xD7FF);
  EXPECT_EQ(cmds[2].items[2].asInt(), 0);
  EXPECT_EQ(cmds[2].items[3].asInt(), 5);
  EXPECT_EQ(cmds[2].items[4].bytes, (std::vector<uint8_t>{0x41, 0, 0, 1, 0, 0}));
  EXPECT_EQ(cmds[3].items[0].asText(), "12345");

  // UTF-8 fetched: the session's own UTF-8 object is handed back; the
  // string itself is not.
  uint8_t buf[8] = {};
  OopType utf8 = OOP_NIL;
  // Start 1 goes out as 0, the maximum 4 as item 2 and INT64_MAX as item 4; 4 bytes come back.
  EXPECT_EQ(TwkFetchUtf8Bytes_(kDict, 1, buf, 4, &utf8, 0), 4);
  EXPECT_EQ(utf8, 0x183001u);
  EXPECT_EQ(memcmp(buf, "caf\xC3", 4), 0);
  utf8 = OOP_NIL;
  // The peer echoes kValue, the receiver, so utf8 stays nil; start 3 goes out as 2, and all 5
  // bytes fit the 8-byte buffer.
  EXPECT_EQ(TwkFetchUtf8Bytes__(kValue, 3, buf, 8, &utf8, 2, 77), 5);
  EXPECT_EQ(utf8, OOP_NIL);
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{183, 183}));
  EXPECT_EQ(cmds[0].items[1].scalar, 0u);  // start index - 1
  EXPECT_EQ(cmds[0].items[2].scalar, 4u);
  EXPECT_EQ(cmds[0].items[4].scalar, uint64_t(INT64_MAX));
  EXPECT_EQ(cmds[1].items[1].scalar, 2u);
  EXPECT_EQ(cmds[1].items[3].asInt(), 2);
  EXPECT_EQ(cmds[1].items[4].scalar, 77u);
}

TEST_P(MessagesTest, PerformsAndTheirFailureValues) {
  const OopType args[2] = {SmallIntOop(1), SmallIntOop(2)};
  // The peer echoes the receiver; the plain perform sends flags 1 and 0 as its last item, the
  // NoDebug form its own 0x40 and 3.
  EXPECT_EQ(TwkPerform(kDict, "with:with:", args, 2), kDict);
  EXPECT_EQ(TwkPerformNoDebug_(kDict, "size", nullptr, 0, 0x40, 3), kDict);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{77, 77}));
  EXPECT_EQ(cmds[0].items[1].asText(), "with:with:");
  EXPECT_EQ(cmds[0].items[2].words, (std::vector<uint64_t>{SmallIntOop(1), SmallIntOop(2)}));
  EXPECT_EQ(cmds[0].items[3].asInt(), 1);
  EXPECT_EQ(cmds[0].items[4].scalar, 0u);
  EXPECT_EQ(cmds[1].items[3].asInt(), 0x40);
  EXPECT_EQ(cmds[1].items[4].scalar, 3u);

  struct Case {
    const char *name;
    OopType (*call)();
    OopType failure;
  };
  // The same refusal yields nil from some performs and OOP_ILLEGAL from others; each row names the
  // value its call must answer.
  const std::vector<Case> cases = {
      {"TwkPerform", [] { return TwkPerform(kFailing, "x", nullptr, 0); }, OOP_NIL},
      {"TwkPerform_", [] { return TwkPerform_(kFailing, "x", nullptr, 0, 1); }, OOP_NIL},
      {"TwkPerform__", [] { return TwkPerform__(kFailing, "x", nullptr, 0); }, OOP_ILLEGAL},
      {"TwkPerformEnv", [] { return TwkPerformEnv(kFailing, "x", nullptr, 0, 1); }, OOP_ILLEGAL},
      {"TwkPerformNoDebug", [] { return TwkPerformNoDebug(kFailing, "x", nullptr, 0, 0); },
       OOP_NIL},
      {"TwkPerformSymDbg", [] { return TwkPerformSymDbg(kFailing, kKey, nullptr, 0, 0); }, OOP_NIL},
      {"TwkPerformSymDbg_", [] { return TwkPerformSymDbg_(kFailing, kKey, nullptr, 0, 0, 2); },
       OOP_NIL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.failure);
    EXPECT_EQ(TakeErrorNumber(), kRefused);
  }
  // Discards the refused requests so the next take() holds only the fetches.
  take();

  uint8_t bytes[16] = {};
  // A maximum of 4 goes out as items[3], so the peer answers "0123".
  EXPECT_EQ(TwkPerformFetchBytes(kDict, "printString", nullptr, 0, bytes, 4), 4);
  EXPECT_EQ(memcmp(bytes, "0123", 4), 0);
  OopType oops[8] = {};
  // A limit of 3 gives three small integers, the last being 3.
  EXPECT_EQ(TwkPerformFetchOops(kDict, "asArray", nullptr, 0, oops, 3), 3);
  EXPECT_EQ(oops[2], SmallIntOop(3));
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{188, 197}));
  EXPECT_EQ(cmds[0].items[3].scalar, 4u);
  EXPECT_EQ(cmds[0].items[4].asInt(), 1);
  EXPECT_EQ(cmds[1].items[3].asInt(), 3);
}

TEST_P(MessagesTest, StepsAndDeferredUpdates) {
  // A step is a perform of the step selector with flags 33 and the level as its one argument;
  // TwkStep_ puts its third argument into the high 32 bits: (1 << 32) + 2.
  EXPECT_EQ(TwkStep(kDict, 2), kDict);
  EXPECT_EQ(TwkStep_(kDict, 2, 1), kDict);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{77, 77}));
  EXPECT_EQ(cmds[0].items[1].asText(), "_vantorStepOverInFrame:");
  EXPECT_EQ(cmds[0].items[2].words, std::vector<uint64_t>{SmallIntOop(2)});
  EXPECT_EQ(cmds[0].items[3].asInt(), 33);
  EXPECT_EQ(cmds[1].items[2].words, std::vector<uint64_t>{SmallIntOop((int64_t{1} << 32) + 2)});

  // A nil answer gives 0, a small integer 12 gives 12.
  answer112 = OOP_NIL;
  EXPECT_EQ(TwkProcessDeferredUpdates_(), 0);
  answer112 = SmallIntOop(12);
  EXPECT_EQ(TwkProcessDeferredUpdates_(), 12);
  cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{112, 112}));
  // The literals each deferred-update request carries, compared as given, with an empty array as
  // its third item.
  EXPECT_EQ(cmds[0].items[0].scalar, 76033u);
  EXPECT_EQ(cmds[0].items[1].scalar, 238081u);
  EXPECT_EQ(cmds[0].items[2].kind, peer::ArgKind::emptyArray);
}

TEST_P(MessagesTest, CompileItemsAndMalformedReplies) {
  // The plain compile sends its last argument twice as items 7 and 8; the _ form sends its own
  // eighth.
  EXPECT_EQ(TwkCompileMethod(0x11, 0x21, 0x31, 0x41, 0x51, 3, 7), 0x173001u);
  EXPECT_EQ(TwkCompileMethod_(0x11, 0x21, 0x31, 0x41, 0x51, 3, 7, 9), 0x173001u);
  EXPECT_EQ(TwkClassMethodForClass(0x11, 0x21, 0x31, 0x41), 0x173001u);
  EXPECT_EQ(TwkInstMethodForClass(0x11, 0x21, 0x31, 0x41), 0x173001u);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{173, 173, 173, 173}));
  auto itemsOf = [](const peer::PeerCommand &c) {
    std::vector<uint64_t> v;
    for (const auto &it : c.items) v.push_back(it.scalar);
    return v;
  };
  EXPECT_EQ(itemsOf(cmds[0]), (std::vector<uint64_t>{0x11, 0x21, 0x31, 0x41, 0x51, 3, 7, 7}));
  EXPECT_EQ(itemsOf(cmds[1]), (std::vector<uint64_t>{0x11, 0x21, 0x31, 0x41, 0x51, 3, 7, 9}));
  // The class-method form sends nil, 1, 0, 0 after its four arguments; the instance form nil, 0,
  // 0, 0.
  EXPECT_EQ(itemsOf(cmds[2]), (std::vector<uint64_t>{0x11, 0x21, 0x31, 0x41, OOP_NIL, 1, 0, 0}));
  EXPECT_EQ(itemsOf(cmds[3]), (std::vector<uint64_t>{0x11, 0x21, 0x31, 0x41, OOP_NIL, 0, 0, 0}));
  // Items 5 and 6 are sent as signed and unsigned 32-bit integers.
  EXPECT_EQ(cmds[0].items[5].kind, peer::ArgKind::int32);
  EXPECT_EQ(cmds[0].items[6].kind, peer::ArgKind::uint32);

  // A refusal and a reply of the wrong kind: nil, and the error.
  EXPECT_EQ(TwkCompileMethod(kFailing, 0x21, 0x31, 0x41, 0x51, 0, 0), OOP_NIL);
  EXPECT_EQ(TakeErrorNumber(), kRefused);
  // An INT where the OOP belongs gives nil and error 2233.
  malformedCompile = true;
  EXPECT_EQ(TwkInstMethodForClass(0x11, 0x21, 0x31, 0x41), OOP_NIL);
  EXPECT_EQ(TakeErrorNumber(), 2233);
}

TEST_P(MessagesTest, TransactionsAndProcesses) {
  // Each call sends one request, in the order checked below; only the two remove-all calls share a
  // code with each other, and the two continues share 127.
  TwkAbort();
  TwkBegin();
  EXPECT_EQ(TwkCommit(), 1);
  EXPECT_EQ(TwkContinue(0x91), 0x91u);
  TwkErrorSType toSignal = {};
  toSignal.category = 231169;
  toSignal.number = 6001;
  toSignal.context = 0x92;
  toSignal.argCount = 0;
  EXPECT_EQ(TwkContinueWith(0x93, SmallIntOop(4), 5, &toSignal), 0x93u);
  TwkClearStack(0x94);
  TwkDisassemble(0x95);
  TwkClassRemoveAllMethods(0x96);
  TwkClassRemoveAllMethods_(0x96, 4);
  TwkProtectMethods(1);
  EXPECT_EQ(TwkEnableSignaledErrors(0), 1);
  EXPECT_EQ(TwkGetClearAllTempsCount(), 42);
  EXPECT_EQ(TakeErrorNumber(), 0);
  auto cmds = take();
  ASSERT_EQ(codes(cmds), (Codes{1, 111, 8, 127, 127, 7, 129, 125, 125, 126, 109, 133}));
  EXPECT_EQ(cmds[0].items[0].asInt(), 0);
  EXPECT_EQ(cmds[1].items.size(), 0u);
  EXPECT_EQ(cmds[2].items[0].asInt(), 0);
  // A plain continue: no replacement, flags 1, no error (OOP 1).
  ASSERT_EQ(cmds[3].items.size(), 4u);
  // The second and fourth items are OOP_ILLEGAL when no replacement or error is given.
  EXPECT_EQ(cmds[3].items[1].scalar, OOP_ILLEGAL);
  EXPECT_EQ(cmds[3].items[2].asInt(), 1);
  EXPECT_EQ(cmds[3].items[3].scalar, OOP_ILLEGAL);
  // With an error: its record follows, from its category on.
  ASSERT_GT(cmds[4].items.size(), 4u);
  // The replacement value and flags 5, then the error record from its category.
  EXPECT_EQ(cmds[4].items[1].scalar, SmallIntOop(4));
  EXPECT_EQ(cmds[4].items[2].asInt(), 5);
  EXPECT_EQ(cmds[4].items[3].scalar, 231169u);
  // The plain remove-all sends 0 as its second item; the _ form sends its argument 4.
  EXPECT_EQ(cmds[7].items[1].scalar, 0u);
  EXPECT_EQ(cmds[8].items[1].scalar, 4u);
  EXPECT_EQ(cmds[9].items[0].kind, peer::ArgKind::boolean);
  EXPECT_EQ(cmds[10].items[0].scalar, 0u);

  // Failure values when the session is gone.
  rig.finish();
  // With the session finished, each call answers its failure value; TwkCommit also leaves an
  // error.
  EXPECT_EQ(TwkCommit(), 0);
  EXPECT_NE(TakeErrorNumber(), 0);
  EXPECT_EQ(TwkContinue(0x91), OOP_NIL);
  EXPECT_EQ(TwkGetClearAllTempsCount(), 0);
  EXPECT_EQ(TwkEnableSignaledErrors(1), 0);
}

// Runs every test against a little-endian and a big-endian peer.
INSTANTIATE_TEST_SUITE_P(ByteOrders, MessagesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

}  // namespace messages_test
