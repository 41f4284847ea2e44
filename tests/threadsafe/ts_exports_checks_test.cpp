// The thread-safe exports' own checks and the answers they make without the
// session process: argument errors and their order against the session
// checks, conversions, specials, 64-bit decoding, and replies that must not
// be trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/ts_peer_rig.h"
#include "ts_exports.h"
#include "utf16_scan.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_exports_checks_test {

using ts_test::CleanRecord;
using ts_test::SessionErrorRecord;
using ts_test::TsPeerRig;

using Export = std::function<int64_t(TwkSession *, TwkErrorSType *)>;

// One row of the argument-check table. Each export is wrapped in a lambda of one signature so that
// both tests below can run the same rows, once with a live session and once with a pointer that
// names no session.
struct ArgCheck {
  const char *name;
  Export call;
  // The value the export must answer when it refuses. It differs from export to export: the store,
  // save and release rows expect 0, while the Nsc rows and the fetch rows expect -1.
  int64_t failure;
  // Compared exactly against the record's number. The message below is compared as a whole string
  // with EXPECT_STREQ.
  int number;
  const char *message;
  // Reported before the session checks: also for a pointer that names no
  // session.
  bool first;
};

// An 8-byte header followed by 2048 bytes of backing. smallTrav claims only 2040 of them, which is
// a multiple of 8 but below 2048, so the traversal checks must refuse on the size bound alone.
// Because the memory is really there, a mistaken read could not crash the test.
alignas(8) uint8_t gSmallTravMem[8 + 2048];
// Shared scratch destinations for the rows. Only gBytes[0] is ever inspected, by FetchUtf8NullOut.
uint8_t gBytes[64];
OopType gOops[8];

// The buffer header overlays the start of the static block. allocatedBytes is rewritten on every
// call, so each row that takes this buffer starts from the same claim whatever an earlier row left
// behind.
TwkTravBufType *smallTrav() {
  auto *t = reinterpret_cast<TwkTravBufType *>(gSmallTravMem);
  t->allocatedBytes = 2040;
  return t;
}

// A legal buffer that claims more used bytes than it holds; the memory
// behind it exists, so that a send past the bound would be seen, not crash.
alignas(8) uint8_t gOverrunTravMem[8 + 4096];
// This buffer passes the allocatedBytes check. That lets the StoreTravDo row get past ctArgs and
// reach the store buffer's own check.
alignas(8) uint8_t gLegalTravMem[8 + 2048];

// usedBytes is 2088, which is 40 more than the 2048 allocated. The 4096 bytes of backing keep a
// read of all 2088 bytes inside the array.
TwkTravBufType *overrunTrav() {
  auto *t = reinterpret_cast<TwkTravBufType *>(gOverrunTravMem);
  t->allocatedBytes = 2048;
  t->usedBytes = 2048 + 40;
  return t;
}

// 2048 is the smallest size the checks accept, and it is a multiple of 8.
TwkTravBufType *legalTrav() {
  auto *t = reinterpret_cast<TwkTravBufType *>(gLegalTravMem);
  t->allocatedBytes = 2048;
  return t;
}

