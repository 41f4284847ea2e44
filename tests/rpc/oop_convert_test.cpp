// The conversions that need the session process: LargeIntegers, Floats,
// Characters, old-format specials and the pointer pair, against the peer's
// store; and the errors of the conversions that raise.
#include <gtest/gtest.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "oop_special.h"
#include "rpc_call_frame.h"
#include "peer_object_requests.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_session.h"

namespace oop_convert_test {

using rpc_test::TakeErrorNumber;

constexpr OopType kMissing = 0x7777701;

// A LargeInteger as the session process holds it: sign word, then the
// magnitude's words, little-endian.
OopType addLargeInteger(peer::PeerObjectStore &st, uint32_t sign, std::vector<uint32_t> words) {
  peer::PeerObject o;
  o.objClass = TWK_CLASS_LARGE_INTEGER;
  o.isBytes = true;
  words.insert(words.begin(), sign);
  for (uint32_t w : words) {
    for (int b = 0; b < 4; b++) o.bytes.push_back(uint8_t(w >> (8 * b)));
  }
  return st.insert(o);
}

class OopConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    peer::PeerServeObjectRequests(rig.session);
  }
  void TearDown() override {
    rig.finish();
    EXPECT_TRUE(rig.session.store().faults.empty());
  }
  rpc_test::PeerRig rig{false};
};

