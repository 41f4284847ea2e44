// The thread-safe request exports against the stand-in session process: the
// request code and item kinds each export sends, the answer it makes of the
// reply, and what a failed or refused reply answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "peer_object_requests.h"
#include "support/ts_peer_rig.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_exports_requests_test {

using ts_test::CleanRecord;
using ts_test::ExpectOneCommand;
using ts_test::TsPeerRig;
using K = peer::ArgKind;

using Reply = std::function<void(peer::PeerWriter &)>;
using Export = std::function<int64_t(TwkSession *, TwkErrorSType *)>;

// One row of the capture table. Each row holds the request code and the exact item kinds the
// export must send, a writer that builds the reply, the export call, and the value it must answer.
struct Capture {
  const char *name;
  uint8_t code;
  // The number of kinds also serves as the item count when the handler is registered.
  std::vector<K> kinds;
  Reply reply;
  Export call;
  int64_t expected;
  // Values of the items worth pinning (the kinds are checked for all).
  std::function<void(const peer::PeerCommand &)> check;
};

// Each builder captures its value by copy, so the returned reply stays valid after the builder
// returns.
Reply oopReply(uint64_t v) {
  return [v](peer::PeerWriter &w) { w.oop(v); };
}
Reply resultReply() {
  return [](peer::PeerWriter &w) { w.result(); };
}
Reply bytesReply(std::string text) {
  return [text](peer::PeerWriter &w) { w.byteArray(std::string_view(text)); };
}
Reply oopsReply(std::vector<uint64_t> oops) {
  return [oops](peer::PeerWriter &w) { w.oopArray(oops); };
}

const OopType kObj = 0x123401;
const OopType kCls = 0x4501;
const OopType kOops[3] = {0x101, 0x201, 0x301};