// The lambdas capture nothing, so anything they fill in and later inspect lives in these statics
// or in the globals above. The table is rebuilt on each call, and both tests walk the same rows in
// the same order.
std::vector<ArgCheck> argChecks() {
  static TwkClampedTravArgsSType ct;
  static TwkStoreTravDoArgsSType sd;
  static int64_t required;
  static char chars[8];
  return {
      {"FetchBytesNegative",
       [](TwkSession *s, TwkErrorSType *e) { return TwkTsFetchBytes(s, 0x101, 1, gBytes, -1, e); },
       -1, 2219, "numBytes < 0", false},
      {"FetchCharsSizeOne",
       [](TwkSession *s, TwkErrorSType *e) {
         // The byte is made non-zero first. Only then does the check below prove that the refusing
         // export still wrote a terminator.
         chars[0] = 'x';
         const int64_t r = TwkTsFetchChars(s, 0x101, 1, chars, 1, e);
         EXPECT_EQ(chars[0], '\0');
         return r;
       },
       -1, 2219, "maxSize < 1", true},
      {"FetchOopsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsFetchOops(s, 0x101, 1, gOops, -1, e);
       },
       -1, 2219, "numOops < 0", false},
      {"FetchObjInfoNullInfo",
       [](TwkSession *s, TwkErrorSType *e) {
         // Both info and buffer are null and bufSize is 0. The null info is what gets reported,
         // and it is reported even ahead of the session checks.
         return TwkTsFetchObjInfo(s, 0x101, 0, nullptr, nullptr, 0, e);
       },
       -1, 2291, "info must be non-NULL", true},
      {"FetchObjInfoNegativeBufSize",
       [](TwkSession *s, TwkErrorSType *e) {
         // info is left uninitialised. The export has to refuse on bufSize -5 before it would fill
         // the struct in.
         TwkObjInfoSType info;
         return TwkTsFetchObjInfo(s, 0x101, 0, &info, gBytes, -5, e);
       },
       -1, 2219, "bufSize < 0", false},
      {"FetchUnicodeNullOut",
       [](TwkSession *s, TwkErrorSType *e) {
         uint16_t u[4];
         return TwkTsFetchUnicode(s, 0x101, u, 4, nullptr, e);
       },
       -1, 2291, "requiredSize argument must be non-NULL", true},
      {"FetchUnicodeNegative",
       [](TwkSession *s, TwkErrorSType *e) {
         uint16_t u[4];
         // The 99 is preset so the check below shows the export clearing requiredSize to 0 when it
         // refuses destSize -1.
         required = 99;
         const int64_t r = TwkTsFetchUnicode(s, 0x101, u, -1, &required, e);
         EXPECT_EQ(required, 0);
         return r;
       },
       -1, 2219, "destSize < 0", false},
      {"FetchUtf8Zero",
       [](TwkSession *s, TwkErrorSType *e) {
         // Here a destSize of 0 is already refused ("<= 0"). For FetchUnicode the message shows
         // that only a negative destSize is refused.
         return TwkTsFetchUtf8(s, 0x101, gBytes, 0, &required, e);
       },
       -1, 2219, "destSize <= 0", false},
      {"FetchUtf8NullOut",
       [](TwkSession *s, TwkErrorSType *e) {
         // The same terminator probe as FetchCharsSizeOne, this time for a null requiredSize
         // pointer.
         gBytes[0] = 'x';
         const int64_t r = TwkTsFetchUtf8(s, 0x101, gBytes, 8, nullptr, e);
         EXPECT_EQ(gBytes[0], 0);
         return r;
       },
       -1, 2291, "requiredSize argument must be non-NULL", true},
      {"FetchUtf8BytesNegative",
       [](TwkSession *s, TwkErrorSType *e) {
         // requiredSize is null here too. The expected message still names numBytes, so the count
         // is checked first in this export.
         return TwkTsFetchUtf8Bytes(s, 0x101, 1, gBytes, -1, nullptr, e, 0);
       },
       -1, 2219, "numBytes < 0", false},
      {"GetFreeOopsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsGetFreeOops(s, gOops, -1, e); },
       -1, 2219, "numOopsRequested < 0", false},
      {"StoreBytesNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsStoreBytes(s, 0x101, 1, gBytes, -1, 0x201, e);
       },
       0, 2219, "numBytes < 0", false},
      {"StoreOopsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsStoreOops(s, 0x101, 1, gOops, -1, e, 0);
       },
       0, 2219, "numOops < 0", false},
      {"StoreIdxOopsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsStoreIdxOops(s, 0x101, 1, gOops, -1, e);
       },
       0, 2219, "numOops < 0", false},
      {"AddOopsToNscNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsAddOopsToNsc(s, 0x101, gOops, -1, e);
       },
       -1, 2219, "numOops < 0", false},
      {"RemoveOopsFromNscNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsRemoveOopsFromNsc(s, 0x101, gOops, -2, e);
       },
       -1, 2219, "numOops < 0", false},
      {"SaveObjsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsSaveObjs(s, gOops, -1, e); }, 0,
       2219, "count < 0", false},
      {"ReleaseObjsNegative",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsReleaseObjs(s, gOops, -1, e); },
       0, 2219, "count < 0", false},
      {"FetchTraversalSmallBuffer",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // ct is reset so that fields set by another row, such as retrievalFlags, do not carry
         // over into this one.
         ct = {};
         ct.travBuff = smallTrav();
         return TwkTsFetchTraversal(s, gOops, 1, &ct, e);
       },
       -1, 2217, "ctArgs->travBuff->allocatedBytes < 2048 or not a multiple of 8", true},
      {"MoreTraversalSmallBuffer",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // This export receives the buffer itself, so its message says travBuff where the
         // FetchTraversal row says ctArgs->travBuff.
         return TwkTsMoreTraversal(s, smallTrav(), e);
       },
       -1, 2217, "travBuff->allocatedBytes < 2048 or not a multiple of 8", true},
      {"StoreTravDoNegativeSecondCountFirst",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         ct = {};
         ct.travBuff = smallTrav();
         // The flags are preset so that the rewrite can be seen even though the call fails.
         ct.retrievalFlags = 0x7;
         sd = {};
         // Preset to 0 so the check below shows the export marking the arguments completed on the
         // error path.
         sd.completed = 0;
         // Both counts are -1, yet the expected message names numGced. The second list's count is
         // therefore checked before numOops.
         const int64_t r = TwkTsStoreTravDoTravRefs(s, gOops, -1, gOops, -1, &sd, &ct, e);
         // 0x7 with bits 0 and 1 cleared is 0x4, and adding 0x10 gives 0x14. The flags are
         // rewritten before the count check refuses.
         EXPECT_EQ(ct.retrievalFlags, 0x14);
         EXPECT_EQ(sd.completed, 1);
         EXPECT_EQ(ct.resultOop, OOP_ILLEGAL);
         return r;
       },
       -1, 2219, "numGced < 0", true},
      {"StoreTravDoNegativeCount",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         ct = {};
         ct.travBuff = smallTrav();
         sd = {};
         // numGced is 0, which is legal, so the count that is now refused is numOops.
         return TwkTsStoreTravDoTravRefs(s, gOops, -1, gOops, 0, &sd, &ct, e);
       },
       -1, 2219, "numOops < 0", true},
      {"StoreTravDoSmallBuffer",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         ct = {};
         ct.travBuff = smallTrav();
         sd = {};
         // Both counts are 0, so the first check to fail is the 2040-byte buffer.
         return TwkTsStoreTravDoTravRefs(s, gOops, 0, gOops, 0, &sd, &ct, e);
       },
       -1, 2217, "travBuff->allocatedBytes < 2048 or not a multiple of 8", true},
      {"StoreTravUsedBeyondTheBuffer",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // StoreTrav's row is not marked first. With a pointer that names no session, it yields to
         // 4100.
         return TwkTsStoreTrav(s, overrunTrav(), 0, e);
       },
       0, 2217, "travBuff->usedBytes > travBuff->allocatedBytes", false},
      {"StoreTravDoStoreBufferUsedBeyondItself",
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         ct = {};
         ct.travBuff = legalTrav();
         sd = {};
         // Only the store buffer claims more used bytes than it has. The expected message is
         // therefore the same one StoreTrav gives.
         sd.storeBuffer = overrunTrav();
         return TwkTsStoreTravDoTravRefs(s, gOops, 0, gOops, 0, &sd, &ct, e);
       },
       -1, 2217, "travBuff->usedBytes > travBuff->allocatedBytes", true},
      {"ExecuteFetchBytesNegative",
       [](TwkSession *s, TwkErrorSType *e) {
         // The source text "1" is passed with a length of 1. Only the negative numBytes is wrong
         // here.
         return TwkTsExecuteFetchBytes(s, "1", 1, 74753, OOP_NIL, OOP_NIL, gBytes, -1, e);
       },
       -1, 2219, "numBytes < 0", false},
  };
}