TEST_F(OopConvertTest, LargeIntegersBothWays) {
  peer::PeerObjectStore &st = rig.session.store();
  const OopType minus2p31 = addLargeInteger(st, 1, {0x80000000u, 0});
  const OopType plus2p31 = addLargeInteger(st, 0, {0x80000000u, 0});
  const OopType twoWords = addLargeInteger(st, 1, {0x80000000u});
  const OopType float8 = st.addBytes(TWK_CLASS_FLOAT, std::string(8, '\0'));
  rig.start();

  // Small values stay SmallIntegers; the rest go to the session process and
  // come back to the bit.
  const int64_t values[] = {0,
                            (int64_t{1} << 60) - 1,
                            -(int64_t{1} << 60),
                            int64_t{1} << 60,
                            -(int64_t{1} << 60) - 1,
                            INT64_MAX,
                            INT64_MIN,
                            int64_t{1} << 32,
                            -(int64_t{1} << 40)};
  size_t requests = 0;
  for (int64_t v : values) {
    const OopType oop = TwkI64ToOop(v);
    const bool small = TwkSupFitsSmallInteger(v);
    EXPECT_EQ(TwkSupIsSmallInteger(oop), small) << v;
    if (!small) requests++;
    EXPECT_EQ(TwkOopToI64(oop), v) << v;
    int32_t flag = 0;
    EXPECT_EQ(TwkOopToI64_(oop, &flag), v) << v;
    EXPECT_EQ(flag, 0);
  }
  EXPECT_EQ(TakeErrorNumber(), 0);
  // The most negative int64 travels as sign 1 and the words 0, 0x80000000.
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  bool foundMin = false;
  for (const peer::PeerCommand &c : got) {
    if (c.code != 90) continue;
    EXPECT_EQ(c.items[0].scalar, TWK_CLASS_LARGE_INTEGER);
    EXPECT_EQ(c.items[1].scalar, 12u);
    const std::vector<uint8_t> minBytes = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80};
    if (c.items[2].bytes == minBytes) foundMin = true;
  }
  EXPECT_TRUE(foundMin);

  // Random values through both.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200; i++) {
    const int64_t v = static_cast<int64_t>(rng());
    EXPECT_EQ(TwkOopToI64(TwkI64ToOop(v)), v);
  }

  // 32-bit limits.
  EXPECT_EQ(TwkOopToI32(minus2p31), INT32_MIN);
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_EQ(TwkOopToI32(plus2p31), 0);
  EXPECT_EQ(TakeErrorNumber(), 2163);
  EXPECT_EQ(TwkOopToI32(twoWords), INT32_MIN);
  EXPECT_EQ(TwkOopToI32(TwkI32ToOop(INT32_MAX)), INT32_MAX);
  EXPECT_EQ(TwkOopToI32(TwkSupSmallIntegerOf(int64_t{1} << 31)), 0);
  EXPECT_EQ(TakeErrorNumber(), 2163);
  int32_t flag = 0;
  EXPECT_EQ(TwkOopToI32_(TwkSupSmallIntegerOf(int64_t{1} << 31), &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(TakeErrorNumber(), 0);  // the flag variants raise nothing of their own
  // Not integers.
  EXPECT_EQ(TwkOopToI64(float8), 0);
  EXPECT_EQ(TakeErrorNumber(), 2163);
  EXPECT_EQ(TwkOopToI64(OOP_NIL), 0);
  EXPECT_EQ(TakeErrorNumber(), 2163);
  flag = 0;
  EXPECT_EQ(TwkOopToI64_(OOP_NIL, &flag), 0);
  EXPECT_EQ(flag, 1);
  // A fetch that fails reports its own error; the flag is set too.
  flag = 0;
  EXPECT_EQ(TwkOopToI64_(kMissing, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
  EXPECT_EQ(TwkOopToI64(kMissing), 0);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
}

TEST_F(OopConvertTest, FloatsBothWays) {
  peer::PeerObjectStore &st = rig.session.store();
  const float f = 1.25f;
  std::string fbytes(4, '\0');
  memcpy(fbytes.data(), &f, 4);
  const OopType smallFloat = st.addBytes(TWK_CLASS_SMALL_FLOAT, fbytes);
  const OopType shortFloat = st.addBytes(TWK_CLASS_FLOAT, std::string(4, '\1'));
  const OopType text = st.addBytes(TWK_CLASS_STRING, "12345678");
  rig.start();

  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -2.5,
                           1e300,
                           1e-300,
                           5e-324,
                           std::numeric_limits<double>::infinity(),
                           TwkFloatMinusInfinityVal(),
                           TwkFloatMinusQuietNanVal(),
                           TwkFloatPlusSignalingNanVal()};
  for (double d : values) {
    const OopType oop = TwkFltToOop(d);
    EXPECT_EQ(TwkSupIsSmallDouble(oop), Twk_doubleToSmallDouble(d) != OOP_ILLEGAL) << d;
    EXPECT_EQ(std::bit_cast<uint64_t>(TwkOopToFlt(oop)), std::bit_cast<uint64_t>(d)) << d;
    double out = 0;
    EXPECT_EQ(TwkOopToFlt_(oop, &out), 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(out), std::bit_cast<uint64_t>(d)) << d;
  }
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_EQ(TwkOopToFlt(smallFloat), 1.25);
  const uint64_t nan = std::bit_cast<uint64_t>(TwkFloatPlusQuietNanVal());
  EXPECT_EQ(std::bit_cast<uint64_t>(TwkOopToFlt(text)), nan);
  EXPECT_EQ(TakeErrorNumber(), 2120);
  EXPECT_EQ(std::bit_cast<uint64_t>(TwkOopToFlt(shortFloat)), nan);
  EXPECT_EQ(TakeErrorNumber(), 2120);
  double out = 1;
  EXPECT_EQ(TwkOopToFlt_(OOP_NIL, &out), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(out), nan);
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_EQ(std::bit_cast<uint64_t>(TwkOopToFlt(kMissing)), nan);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
  // Floats are made by request 82 with the double's 8 bytes.
  bool sawCreate = false;
  for (const peer::PeerCommand &c : rig.session.commands()) {
    if (c.code != 82) continue;
    sawCreate = true;
    EXPECT_EQ(c.items[0].scalar, TWK_CLASS_FLOAT);
    EXPECT_EQ(c.items[1].scalar, OOP_ILLEGAL);
    EXPECT_EQ(c.items[2].scalar, 8u);
  }
  EXPECT_TRUE(sawCreate);
}

TEST_F(OopConvertTest, CharactersNeedASessionAndTheirRange) {
  const OopType a = (uint64_t{'A'} << 8) | 0x1C;
  const OopType euro = (uint64_t{0x20AC} << 8) | 0x1C;
  const OopType top = (uint64_t{0x10FFFF} << 8) | 0x1C;
  // No session yet: 4100 whatever the reference.
  EXPECT_EQ(TwkOopToChr(a), 0);
  EXPECT_EQ(TakeErrorNumber(), 4100);
  rig.start();
  EXPECT_EQ(TwkOopToChr(a), 'A');
  EXPECT_EQ(TwkOopToChar16(euro), 0x20AC);
  EXPECT_EQ(TwkOopToChar32(top), 0x10FFFFu);
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_EQ(TwkOopToChr(euro), 0);
  EXPECT_EQ(TakeErrorNumber(), 2164);
  EXPECT_EQ(TwkOopToChar16(top), 0);
  EXPECT_EQ(TakeErrorNumber(), 2164);
  EXPECT_EQ(TwkOopToChar32((uint64_t{0x110000} << 8) | 0x1C), 0u);
  EXPECT_EQ(TakeErrorNumber(), 2164);
  EXPECT_EQ(TwkOopToChar32(TwkI32ToOop('A')), 0u);
  EXPECT_EQ(TakeErrorNumber(), 2164);
  // Bits above 38 are not part of the value.
  EXPECT_EQ(TwkOopToChr(a | (uint64_t{1} << 40)), 'A');
  EXPECT_EQ(TwkOopToBool(OOP_NIL), 0);
  EXPECT_EQ(TakeErrorNumber(), 2211);
  EXPECT_TRUE(rig.session.commands().empty());
}

OopType boolUnderJump(int *jumped) {
  static jmp_buf jb;
  if (setjmp(jb) != 0) {
    *jumped = 1;
    return 0;
  }
  TwkPushErrJump(jb);
  const int v = TwkOopToBool(0x214);
  TwkPopErrJump(jb);
  return OopType(v);
}

TEST_F(OopConvertTest, ClientErrorsTakeTheErrorJump) {
  rig.start();
  int jumped = 0;
  boolUnderJump(&jumped);
  EXPECT_EQ(jumped, 1);
  EXPECT_EQ(TakeErrorNumber(), 2211);
}

TEST_F(OopConvertTest, PointersComeBackAsGiven) {
  rig.start();
  alignas(8) static uint8_t area[16];
  const size_t before = rig.session.commands().size();
  // Aligned: a SmallInteger, no request either way.
  const OopType aligned = TwkPointerToByteArray(area);
  EXPECT_TRUE(TwkSupIsSmallInteger(aligned));
  EXPECT_EQ(TwkByteArrayToPointer(aligned), static_cast<void *>(area));
  EXPECT_EQ(TwkByteArrayToPointer(TwkPointerToByteArray(nullptr)), nullptr);
  EXPECT_EQ(rig.session.commands().size(), before);
  // Unaligned: a ByteArray of the pointer's 8 bytes, read back from byte 1.
  for (int off = 1; off < 8; off++) {
    const OopType ba = TwkPointerToByteArray(area + off);
    EXPECT_FALSE(TwkSupIsSpecial(ba));
    EXPECT_EQ(TwkByteArrayToPointer(ba), static_cast<void *>(area + off));
  }
  EXPECT_EQ(TakeErrorNumber(), 0);
  bool sawFetch = false;
  for (const peer::PeerCommand &c : rig.session.commands()) {
    if (c.code == 82) {
      EXPECT_EQ(c.items[0].scalar, TWK_CLASS_BYTE_ARRAY);
    }
    if (c.code != 16) continue;
    sawFetch = true;
    EXPECT_EQ(c.items[1].scalar, 1u);
    EXPECT_EQ(c.items[2].scalar, 8u);
  }
  EXPECT_TRUE(sawFetch);
  // A value beyond 32 bits, as an x86-64 client stores it: its pointer there,
  // none in the x86 build (never its low half).
  const uint8_t wide[8] = {0x10, 0, 0, 0, 0, 0, 0, 0x01};
  const OopType wideOops[] = {(OopType{1} << 35) | 2, TwkNewByteObj(TWK_CLASS_BYTE_ARRAY, wide, 8)};
  const uint64_t wideValues[] = {uint64_t{1} << 35, 0x0100000000000010u};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    const void *got = TwkByteArrayToPointer(wideOops[i]);
    if (sizeof(void *) == 8) {
      EXPECT_EQ(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(got)), wideValues[i]);
      EXPECT_EQ(TakeErrorNumber(), 0);
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(TakeErrorNumber(), 2239);
    }
  }
  // Other classes and sizes.
  const OopType text = TwkNewString("abc");
  EXPECT_EQ(TwkByteArrayToPointer(text), nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2094);
  EXPECT_EQ(TwkByteArrayToPointer(OOP_NIL), nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2094);
  const uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(TwkByteArrayToPointer(TwkNewByteObj(TWK_CLASS_BYTE_ARRAY, four, 4)), nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2239);
  EXPECT_EQ(TwkByteArrayToPointer(kMissing), nullptr);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
}

