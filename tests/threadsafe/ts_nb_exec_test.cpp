// TwkTsExecute_ and TwkTsPerform against the stand-in session process: the
// request each form sends with its items, the result, a refused argument
// combination that sends nothing, and an error reply.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/ts_peer_rig.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_nb_exec_test {

using peer::ArgKind;
using ts_test::CleanRecord;
using ts_test::SessionErrorRecord;
using ts_test::TsPeerRig;

// Two argument objects handed to TwkTsPerform with a count of 2, so the request carries them as
// one array item.
const OopType kArgs[2] = {0x101, 0x201};

struct Form {
  const char *name;
  uint8_t code;
  std::vector<ArgKind> kinds;
  std::function<OopType(TwkSession *, TwkErrorSType *)> call;
  std::function<void(const peer::PeerCommand &)> check;
};

std::vector<Form> forms() {
  return {
      {"Execute_ with a text of given length",
       13,
       {ArgKind::oop, ArgKind::i64, ArgKind::byteArray, ArgKind::oop, ArgKind::oop, ArgKind::int32,
        ArgKind::uint32},
       [](TwkSession *s, TwkErrorSType *e) {
         // A length of 3 sends only "3+4" from the text; the checks below show that 74753 travels
         // first and the length second, ahead of the text, even though the call takes them the
         // other way round.
         return TwkTsExecute_(s, "3+4 extra", 3, 74753, 0x55, 0x66, 2, 7, e);
       },
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].scalar, 74753u);
         EXPECT_EQ(c.items[1].scalar, 3u);
         EXPECT_EQ(c.items[2].asText(), "3+4");
         EXPECT_EQ(c.items[3].scalar, 0x55u);
         EXPECT_EQ(c.items[4].scalar, 0x66u);
         EXPECT_EQ(c.items[5].scalar, 2u);
         EXPECT_EQ(c.items[6].scalar, 7u);
       }},
      {"Execute_ with a negative length sends the whole text",
       13,
       {ArgKind::oop, ArgKind::i64, ArgKind::byteArray, ArgKind::oop, ArgKind::oop, ArgKind::int32,
        ArgKind::uint32},
       [](TwkSession *s, TwkErrorSType *e) {
         // With a length of -1 the text is sent up to its end, which here is the same "3+4".
         return TwkTsExecute_(s, "3+4", -1, 74753, OOP_NIL, OOP_NIL, 0, 0, e);
       },
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].asText(), "3+4"); }},
      {"Execute_ of a String object",
       98,
       {ArgKind::oop, ArgKind::oop, ArgKind::oop, ArgKind::int32, ArgKind::uint32},
       [](TwkSession *s, TwkErrorSType *e) {
         // A null text with the object 0x9901 picks command 98, whose five items carry no length
         // and no byte array.
         return TwkTsExecute_(s, nullptr, 5, 0x9901, OOP_NIL, OOP_NIL, 0, 0, e);
       },
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[0].scalar, 0x9901u); }},
      {"Perform with a selector text",
       77,
       {ArgKind::oop, ArgKind::byteArray, ArgKind::oopArray, ArgKind::int32, ArgKind::uint32},
       [](TwkSession *s, TwkErrorSType *e) {
         // A selector text with OOP_ILLEGAL as the symbol picks command 77: the selector goes as a
         // byte array and the two arguments as an array of objects.
         return TwkTsPerform(s, 0x4401, OOP_ILLEGAL, "at:put:", kArgs, 2, 1, 3, e);
       },
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[1].asText(), "at:put:");
         EXPECT_EQ(c.items[3].scalar, 1u);
         EXPECT_EQ(c.items[4].scalar, 3u);
       }},
      {"Perform with a Symbol and no arguments",
       112,
       {ArgKind::oop, ArgKind::oop, ArgKind::emptyArray, ArgKind::int32, ArgKind::uint32},
       [](TwkSession *s, TwkErrorSType *e) {
         // No selector text, symbol 0x7701 and no arguments pick command 112, whose argument item
         // is an empty array.
         return TwkTsPerform(s, 0x4401, 0x7701, nullptr, nullptr, 0, 0, 0, e);
       },
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].scalar, 0x7701u); }},
  };
}

TEST(TsNbExecTest, EachFormSendsItsRequestAndAnswersTheResult) {
  for (const Form &f : forms()) {
    SCOPED_TRACE(f.name);
    // Each form gets a fresh rig, so the one recorded command is its own.
    TsPeerRig rig;
    // The handler answers only this code with this item count and replies 0x8801, which the call
    // must return.
    rig.session.on(f.code, static_cast<int>(f.kinds.size()),
                   [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x8801); });
    rig.start();
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(f.call(rig.ts, &err), 0x8801u);
    EXPECT_EQ(err.number, 0) << err.message;
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    const auto cmds = rig.session.commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].code, f.code);
    // Stops the form here on a count mismatch, so the loop and the check below never index past
    // the received items.
    ASSERT_EQ(cmds[0].items.size(), f.kinds.size());
    for (size_t i = 0; i < f.kinds.size(); i++) {
      EXPECT_EQ(cmds[0].items[i].kind, f.kinds[i]) << "item " << i;
    }
    f.check(cmds[0]);
  }
}

TEST(TsNbExecTest, RefusedArgumentsSendNothingAndErrorsAnswerOne) {
  {
    TsPeerRig rig;
    rig.start();
    TwkErrorSType err = CleanRecord();
    // Giving both a selector text and a symbol is refused with 2291 before anything is sent, as
    // the empty command list below confirms.
    EXPECT_EQ(TwkTsPerform(rig.ts, 0x4401, 0x7701, "size", nullptr, 0, 0, 0, &err), OOP_ILLEGAL);
    EXPECT_EQ(err.number, 2291);
    EXPECT_STREQ(err.message, "inconsistent selectorStr and aSymbol args");
    // The session stays usable.
    EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
    rig.finish();
    EXPECT_TRUE(rig.session.commands().empty());
  }
  {
    TsPeerRig rig;
    // An error packet as the reply makes TwkTsPerform answer OOP_ILLEGAL and copies the packet's
    // number and message into the caller's record.
    rig.session.on(77, 5, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.errorPacket(SessionErrorRecord(2010, "doesNotUnderstand"));
    });
    rig.start();
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(TwkTsPerform(rig.ts, 0x4401, OOP_ILLEGAL, "foo", nullptr, 0, 0, 0, &err),
              OOP_ILLEGAL);
    EXPECT_EQ(err.number, 2010);
    EXPECT_STREQ(err.message, "doesNotUnderstand");
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

}  // namespace ts_nb_exec_test