// With a live session every check posts its error, answers the failure
// value and sends nothing.
TEST(TsExportsChecksTest, ArgumentErrorsSendNothing) {
  // No handlers are registered. Any request a row did send would show up in the command list
  // checked at the end.
  TsPeerRig rig;
  rig.start();
  // One rig serves every row, so a row that sent anything would leave a command behind. The final
  // check catches that whichever row it was.
  for (const ArgCheck &c : argChecks()) {
    SCOPED_TRACE(c.name);
    // A fresh empty record for each row is needed because an argument error is posted only into an
    // empty record. The test further down shows this.
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(c.call(rig.ts, &err), c.failure);
    EXPECT_EQ(err.number, c.number);
    // Every row expects the same category, whatever its number.
    EXPECT_EQ(err.category, 231169u);
    EXPECT_STREQ(err.message, c.message);
  }
  rig.finish();
  // An empty command list after finish shows that no row wrote a request. An empty failure string
  // shows the session side recorded no fault.
  EXPECT_TRUE(rig.session.commands().empty());
  EXPECT_EQ(rig.session.failure(), "");
}

// For a pointer that names no session the checks listed as first still
// report; the others give way to 4100.
TEST(TsExportsChecksTest, OnlyTheFirstChecksComeBeforeTheSessionChecks) {
  // 0x10 is a non-null value that names no session. This test itself never dereferences it.
  auto *bad = reinterpret_cast<TwkSession *>(uintptr_t{0x10});
  for (const ArgCheck &c : argChecks()) {
    SCOPED_TRACE(c.name);
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(c.call(bad, &err), c.failure);
    // Rows marked first still report their own number. Every other row must give way to the
    // session check's 4100.
    EXPECT_EQ(err.number, c.first ? c.number : 4100);
  }
}