TEST_F(OopConvertTest, OldSpecialsTheClientRefusesAreAskedAbout) {
  rig.start();
  // Valid specials and non-specials answer at once.
  EXPECT_EQ(TwkOldOopToNewOop(0x4C), OOP_TRUE);
  EXPECT_EQ(TwkOldOopToNewOop(7), 0x301u);
  EXPECT_EQ(TwkOldOopToNewOop(0), OOP_ILLEGAL);
  EXPECT_TRUE(rig.session.commands().empty());
  // Row 4 (tag 0x24) has no class: request 84; the peer knows none of it.
  EXPECT_EQ(TwkOldOopToNewOop(0x24 | (5u << 6)), OOP_ILLEGAL);
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 84);
  EXPECT_EQ(got[0].items[0].scalar, (uint64_t{5} << 8) | 0x24);
}

std::vector<std::string> gTrace;

void collect(const char *line) {
  gTrace.emplace_back(line);
}

// The call trace names the conversions by their labels and each request by
// its catalogue name; the conversions without a label write nothing.
TEST_F(OopConvertTest, CallTraceLabels) {
  rig.start();
  gTrace.clear();
  TwkSupSetCallTraceCallback(collect);
  TwkOopToI32(TwkI32ToOop(5));
  TwkOopToI64(TwkI32ToOop(5));
  TwkI64ToOop(1);
  TwkOopToBool(OOP_TRUE);
  TwkOopToChar16((uint64_t{'a'} << 8) | 0x1C);
  TwkOopToFlt(Twk_doubleToSmallDouble(1.0));
  TwkFetchClass(0x24);
  TwkSupSetCallTraceCallback(nullptr);
  ASSERT_EQ(gTrace.size(), 6u);  // the failed request writes no end line
  EXPECT_EQ(gTrace[0], "TwkOopToI32");
  EXPECT_EQ(gTrace[1], "TwkOopToI64");
  EXPECT_EQ(gTrace[2], "TwkI64ToOop");
  EXPECT_EQ(gTrace[3], "TwkOopToBool");
  EXPECT_EQ(gTrace[4], "TwkOopToChr16");
  EXPECT_EQ(gTrace[5], "TwkFetchClass");  // the request's name; TwkOopToFlt has no label
  TakeErrorNumber();
}

// A request that fails before its reply leaves the store-paths fail count
// at 1.
TEST_F(OopConvertTest, StorePathsWithoutASessionLeavesOneFailure) {
  const OopType root = 0x1001;
  const int32_t path = 1;
  const int32_t size = 1;
  const OopType value = OOP_NIL;
  int32_t failCount = 0;
  EXPECT_EQ(TwkStorePaths(&root, 1, &path, &size, 1, &value, &failCount), 0);
  EXPECT_EQ(failCount, 1);
  EXPECT_EQ(TakeErrorNumber(), 4100);
}

}  // namespace oop_convert_test