// The lambdas without captures write into these statics and check them after the call. The
// traversal rows capture trav by value; it always points into the static travMem.
std::vector<Capture> captures() {
  static uint8_t bytes[64];
  static OopType oops[8];
  static char chars[16];
  static uint16_t units[8];
  static int64_t required;
  static OopType utf8Form;
  static int32_t dirtyCount;
  static TwkObjInfoSType info;
  static TwkVylInfoSType vinfo;
  alignas(8) static uint8_t travMem[8 + 2048];
  auto *trav = reinterpret_cast<TwkTravBufType *>(travMem);
  static TwkClampedTravArgsSType ct;
  static const uint16_t kWide[] = {0x41, 0xE9, 0};
  static const uint16_t kSurrogate[] = {0x41, 0xD83D, 0xDE00, 0};
  const int64_t one = 1;
  (void)one;
  return {
      {"ExecuteFetchBytes",
       185,
       {K::oop, K::oop, K::oop, K::i64, K::i64, K::int32, K::byteArray},
       bytesReply("ab"),
       [](TwkSession *s, TwkErrorSType *e) {
         // Length -1 makes the export measure "3+4" itself, which is why item 3 carries 3.
         return TwkTsExecuteFetchBytes(s, "3+4", -1, 74753, OOP_NIL, OOP_NIL, bytes, 64, e);
       },
       2,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[3].scalar, 3u);
         EXPECT_EQ(c.items[6].asText(), "3+4");
       }},
      {"PerformFetchBytes",
       188,
       {K::oop, K::byteArray, K::oopArray, K::i64, K::int32},
       bytesReply("xyz"),
       [](TwkSession *s, TwkErrorSType *e) {
         // The three arguments go out as one oopArray item, and the 3-byte reply gives the answer
         // 3.
         return TwkTsPerformFetchBytes(s, kObj, "printString", kOops, 3, bytes, 64, e);
       },
       3,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].asText(), "printString"); }},
      {"PerformFetchOops",
       197,
       {K::oop, K::byteArray, K::emptyArray, K::int32, K::int32},
       oopsReply({0x11, 0x21}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // A null argument list with a count of 0 is sent as an emptyArray item rather than an
         // oopArray.
         return TwkTsPerformFetchOops(s, kObj, "keys", nullptr, 0, oops, 8, e);
       },
       2,
       nullptr},
      {"Abort",
       77,
       {K::oop, K::byteArray, K::emptyArray, K::int32, K::uint32},
       oopReply(OOP_NIL),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsAbort(s, e); },
       1,
       [](const peer::PeerCommand &c) {
         // Abort, Begin and Commit all send request 77 and differ only in the selector text in
         // item 1.
         EXPECT_EQ(c.items[0].scalar, 76033u);
         EXPECT_EQ(c.items[1].asText(), "abort");
       }},
      {"Begin",
       77,
       {K::oop, K::byteArray, K::emptyArray, K::int32, K::uint32},
       oopReply(OOP_NIL),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsBegin(s, e); },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].asText(), "beginTransaction"); }},
      {"CommitTrue",
       77,
       {K::oop, K::byteArray, K::emptyArray, K::int32, K::uint32},
       oopReply(OOP_TRUE),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsCommit(s, e); },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].asText(), "commit"); }},
      {"CommitRefusedIsFalse",
       77,
       {K::oop, K::byteArray, K::emptyArray, K::int32, K::uint32},
       oopReply(OOP_FALSE),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsCommit(s, e); },
       0,
       nullptr},
      {"ContinueWithNoError",
       127,
       {K::oop, K::oop, K::int32, K::oop},
       oopReply(0x777701),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // No error record is passed here, and the check pins the last oop item at 1.
         return static_cast<int64_t>(TwkTsContinueWith(s, kObj, OOP_NIL, nullptr, 3, e));
       },
       0x777701,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[3].scalar, 1u); }},
      {"ClearStack",
       7,
       {K::oop},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsClearStack(s, kObj, e); },
       1,
       nullptr},
      {"CompileMethod",
       173,
       {K::oop, K::oop, K::oop, K::oop, K::oop, K::int32, K::uint32, K::uint32},
       oopReply(0x8801),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // Both uint32 items carry the 2 passed as the last argument.
         return static_cast<int64_t>(
             TwkTsCompileMethod(s, 0x101, 0x201, 0x301, 0x401, OOP_NIL, 0, 2, e));
       },
       0x8801,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[6].scalar, 2u);
         EXPECT_EQ(c.items[7].scalar, 2u);
       }},
      {"ClassRemoveAllMethods",
       125,
       {K::oop, K::uint32},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsClassRemoveAllMethods(s, kCls, 1, e);
       },
       1,
       nullptr},
      {"ProtectMethods",
       126,
       {K::boolean},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsProtectMethods(s, 7, e); },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[0].scalar, 1u); }},
      {"VellTrace",
       171,
       {K::int32},
       [](peer::PeerWriter &w) { w.int32(5); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsVellTrace(s, 0, e); },
       5,
       nullptr},
      {"NewObj",
       42,
       {K::oopArray, K::i64Array},
       oopsReply({0x9901}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // The class goes out in an oopArray with a size of 0 in an i64Array. The first oop of the
         // reply array is the answer.
         return static_cast<int64_t>(TwkTsNewObj(s, kCls, e));
       },
       0x9901,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].words, std::vector<uint64_t>{kCls});
         EXPECT_EQ(c.items[1].words, std::vector<uint64_t>{0});
       }},
      {"NewByteArray",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x9a01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         static const uint8_t b[3] = {1, 2, 3};
         return static_cast<int64_t>(TwkTsNewByteArray(s, b, 3, e));
       },
       0x9a01,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[0].scalar, 103425u); }},
      {"NewString",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x9b01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // The length item is 5, measured from "hello".
         return static_cast<int64_t>(TwkTsNewString(s, "hello", e));
       },
       0x9b01,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].scalar, 74753u);
         EXPECT_EQ(c.items[1].scalar, 5u);
         EXPECT_EQ(c.items[2].asText(), "hello");
       }},
      {"NewString_",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x9b01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // With an explicit length of 3, only "hel" is sent.
         return static_cast<int64_t>(TwkTsNewString_(s, "hello", 3, e));
       },
       0x9b01,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].asText(), "hel"); }},
      {"NewSymbol",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x9c01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return static_cast<int64_t>(TwkTsNewSymbol(s, "at:", e));
       },
       0x9c01,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[0].scalar, 110849u); }},
      {"NewUtf8String",
       179,
       {K::int32, K::i64, K::byteArray},
       oopReply(0x9d01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return static_cast<int64_t>(TwkTsNewUtf8String(s, "\xc3\xa9t\xc3\xa9", 1, e));
       },
       0x9d01,
       [](const peer::PeerCommand &c) {
         // Item 0 is the 1 passed as the flag. Item 1 is the string's 5 bytes.
         EXPECT_EQ(c.items[0].scalar, 1u);
         EXPECT_EQ(c.items[1].scalar, 5u);
       }},
      {"NewUnicodeStringWidth2",
       180,
       {K::i64, K::int32, K::u16Array},
       oopReply(0x9e01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // The count stops at the terminator, so 2 units go out without it and the width item is
         // 2.
         return static_cast<int64_t>(TwkTsNewUnicodeString(s, kWide, e));
       },
       0x9e01,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].scalar, 2u);
         EXPECT_EQ(c.items[1].scalar, 2u);
         EXPECT_EQ(c.items[2].units, (std::vector<uint16_t>{0x41, 0xE9}));
       }},
      {"NewUnicodeStringSurrogateWidth4",
       180,
       {K::i64, K::int32, K::u16Array},
       oopReply(0x9e01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // The count 3 excludes the terminator. The surrogate pair raises the width item to 4.
         return static_cast<int64_t>(TwkTsNewUnicodeString_(s, kSurrogate, 3, e));
       },
       0x9e01,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].scalar, 4u); }},
      {"NewStringFromUtf16",
       196,
       {K::i64, K::int32, K::int32, K::int32, K::byteArray},
       oopReply(0x9f01),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return static_cast<int64_t>(TwkTsNewStringFromUtf16(s, kSurrogate, 3, 5, e));
       },
       0x9f01,
       [](const peer::PeerCommand &c) {
         // The items are 3 units, largest class 0x10000 (as in the scan table's pair row), no
         // zero, the 5 passed in, and 3 units * 2 bytes = 6 bytes.
         EXPECT_EQ(c.items[0].scalar, 3u);
         EXPECT_EQ(c.items[1].scalar, 0x10000u);
         EXPECT_EQ(c.items[2].scalar, 0u);
         EXPECT_EQ(c.items[3].scalar, 5u);
         EXPECT_EQ(c.items[4].bytes.size(), 6u);
       }},
      {"FetchBytes",
       16,
       {K::oop, K::i64, K::i64},
       bytesReply("abcd"),
       [](TwkSession *s, TwkErrorSType *e) { return TwkTsFetchBytes(s, kObj, 2, bytes, 10, e); },
       4,
       [](const peer::PeerCommand &c) {
         // Item 1 carries the start index 2 and item 2 the maximum of 10. The 4-byte reply answers
         // 4.
         EXPECT_EQ(c.items[1].scalar, 2u);
         EXPECT_EQ(c.items[2].scalar, 10u);
       }},
      {"FetchCharsAsksOneLess",
       16,
       {K::oop, K::i64, K::i64},
       bytesReply("abc"),
       [](TwkSession *s, TwkErrorSType *e) {
         // With a maxSize of 4, only 3 bytes are asked for, leaving room for the terminator the
         // export adds.
         const int64_t n = TwkTsFetchChars(s, kObj, 1, chars, 4, e);
         EXPECT_STREQ(chars, "abc");
         return n;
       },
       3,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 3u); }},
      {"FetchOops",
       26,
       {K::oop, K::i64, K::int32},
       oopsReply({0x11, 0x21, 0x31}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsFetchOops(s, kObj, 1, oops, 8, e);
       },
       3,
       nullptr},
      {"FetchNamedOops",
       22,
       {K::oop, K::i64, K::int32},
       oopsReply({0x11}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsFetchNamedOops(s, kObj, 1, oops, 8, e);
       },
       1,
       nullptr},
      {"FetchVaryingOopsKeepsToCount",
       19,
       {K::oop, K::i64, K::int32},
       oopsReply({0x11, 0x21, 0x31}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // This is a sentinel: the reply holds 3 oops but the count is 2, so the third slot must
         // keep 0xdead.
         oops[2] = 0xdead;
         const int64_t n = TwkTsFetchVaryingOops(s, kObj, 1, oops, 2, e);
         EXPECT_EQ(oops[2], 0xdeadu);
         return n;
       },
       2,
       nullptr},
      {"FetchObjInfo",
       121,
       {K::oop, K::i64, K::i64, K::int32, K::int32},
       [](peer::PeerWriter &w) {
         peer::PeerObjInfo i;
         i.objId = kObj;
         i.objClass = kCls;
         i.objSize = 3;
         i.access = 1;
         i.flagBits = 1;
         w.objInfo(i);
         w.byteArray(std::string_view("xyz"));
       },
       [](TwkSession *s, TwkErrorSType *e) {
         // The answer 3 is the number of bytes that came back. The information struct is filled
         // from the reply.
         const int64_t n = TwkTsFetchObjInfo(s, kObj, 5, &info, bytes, 16, e);
         EXPECT_EQ(info.objClass, kCls);
         EXPECT_EQ(info.objSize, 3);
         EXPECT_EQ(memcmp(bytes, "xyz", 3), 0);
         return n;
       },
       3,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[1].scalar, 0u);
         EXPECT_EQ(c.items[2].scalar, 16u);
         EXPECT_EQ(c.items[3].scalar, 1u);
         EXPECT_EQ(c.items[4].scalar, 1u);
       }},
      {"FetchVylInfoPointersCountsBytes",
       195,
       {K::oop, K::i64, K::i64, K::int32, K::int32},
       [](peer::PeerWriter &w) {
         peer::PeerObjInfo i;
         i.objId = kObj;
         i.objClass = kCls;
         i.objSize = 2;
         i.access = 1;
         i.flagBits = 0;
         i.vylBits = 0x55;
         i.vylExtra = 0x66;
         w.objInfo(i, true);
         w.oopArray(std::vector<uint64_t>{0x11, 0x21});
       },
       [](TwkSession *s, TwkErrorSType *e) {
         // flagBits 0 and two oops give an answer of 16, which is 2 oops * 8 bytes, as the row
         // name says.
         const int64_t n = TwkTsFetchVylInfo(s, kObj, 9, &vinfo, bytes, 16, e);
         EXPECT_EQ(vinfo.vylBits, 0x55u);
         EXPECT_EQ(vinfo.vylExtra, 0x66u);
         return n;
       },
       16,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[3].scalar, 0u); }},
      {"FetchUnicode",
       181,
       {K::oop, K::i64},
       [](peer::PeerWriter &w) {
         w.i64(3);
         w.u16Array(std::vector<uint16_t>{0x61, 0x62, 0x63});
       },
       [](TwkSession *s, TwkErrorSType *e) {
         // For UTF-16, required equals the announced count of 3. The UTF-8 row below adds one.
         const int64_t n = TwkTsFetchUnicode(s, kObj, units, 8, &required, e);
         EXPECT_EQ(required, 3);
         EXPECT_EQ(units[2], 0x63);
         return n;
       },
       3,
       nullptr},
      {"FetchUtf8TenIntoFive",
       182,
       {K::oop, K::i64},
       [](peer::PeerWriter &w) {
         w.i64(10);
         w.byteArray(std::string_view("abcd"));
       },
       [](TwkSession *s, TwkErrorSType *e) {
         // The announced size is 10 and dest holds 5. Item 1 asks for 4 so there is room for the
         // terminator, required becomes 11, and 4 bytes plus a terminator are stored.
         const int64_t n = TwkTsFetchUtf8(s, kObj, bytes, 5, &required, e);
         EXPECT_EQ(required, 11);
         EXPECT_STREQ(reinterpret_cast<char *>(bytes), "abcd");
         return n;
       },
       4,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].scalar, 4u); }},
      {"FetchUtf8Bytes",
       183,
       {K::oop, K::i64, K::i64, K::int32, K::i64},
       [](peer::PeerWriter &w) {
         w.oop(0xabc01);
         w.byteArray(std::string_view("ok"));
       },
       [](TwkSession *s, TwkErrorSType *e) {
         utf8Form = OOP_NIL;
         const int64_t n = TwkTsFetchUtf8Bytes(s, kObj, 1, bytes, 8, &utf8Form, e, 2);
         // The oop that leads the reply is stored through the utf8Form pointer.
         EXPECT_EQ(utf8Form, 0xabc01u);
         return n;
       },
       2,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[1].scalar, 0u);
         EXPECT_EQ(c.items[4].scalar, 0xFFFFFFFFFFu);
       }},
      {"IsKindOf",
       107,
       {K::oop, K::oop, K::byte},
       [](peer::PeerWriter &w) { w.byteItem(1); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsIsKindOf(s, kObj, kCls, e); },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 1u); }},
      {"IsKindOfClass",
       107,
       {K::oop, K::oop, K::byte},
       [](peer::PeerWriter &w) { w.byteItem(0); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsIsKindOfClass(s, kObj, kCls, e);
       },
       0,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 0u); }},
      {"IsSubclassOf",
       108,
       {K::oop, K::oop, K::byte},
       [](peer::PeerWriter &w) { w.byteItem(1); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsIsSubclassOf(s, kCls, kCls, e);
       },
       1,
       nullptr},
      {"IsSubclassOfClass",
       108,
       {K::oop, K::oop, K::byte},
       [](peer::PeerWriter &w) { w.byteItem(1); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsIsSubclassOfClass(s, kCls, kCls, e);
       },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 0u); }},
      {"ResolveSymbol",
       91,
       {K::oop, K::byteArray},
       oopReply(0x5501),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // ResolveSymbol sends the name as text. ResolveSymbolObj uses request 92 and sends an oop
         // instead.
         return static_cast<int64_t>(TwkTsResolveSymbol(s, "Object", OOP_NIL, e));
       },
       0x5501,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[1].asText(), "Object"); }},
      {"ResolveSymbolObj",
       92,
       {K::oop, K::oop},
       oopReply(0x5501),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return static_cast<int64_t>(TwkTsResolveSymbolObj(s, 0x6601, OOP_NIL, e));
       },
       0x5501,
       nullptr},
      {"GetFreeOops",
       83,
       {K::int32},
       oopsReply({0x1001, 0x1101}),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsGetFreeOops(s, oops, 2, e); },
       2,
       nullptr},
      {"DirtyObjsInit",
       103,
       {},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsDirtyObjsInit(s, e); },
       1,
       nullptr},
      {"DirtyExportedObjs",
       139,
       {K::int32},
       [](peer::PeerWriter &w) {
         w.oopArray(std::vector<uint64_t>{0x11, 0x21});
         w.boolItem(0);
       },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // dirtyCount goes in as the capacity 8 (item 0) and comes back as 2, the number of oops
         // in the reply.
         dirtyCount = 8;
         const int64_t r = TwkTsDirtyExportedObjs(s, oops, &dirtyCount, e);
         EXPECT_EQ(dirtyCount, 2);
         return r;
       },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[0].scalar, 8u); }},
      {"StoreBytes",
       118,
       {K::oop, K::oop, K::i64, K::byteArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         static const uint8_t b[2] = {7, 8};
         return TwkTsStoreBytes(s, kObj, 1, b, 2, kCls, e);
       },
       1,
       [](const peer::PeerCommand &c) {
         // The class item goes out before the object item.
         EXPECT_EQ(c.items[0].scalar, kCls);
         EXPECT_EQ(c.items[1].scalar, kObj);
       }},
      {"StoreOops",
       70,
       {K::oop, K::i64, K::boolean, K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // The last argument 4 goes out as boolean 1. StoreNamedOops with 0 sends 0.
         return TwkTsStoreOops(s, kObj, 1, kOops, 3, e, 4);
       },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 1u); }},
      {"StoreNamedOops",
       68,
       {K::oop, K::i64, K::boolean, K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsStoreNamedOops(s, kObj, 1, kOops, 3, e, 0);
       },
       1,
       [](const peer::PeerCommand &c) { EXPECT_EQ(c.items[2].scalar, 0u); }},
      {"StoreIdxOops",
       66,
       {K::oop, K::i64, K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsStoreIdxOops(s, kObj, 1, kOops, 3, e);
       },
       1,
       nullptr},
      {"AddOopsToNsc",
       2,
       {K::oop, K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         return TwkTsAddOopsToNsc(s, kObj, kOops, 3, e);
       },
       1,
       nullptr},
      {"RemoveOopsFromNsc",
       56,
       {K::oop, K::oopArray},
       [](peer::PeerWriter &w) { w.boolItem(0); },
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // A false reply answers 0 without posting any error.
         return TwkTsRemoveOopsFromNsc(s, kObj, kOops, 3, e);
       },
       0,
       nullptr},
      {"SaveObjs",
       85,
       {K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsSaveObjs(s, kOops, 3, e); },
       1,
       nullptr},
      {"ReleaseObjs",
       54,
       {K::oopArray},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsReleaseObjs(s, kOops, 3, e); },
       1,
       nullptr},
      {"ReleaseAllObjs",
       53,
       {},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsReleaseAllObjs(s, e); },
       1,
       nullptr},
      {"FetchTraversal",
       119,
       {K::oop, K::int32, K::uint32, K::int32, K::oopArray},
       [](peer::PeerWriter &w) { w.travBuf({}, 0, false); },
       [trav](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // This is reset to 2048 because MoreTraversalStatus sets the same buffer to 4096. Item 1
         // carries level 2 and item 2 the allocated size.
         trav->allocatedBytes = 2048;
         ct = {};
         ct.clampSpec = OOP_NIL;
         ct.travBuff = trav;
         ct.level = 2;
         return TwkTsFetchTraversal(s, kOops, 3, &ct, e);
       },
       1,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[1].scalar, 2u);
         EXPECT_EQ(c.items[2].scalar, 2048u);
       }},
      {"MoreTraversalStatus",
       38,
       {K::uint32},
       [](peer::PeerWriter &w) { w.travBuf({}, 1, false); },
       [trav](TwkSession *s, TwkErrorSType *e) -> int64_t {
         trav->allocatedBytes = 4096;
         return TwkTsMoreTraversal(s, trav, e);
       },
       1,
       nullptr},
      {"StoreTravWithoutBuffer",
       79,
       {K::int32},
       resultReply(),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t { return TwkTsStoreTrav(s, nullptr, 0, e); },
       1,
       nullptr},
      {"StoreTravDoTravRefs",
       172,
       {K::oopArray, K::oopArray, K::int32, K::int32, K::int32, K::oop, K::int32, K::uint32, K::oop,
        K::int32, K::int32, K::objReports},
       [](peer::PeerWriter &w) {
         w.oop(0x6601);
         w.travBuf({}, 0, false);
       },
       [trav](TwkSession *s, TwkErrorSType *e) -> int64_t {
         static const OopType gced[1] = {0x901};
         static TwkStoreTravDoArgsSType sd;
         trav->allocatedBytes = 2048;
         ct = {};
         ct.clampSpec = OOP_NIL;
         ct.travBuff = trav;
         ct.retrievalFlags = 0x3;
         sd = {};
         sd.kind = TWK_STDO_ONE_OBJECT;
         sd.receiver = kObj;
         const int r = TwkTsStoreTravDoTravRefs(s, kOops, 3, gced, 1, &sd, &ct, e);
         // The oop that leads the reply lands in ct.resultOop.
         EXPECT_EQ(ct.resultOop, 0x6601u);
         return r;
       },
       1,
       [](const peer::PeerCommand &c) {
         // The second list goes first; the retrieval flags lose bits 0-1 and
         // gain 0x10.
         EXPECT_EQ(c.items[0].words, std::vector<uint64_t>{0x901});
         EXPECT_EQ(c.items[1].words.size(), 3u);
         // The flags 0x3 with bits 0 and 1 cleared are 0, so only the added 0x10 remains.
         EXPECT_EQ(c.items[10].scalar, 0x10u);
       }},
      {"I64ToOopMakesAnObject",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x7701),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // -2^62 lies outside -2^60 to 2^60 - 1, so an object is made. Its 12 bytes are sign word
         // 1, low word 0 and high word 0x40000000, which is the decoding table's layout.
         return static_cast<int64_t>(TwkTsI64ToOop(s, -(int64_t{1} << 62), e));
       },
       0x7701,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].scalar, 136193u);
         const std::vector<uint8_t> want = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
         EXPECT_EQ(c.items[2].bytes, want);
       }},
      {"DoubleToOopMakesAFloat",
       90,
       {K::oop, K::i64, K::byteArray},
       oopReply(0x7801),
       [](TwkSession *s, TwkErrorSType *e) -> int64_t {
         // 1e300 has no small encoding, so the 8 bytes of the double go out in a new object.
         return static_cast<int64_t>(TwkTsDoubleToOop(s, 1e300, e));
       },
       0x7801,
       [](const peer::PeerCommand &c) {
         EXPECT_EQ(c.items[0].scalar, 135937u);
         EXPECT_EQ(c.items[2].bytes.size(), 8u);
       }},
  };
}

TEST(TsExportsRequestsTest, EachExportSendsItsRequestAndAnswersTheReply) {
  // The vector returned by captures() lives for the whole loop. That keeps the reference captured
  // by each handler valid while it runs.
  for (const Capture &c : captures()) {
    SCOPED_TRACE(c.name);
    // Each row gets a new rig, so the rows share no handler, command list or failure.
    TsPeerRig rig;
    rig.session.on(c.code, static_cast<int>(c.kinds.size()),
                   [&c](const peer::PeerCommand &, peer::PeerReply &r) { c.reply(r.out); });
    rig.start();
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(c.call(rig.ts, &err), c.expected);
    // Every row must leave the record empty, including the rows whose answer is a refusal.
    EXPECT_EQ(err.number, 0) << err.message;
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    // The command comes back as an optional. The row's own check runs only when a command is
    // present and the row has a check.
    const std::optional<peer::PeerCommand> cmd = ExpectOneCommand(rig.session, c.code, c.kinds);
    if (cmd && c.check) c.check(*cmd);
  }
}

}  // namespace ts_exports_requests_test