// An argument error is posted only into an empty record.
TEST(TsExportsChecksTest, AnArgumentErrorKeepsAnEarlierError) {
  TwkErrorSType err = CleanRecord();
  // The record is preloaded with an error. If the session were null and the info null,
  // FetchObjInfo would otherwise post 2291 (see the FetchObjInfoNullInfo row), so the unchanged
  // record proves nothing was overwritten.
  err.number = 2101;
  strcpy(err.message, "earlier");
  EXPECT_EQ(TwkTsFetchObjInfo(nullptr, 0x101, 0, nullptr, nullptr, 0, &err), -1);
  EXPECT_EQ(err.number, 2101);
  EXPECT_STREQ(err.message, "earlier");
}

TEST(TsExportsChecksTest, ConversionsWithoutASession) {
  // The code point is shifted left 8 bits with 0x1C below it, so 0x41 becomes 0x411C. 0x10FFFF is
  // the last point accepted, and 0x110000 yields OOP_ILLEGAL.
  EXPECT_EQ(TwkTsCharToOop(0x41), 0x411Cu);
  EXPECT_EQ(TwkTsCharToOop(0x10FFFF), 0x10FFFF1Cu);
  EXPECT_EQ(TwkTsCharToOop(0x110000), OOP_ILLEGAL);
  EXPECT_EQ(TwkTsOopToChar(0x411C), 0x41);
  EXPECT_EQ(TwkTsOopToChar(0x10FFFF1C), 0x10FFFF);
  // OopToChar answers -1 both for a value above 0x10FFFF and for a low byte other than 0x1C.
  EXPECT_EQ(TwkTsOopToChar(0x1100001C), -1);
  EXPECT_EQ(TwkTsOopToChar(0x411D), -1);
  EXPECT_TRUE(TwkTsOopIsSpecial(OOP_NIL));
  EXPECT_TRUE(TwkTsOopIsSpecial(TwkTsI32ToOop(5)));
  EXPECT_FALSE(TwkTsOopIsSpecial(0x101));
  // A non-special reference has no class that can be known without a session.
  EXPECT_EQ(TwkTsFetchSpecialClass(0x101), OOP_ILLEGAL);
  EXPECT_EQ(TwkTsFetchSpecialClass(TwkTsI32ToOop(-3)), 74241u);
  // The expected values agree with value shifted left 3 bits, or-ed with 2. For -1 that is ...F8 |
  // 2, which is ...FA.
  EXPECT_EQ(TwkTsI32ToOop(-1), 0xFFFFFFFFFFFFFFFAu);
  EXPECT_EQ(TwkTsI32ToOop(7), TwkI32ToOop(7));
  // The two zeros differ only in bit 3, giving 6 and 14. Infinity has no encoding and yields
  // OOP_ILLEGAL.
  EXPECT_EQ(TwkTsDoubleToSmallDouble(0.0), 6u);
  EXPECT_EQ(TwkTsDoubleToSmallDouble(-0.0), 14u);
  EXPECT_EQ(TwkTsDoubleToSmallDouble(1.0), 0x7F00000000000006u);
  EXPECT_EQ(TwkTsDoubleToSmallDouble(INFINITY), OOP_ILLEGAL);

  TwkErrorSType err = CleanRecord();
  // (2^60 - 1) shifted left 3 bits and or-ed with 2 is 0x7FFFFFFFFFFFFFFA, and -2^60 gives
  // 0x8000000000000002. So without a session the accepted range is -2^60 to 2^60 - 1, and 2^60
  // fails with 2162.
  EXPECT_EQ(TwkTsI64ToOop(nullptr, (int64_t{1} << 60) - 1, &err), 0x7FFFFFFFFFFFFFFAu);
  EXPECT_EQ(TwkTsI64ToOop(nullptr, -(int64_t{1} << 60), &err), 0x8000000000000002u);
  EXPECT_EQ(err.number, 0);
  EXPECT_EQ(TwkTsI64ToOop(nullptr, int64_t{1} << 60, &err), OOP_ILLEGAL);
  EXPECT_EQ(err.number, 2162);
  EXPECT_STREQ(err.message, "session==NULL and argument is not representable as a SmallInteger");

  err = CleanRecord();
  EXPECT_EQ(TwkTsDoubleToOop(nullptr, 2.5, &err), TwkTsDoubleToSmallDouble(2.5));
  // With no session, a double that has no small encoding cannot be made into an object. The answer
  // is 0 and the error is 2120.
  EXPECT_EQ(TwkTsDoubleToOop(nullptr, 1e300, &err), 0u);  // 0, not 1
  EXPECT_EQ(err.number, 2120);
  EXPECT_STREQ(err.message, "session==NULL and argument not representable as a SmallDouble");

  double d = 0;
  err = CleanRecord();
  // The answer 1 means success and the value is written through the pointer. The record stays
  // empty, so the 2120 checked below comes from the 0x101 call alone.
  EXPECT_EQ(TwkTsOopToDouble(nullptr, TwkTsDoubleToSmallDouble(-2.5), &d, &err), 1);
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(TwkTsOopToDouble(nullptr, 0x101, &d, &err), 0);
  EXPECT_EQ(err.number, 2120);
  EXPECT_STREQ(err.message, "session==NULL and argument is not a SmallDouble");

  int64_t v = 0;
  err = CleanRecord();
  // The same pattern holds for integers: a special decodes to -9, and a non-special fails with
  // 2162.
  EXPECT_EQ(TwkTsOopToI64(nullptr, TwkTsI32ToOop(-9), &v, &err), 1);
  EXPECT_EQ(v, -9);
  EXPECT_EQ(TwkTsOopToI64(nullptr, 0x101, &v, &err), 0);
  EXPECT_EQ(err.number, 2162);
  EXPECT_STREQ(err.message, "session==NULL and argument is not a SmallInteger");

  char version[64];
  // The answer is 3 for both buffers. The 4-byte buffer is cut to three characters plus a
  // terminator.
  EXPECT_EQ(TwkTsVersion(version, sizeof version), 3);
  EXPECT_EQ(std::string(version).rfind("4.0.0.a8 build ", 0), 0u) << version;
  char tiny[4];
  EXPECT_EQ(TwkTsVersion(tiny, sizeof tiny), 3);
  EXPECT_STREQ(tiny, "4.0");
}

