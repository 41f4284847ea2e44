// NULL arrays inside the store-then-execute record of the thread-safe
// library, each with the count the record gives: a NULL source text
// (sourceSize 5) goes out as size 0 and an empty array, a NULL argument list
// (numArgs 3) as an empty array, as the library sends a NULL array that comes
// as an argument with a count.
#include <gtest/gtest.h>

#include <vector>

#include "support/ts_peer_rig.h"
#include "twk_ts.h"

namespace ts_store_trav_do_null_fields_test {

using K = peer::ArgKind;

constexpr OopType kReceiver = 0x30001;
constexpr OopType kContext = 0x12401;

struct Row {
  const char *what;
  int32_t kind;
  bool noText;
  // The request's item kinds after the record's kind: the NULL array is an
  // empty one.
  std::vector<K> kindItems;
  // Where the source size is among all the items (-1: none).
  int sizeAt;
};

TEST(TsStoreTravDoNullFieldsTest, ANullTextOrArgumentListGoesOutAsAnEmptyArray) {
  const Row rows[] = {
      {"no source text, sourceSize 5",
       TWK_STDO_EXECUTE_STR,
       true,
       {K::oop, K::i64, K::emptyArray, K::oop, K::oop, K::uint32},
       6},
      {"no perform arguments, numArgs 3",
       TWK_STDO_PERFORM,
       false,
       {K::oop, K::byteArray, K::emptyArray, K::uint32},
       -1},
      {"no execute arguments, numArgs 3",
       TWK_STDO_EXECUTE_WITH_ARGS,
       false,
       {K::oop, K::i64, K::byteArray, K::oop, K::oop, K::uint32, K::emptyArray},
       -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // The two object lists (the second first), the flags and the kind.
    std::vector<K> kinds = {K::emptyArray, K::oopArray, K::int32, K::int32, K::int32};
    kinds.insert(kinds.end(), row.kindItems.begin(), row.kindItems.end());
    kinds.insert(kinds.end(), {K::int32, K::uint32, K::oop, K::int32, K::int32, K::objReports});
    ts_test::TsPeerRig rig;
    rig.session.on(172, int(kinds.size()), [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.oop(OOP_NIL);
      r.out.travBuf({}, 0, false);
    });
    rig.start();
    std::vector<uint64_t> store((2048 + 8) / 8, 0);
    std::vector<uint64_t> into((2048 + 8) / 8, 0);
    reinterpret_cast<TwkTravBufType *>(store.data())->allocatedBytes = 2048;
    reinterpret_cast<TwkTravBufType *>(into.data())->allocatedBytes = 2048;
    const OopType arguments[3] = {0x51, 0x52, 0x53};
    const OopType objects[1] = {0x11};
    TwkStoreTravDoArgsSType sd = {};
    sd.kind = row.kind;
    sd.receiver = kReceiver;
    sd.classOrContext = kContext;
    sd.symbolList = OOP_NIL;
    sd.text = row.noText ? nullptr : row.kind == TWK_STDO_PERFORM ? "yourself" : "3 + 4";
    sd.sourceSize = 5;
    sd.args = row.noText ? arguments : nullptr;
    sd.numArgs = 3;
    sd.storeBuffer = reinterpret_cast<TwkTravBufType *>(store.data());
    TwkClampedTravArgsSType ct = {};
    ct.clampSpec = OOP_NIL;
    ct.travBuff = reinterpret_cast<TwkTravBufType *>(into.data());
    TwkErrorSType err = ts_test::CleanRecord();
    EXPECT_EQ(TwkTsStoreTravDoTravRefs(rig.ts, objects, 1, nullptr, 0, &sd, &ct, &err), 1)
        << err.message;
    rig.finish();
    const auto cmd = ts_test::ExpectOneCommand(rig.session, 172, kinds);
    ASSERT_TRUE(cmd.has_value());
    if (row.sizeAt >= 0) {
      EXPECT_EQ(cmd->items[size_t(row.sizeAt)].scalar, 0u);
    }
  }
}

}  // namespace ts_store_trav_do_null_fields_test