// Each case lays out 32-bit words in host order: a sign word, then the low word, then an optional
// high word. The magnitude is high * 2^32 + low, and any non-zero sign word negates it. For
// example, {1, 0, 0x80000000} is -2^63, which fits, but {0, 0, 0x80000000} is +2^63, which does
// not fit and saturates to INT64_MAX.
TEST(TsExportsChecksTest, LargeIntegerDecodingTable) {
  struct Case {
    const char *name;
    std::vector<uint32_t> words;  // sign, low, [high]
    bool fits;
    int64_t value;
  };
  const Case cases[] = {
      {"PositiveLowOnly", {0, 5}, true, 5},
      {"NegativeLowOnly", {1, 5}, true, -5},
      {"PositiveHigh", {0, 0, 1}, true, int64_t{1} << 32},
      {"Max", {0, 0xFFFFFFFF, 0x7FFFFFFF}, true, INT64_MAX},
      {"PositiveTwoToThe63Overflows", {0, 0, 0x80000000}, false, INT64_MAX},
      {"MinIsTwoToThe63Negative", {1, 0, 0x80000000}, true, INT64_MIN},
      {"NegativeBeyondMin", {1, 1, 0x80000000}, false, INT64_MIN},
      {"AnyNonZeroSignWordIsNegative", {7, 3}, true, -3},
      {"AllOnesPositive", {0, 0xFFFFFFFF, 0xFFFFFFFF}, false, INT64_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed and 16 bytes long, so every case fits. The length handed over is words * 4, which is
    // 8 or 12 here.
    uint8_t bytes[16] = {};
    memcpy(bytes, c.words.data(), c.words.size() * 4);
    // Preset to 42 so that the check on out shows it is written even when the value does not fit.
    int64_t out = 42;
    EXPECT_EQ(TsDecodeLargeInteger(bytes, static_cast<int64_t>(c.words.size() * 4), &out), c.fits);
    EXPECT_EQ(out, c.value);
  }
}

// The object id is fixed at 0x123401, the reference the tests below ask about. The impl argument
// is stored in flagBits.
peer::PeerObjInfo infoOf(uint64_t cls, int64_t size, uint16_t access, uint16_t impl) {
  peer::PeerObjInfo i;
  i.objId = 0x123401;
  i.objClass = cls;
  i.objSize = size;
  i.access = access;
  i.flagBits = impl;
  return i;
}

// One reply of request 121: the information and, when readable, the bytes.
void serveInfo(TsPeerRig &rig, peer::PeerObjInfo info, std::vector<uint8_t> bytes) {
  rig.session.on(121, 5, [info, bytes](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.objInfo(info);
    if ((info.access & 3) != 0) r.out.byteArray(std::span<const uint8_t>(bytes));
  });
}

// Copies the raw bytes of any object in host order, for example the 8 bytes of a double.
std::vector<uint8_t> bytesOf(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Values read from objects through the session process.
TEST(TsExportsChecksTest, OopToI64AndOopToDoubleReadTheObject) {
  struct Case {
    const char *name;
    peer::PeerObjInfo info;
    std::vector<uint8_t> bytes;
    bool i64;  // else double
    int ok;
    int number;
    double value;
  };
  // big has sign 0, low 0 and high 0x40000000, which decodes to 2^62. huge has sign 1 and high
  // word 0x80000001, a magnitude beyond 2^63, so it fails.
  const uint32_t big[3] = {0, 0, 0x40000000};
  const uint32_t huge[4] = {1, 0, 0x80000001, 0};
  const double dbl = 1e300;
  const float flt = 1.5f;
  const Case cases[] = {
      {"LargeInteger", infoOf(136193, 12, 1, 1), bytesOf(big, 12), true, 1, 0, 0x1p62},
      {"LargeIntegerBeyondInt64", infoOf(136193, 16, 1, 1), bytesOf(huge, 15), true, 0, 2163, 0},
      {"WrongClassForI64", infoOf(74753, 12, 1, 1), bytesOf(big, 12), true, 0, 2163, 0},
      {"NoReadAuthorization", infoOf(136193, 12, 0, 1), {}, true, 0, 2115, 0},
      {"Float", infoOf(135937, 8, 1, 1), bytesOf(&dbl, 8), false, 1, 0, 1e300},
      {"SmallFloat", infoOf(136705, 4, 1, 1), bytesOf(&flt, 4), false, 1, 0, 1.5},
      {"WrongClassForDouble", infoOf(74753, 8, 1, 1), bytesOf(&dbl, 8), false, 0, 2120, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig, so it has its own handler and its own failure record.
    TsPeerRig rig;
    serveInfo(rig, c.info, c.bytes);
    rig.start();
    TwkErrorSType err = CleanRecord();
    if (c.i64) {
      int64_t v = 0;
      EXPECT_EQ(TwkTsOopToI64(rig.ts, 0x123401, &v, &err), c.ok);
      // The value is compared only on success. Some failing cases also leave a defined value
      // behind, which is checked just below.
      if (c.ok) {
        EXPECT_EQ(v, static_cast<int64_t>(c.value));
      }
      // A failing case of the class that is decoded saturates negative to INT64_MIN, as
      // NegativeBeyondMin does in the decoding table. WrongClassForI64 uses another class and is
      // skipped here.
      if (c.number == 2163 && c.info.objClass == 136193) {
        EXPECT_EQ(v, INT64_MIN);
      }
    } else {
      double v = 0;
      EXPECT_EQ(TwkTsOopToDouble(rig.ts, 0x123401, &v, &err), c.ok);
      if (c.ok) {
        EXPECT_EQ(v, c.value);
      }
    }
    EXPECT_EQ(err.number, c.number) << err.message;
    // The message names the class number taken from the reply.
    if (c.number == 2120) {
      EXPECT_STREQ(err.message, "class 74753 invalid for OopToDouble");
    }
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// Specials are described without a request; a special of no class is
// refused.
TEST(TsExportsChecksTest, SpecialsAnswerWithoutARequest) {
  // No handlers are registered. The check at the end shows that none of these calls sent a
  // request.
  TsPeerRig rig;
  rig.start();
  TwkErrorSType err = CleanRecord();
  TwkObjInfoSType info;
  // nil is described as object 0 in size with flagBits 0x000B, and the call answers 0.
  EXPECT_EQ(TwkTsFetchObjInfo(rig.ts, OOP_NIL, 0, &info, nullptr, 0, &err), 0);
  EXPECT_EQ(info.objId, OOP_NIL);
  EXPECT_EQ(info.flagBits, 0x000B);
  EXPECT_EQ(info.objSize, 0);
  EXPECT_EQ(TwkTsFetchClass(rig.ts, TwkTsI32ToOop(3), &err), 74241u);
  EXPECT_TRUE(TwkTsObjExists(rig.ts, OOP_TRUE));
  EXPECT_EQ(TwkTsFetchSize(rig.ts, OOP_NIL, &err), 0);
  EXPECT_EQ(err.number, 0);

  struct VylCase {
    OopType oop;
    uint64_t bits;
  };
  // Bits 3 to 7 of the reference choose the flag word.
  const VylCase vyl[] = {
      {0x02, 0x800000}, {0x2A, 0x800000}, {0x32, 0xFFFFFFFF80800000u}, {0x12, 0}};
  // Taking the reference shifted right 3 bits: 0x02 gives 0, 0x2A gives 5, 0x32 gives 6 and 0x12
  // gives 2. So 0 and 5 give 0x800000, 6 gives the sign-extended word, and 2 gives 0.
  for (const VylCase &c : vyl) {
    TwkVylInfoSType v;
    EXPECT_EQ(TwkTsFetchVylInfo(rig.ts, c.oop, 0, &v, nullptr, 0, &err), 0);
    EXPECT_EQ(v.vylBits, c.bits) << c.oop;
  }

  // Low bits 100 without a class in the table.
  const OopType noClass = 0xFC;
  // This guards the premise: if FetchSpecialClass knew 0xFC, the rest of the test would take a
  // different path.
  ASSERT_EQ(TwkTsFetchSpecialClass(noClass), OOP_ILLEGAL);
  err = CleanRecord();
  // The answer is -2 with 2101, the same shape as a missing object in the next test.
  EXPECT_EQ(TwkTsFetchObjInfo(rig.ts, noClass, 0, &info, nullptr, 0, &err), -2);
  EXPECT_EQ(err.number, 2101);
  EXPECT_STREQ(err.message, "invalid special objId");
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

// An object the session process says does not exist answers -2 with 2101;
// the derived calls fail.
TEST(TsExportsChecksTest, AnObjectThatDoesNotExist) {
  TsPeerRig rig;
  rig.session.on(121, 5, [](const peer::PeerCommand &, peer::PeerReply &r) {
    // The reply carries class nil with access 4. Every request 121 gets this same reply, so each
    // derived call below sees the same missing object.
    r.out.objInfo(infoOf(OOP_NIL, 0, 4, 0));
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  TwkObjInfoSType info;
  EXPECT_EQ(TwkTsFetchObjInfo(rig.ts, 0x123401, 0, &info, nullptr, 0, &err), -2);
  EXPECT_EQ(err.number, 2101);
  EXPECT_STREQ(err.message, "object does not exist");
  EXPECT_FALSE(TwkTsObjExists(rig.ts, 0x123401));
  // The record is emptied so that the 2101 from above does not stand in the way of anything the
  // derived calls post.
  err = CleanRecord();
  EXPECT_EQ(TwkTsFetchClass(rig.ts, 0x123401, &err), OOP_ILLEGAL);
  // FetchSize answers -1 and FetchClass answers OOP_ILLEGAL.
  EXPECT_EQ(TwkTsFetchSize(rig.ts, 0x123401, &err), -1);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

// Sizes the session process announces are not trusted: a required size
// beyond int64 saturates, a negative one is an error, and the stream stays
// in step for the next call either way.
TEST(TsExportsChecksTest, RequiredSizesFromThePeerNeverOverflow) {
  TsPeerRig rig;
  int calls = 0;
  // Replies cycle through the announced sizes INT64_MAX, -5 and 2, and each reply also carries
  // "ab". The three calls below take them in that order.
  rig.session.on(182, 2, [&calls](const peer::PeerCommand &, peer::PeerReply &r) {
    const int64_t sizes[] = {INT64_MAX, -5, 2};
    r.out.i64(sizes[calls++ % 3]);
    r.out.byteArray(std::string_view("ab"));
  });
  rig.start();
  uint8_t dest[8];
  int64_t required = 0;
  TwkErrorSType err = CleanRecord();
  // Announced 2 becomes required 3 further down, since one is added for the terminator. Adding one
  // to INT64_MAX would overflow, so required stops at INT64_MAX while the 2 bytes are still
  // copied.
  EXPECT_EQ(TwkTsFetchUtf8(rig.ts, 0x101, dest, sizeof dest, &required, &err), 2);
  EXPECT_EQ(required, INT64_MAX);
  EXPECT_EQ(err.number, 0);

  // A negative announced size fails the call and clears required to 0. The bytes are still read,
  // so the third call finds its reply in step.
  EXPECT_EQ(TwkTsFetchUtf8(rig.ts, 0x101, dest, sizeof dest, &required, &err), -1);
  EXPECT_EQ(required, 0);
  EXPECT_NE(err.number, 0);
  // Comparing a chosen string makes a failure read "not terminated" whenever dest[0] is non-zero.
  EXPECT_STREQ(dest[0] == 0 ? "" : "not terminated", "");

  err = CleanRecord();
  EXPECT_EQ(TwkTsFetchUtf8(rig.ts, 0x101, dest, sizeof dest, &required, &err), 2);
  EXPECT_EQ(required, 3);
  EXPECT_STREQ(reinterpret_cast<char *>(dest), "ab");
  rig.finish();
}

// A byte array longer than asked for is cut at the caller's maximum; one
// whose announced size is negative fails the call.
TEST(TsExportsChecksTest, ByteRepliesAreCutAtTheCallersMaximum) {
  TsPeerRig rig;
  rig.session.on(16, 3, [](const peer::PeerCommand &, peer::PeerReply &r) {
    // The reply sends 8 bytes while the caller asks for only 3.
    r.out.byteArray(std::string_view("abcdefgh"));
  });
  rig.session.on(26, 3, [](const peer::PeerCommand &, peer::PeerReply &r) {
    const uint8_t body[8] = {};
    // The announced size 0xFFFFFFFFFFFFFFF0 is -16 when read as a signed 64-bit value.
    r.out.arrayChunk(peer::ArgKind::oopArray, std::span<const uint8_t>(body, 8),
                     0xFFFFFFFFFFFFFFF0u, false);
  });
  rig.start();
  uint8_t dest[8] = {};
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsFetchBytes(rig.ts, 0x101, 1, dest, 3, &err), 3);
  // dest was zeroed, so a zero fourth byte shows nothing was written past the 3 asked for.
  EXPECT_EQ(memcmp(dest, "abc\0", 4), 0);
  OopType oops[2];
  EXPECT_EQ(TwkTsFetchOops(rig.ts, 0x101, 1, oops, 2, &err), -1);
  EXPECT_NE(err.number, 0);
  rig.finish();
}

// A transaction that fails in any way answers false.
TEST(TsExportsChecksTest, TransactionsAnswerFalseAfterAFailure) {
  TsPeerRig rig;
  // Abort and Commit both send request 77, as the requests test shows, so both receive this error
  // packet.
  rig.session.on(77, 5, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.errorPacket(SessionErrorRecord(2407, "transaction conflict"));
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsAbort(rig.ts, &err), 0);
  EXPECT_EQ(err.number, 2407);
  err = CleanRecord();
  EXPECT_EQ(TwkTsCommit(rig.ts, &err), 0);
  EXPECT_EQ(err.number, 2407);
  rig.finish();
  // After finish, Begin with a pointer that names no session answers 0 with 4100 and sends
  // nothing.
  auto *bad = reinterpret_cast<TwkSession *>(uintptr_t{0x10});
  err = CleanRecord();
  EXPECT_EQ(TwkTsBegin(bad, &err), 0);
  EXPECT_EQ(err.number, 4100);
}

// The rows establish the following. Empty input gives 127. A zero is seen after units up to 0xFF
// but not after 0x100. Any unit from 0xE000 up raises the class to 0xFFFF. A surrogate, even after
// such a unit, raises it to 0x10000.
TEST(TsExportsChecksTest, Utf16ScanTable) {
  struct Case {
    const char *name;
    std::vector<uint16_t> units;
    int32_t largestClass;
    int32_t hasZero;
  };
  const Case cases[] = {
      {"Empty", {}, 127, 0},
      {"AsciiWithZero", {0x41, 0}, 127, 1},
      {"OneByte", {0xE9, 0x41}, 255, 0},
      {"OneByteThenZero", {0xE9, 0}, 255, 1},
      {"ZeroAfterWideIsNotLookedAt", {0x100, 0}, 0xD7FF, 0},
      {"ZeroBeforeWideCounts", {0, 0x100}, 0xD7FF, 1},
      {"BeyondTheSurrogates", {0x41, 0xE000}, 0xFFFF, 0},
      {"SurrogatePair", {0xD83D, 0xDE00}, 0x10000, 0},
      {"SurrogateAfterHighUnit", {0xE000, 0x41, 0xDC00}, 0x10000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkUtf16ScanResult r;
    // For the empty case, data() of an empty vector is passed together with a count of 0.
    TwkSupScanUtf16(&r, c.units.data(), static_cast<int64_t>(c.units.size()));
    EXPECT_EQ(r.largestClass, c.largestClass);
    EXPECT_EQ(r.hasZero, c.hasZero);
  }
}

}  // namespace ts_exports_checks_test
