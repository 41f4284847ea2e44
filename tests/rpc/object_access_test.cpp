// The object exports against the stand-in session process's object store,
// request by request: each call's answer, the request it sent, its failure
// value when the object does not exist, and its error jump when one is
// pushed.  Specials answered without a request are proven by the peer's
// record of what arrived.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "peer_object_requests.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/small_int_oop.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_session.h"

namespace object_access_test {

using rpc_test::PeerRig;
using rpc_test::SmallIntOop;

// Objects of the store, at fixed references.
constexpr OopType kText = 0x1001;        // String "hello world"
// Fetch-by-oop indexes run across the named values and then the indexed ones. Oop 4 is indexed
// value 2, which is 5, and the size is 2 + 3 = 5.
constexpr OopType kPoint = 0x2001;       // a Point: x 1, y 2; indexed 4, 5, 6
// Its two instVarNames give a named size of 2, which is also the named size of an object created
// with TwkNewOop from this class. Its name slot holds kText.
constexpr OopType kPointClass = 0x3001;  // named x, y; superclass kObjectClass
constexpr OopType kObjectClass = 0x4001;
// The store case "add oops to nsc" adds 8 and 9 after 8 is already in, which leaves four members:
// 3, 4, 8 and 9.
constexpr OopType kSet = 0x5001;         // an NSC holding 3 and 4
// The path steps {1, 1} go from holder through a (kPoint) to x.
constexpr OopType kHolder = 0x6001;      // named a: kPoint, b: nil
// Every failure run uses this reference and expects kPeerErrNoObject with it in args[0].
constexpr OopType kMissing = 0x7777701;  // no such object

// It is called once per test before the rig starts. The cases in objCases then change these
// objects in order, so later expected values depend on the earlier stores.
void fillStore(peer::PeerObjectStore &st) {
  // Bytes are "hello world", 11 long. The case fetching bytes 7 to 11 expects "world", and byte 5
  // is 'o'.
  peer::PeerObject text;
  text.oop = kText;
  text.objClass = TWK_CLASS_STRING;
  text.isBytes = true;
  const std::string hello = "hello world";
  text.bytes.assign(hello.begin(), hello.end());
  st.insert(text);

  peer::PeerObject objectClass;
  objectClass.oop = kObjectClass;
  objectClass.named = {{"superclass", OOP_NIL}, {"name", OOP_NIL}};
  st.insert(objectClass);
  peer::PeerObject pointClass;
  pointClass.oop = kPointClass;
  pointClass.named = {{"superclass", kObjectClass}, {"name", kText}};
  pointClass.instVarNames = {"x", "y"};
  st.insert(pointClass);

  peer::PeerObject point;
  point.oop = kPoint;
  point.objClass = kPointClass;
  point.named = {{"x", SmallIntOop(1)}, {"y", SmallIntOop(2)}};
  point.indexed = {SmallIntOop(4), SmallIntOop(5), SmallIntOop(6)};
  // One dynamic iv, named 0x9901 with value 9. TwkFetchDynamicIvs answers it as a name/value pair,
  // so the count is 2.
  point.dynamicIvs = {{0x9901, SmallIntOop(9)}};
  st.insert(point);

  peer::PeerObject set;
  set.oop = kSet;
  set.objClass = kObjectClass;
  set.isNsc = true;
  set.indexed = {SmallIntOop(3), SmallIntOop(4)};
  st.insert(set);

  peer::PeerObject holder;
  holder.oop = kHolder;
  holder.objClass = kObjectClass;
  holder.named = {{"a", kPoint}, {"b", OOP_NIL}};
  st.insert(holder);
}

// The object the calls of the table name: the case's own object, or
// kMissing for the failure runs.
OopType gObj = 0;

using Call = uint64_t (*)();

// Runs call under a pushed error jump: 1 when the jump was taken.
int underJump(Call call, uint64_t *result) {
  // setjmp returns 0 on the way in. If the call jumps, control comes back here with a nonzero
  // value and *result is never written.
  static jmp_buf jb;
  if (setjmp(jb) != 0) return 1;
  // Pushed after setjmp, so the buffer holds this frame when the failing request jumps.
  TwkPushErrJump(jb);
  *result = call();
  // Reached only when the call returned normally.
  TwkPopErrJump(jb);
  return 0;
}

// One export to run three times: against its object, against kMissing, and against kMissing under
// a pushed jump.
struct ObjCase {
  const char *name;
  // Calls that store and then read back send several requests; only the first is checked.
  uint8_t code;  // the first request the call sends
  OopType obj;
  Call call;
  uint64_t expected;
  // The 100-plus values come from lambdas that answer 100 + n when a fetched count is wrong. For
  // kMissing the count is 0, so they answer 100.
  uint64_t failure;  // answered for kMissing without an error jump
};

// Built once and run in order. Each store case starts from what the earlier cases left, so
// reordering changes the expected values.
const std::vector<ObjCase> &objCases() {
  static const std::vector<ObjCase> cases = {
      // ---- Fetching. ----
      {"fetch byte 5", 15, kText, []() -> uint64_t { return uint64_t(TwkFetchByte(gObj, 5)); }, 'o',
       0},
      {"fetch bytes 7 to 11", 16, kText,
       []() -> uint64_t {
         // The result is 1 only for a count of 5 and the bytes "world". Any other count n answers
         // n + 100.
         uint8_t buf[16] = {};
         const int64_t n = TwkFetchBytes_(gObj, 7, buf, 16);
         return n == 5 && memcmp(buf, "world", 5) == 0 ? 1u : uint64_t(n) + 100;
       },
       1, 100},
      {"fetch bytes, failing with -1", 16, kText,
       []() -> uint64_t {
         // TwkFetchBytes__ answers the count fetched, 4 here, or -1 when the object is missing.
         uint8_t buf[4];
         return uint64_t(TwkFetchBytes__(gObj, 1, buf, 4));
       },
       4, uint64_t(-1)},
      {"fetch chars into a buffer of 6", 16, kText,
       []() -> uint64_t {
         char buf[6];
         memset(buf, 'x', sizeof buf);
         // A buffer of 6 holds 5 characters and the terminator, which strcmp then relies on.
         const int64_t n = TwkFetchChars_(gObj, 1, buf, 6);
         return n == 5 && strcmp(buf, "hello") == 0 ? 1u : uint64_t(n) + 100;
       },
       1, 100},
      {"fetch oop 4 of named then indexed", 25, kPoint,
       []() -> uint64_t { return TwkFetchOop(gObj, 4); }, SmallIntOop(5), OOP_NIL},
      {"fetch oops from 2", 26, kPoint,
       []() -> uint64_t {
         OopType buf[8] = {};
         // From index 2 the values are y, 4, 5 and 6: four values, with buf[0] 2 and buf[3] 6.
         const int32_t n = TwkFetchOops(gObj, 2, buf, 8);
         return n == 4 && buf[0] == SmallIntOop(2) && buf[3] == SmallIntOop(6) ? 1u
                                                                               : uint64_t(n) + 100;
       },
       1, 100},
      {"fetch named oop 2", 21, kPoint, []() -> uint64_t { return TwkFetchNamedOop(gObj, 2); },
       SmallIntOop(2), OOP_NIL},
      {"fetch named oops", 22, kPoint,
       []() -> uint64_t {
         OopType buf[2] = {};
         const int32_t n = TwkFetchNamedOops(gObj, 1, buf, 2);
         return n == 2 && buf[0] == SmallIntOop(1) && buf[1] == SmallIntOop(2) ? 1u
                                                                               : uint64_t(n) + 100;
       },
       1, 100},
      {"fetch varying oop 3", 18, kPoint, []() -> uint64_t { return TwkFetchVaryingOop(gObj, 3); },
       SmallIntOop(6), OOP_NIL},
      {"fetch varying oops, at most 2", 19, kPoint,
       []() -> uint64_t {
         // The third slot's 0x77 stays only if the export writes no more than the count of 2 it
         // was given.
         OopType buf[3] = {0, 0, 0x77};
         const int32_t n = TwkFetchVaryingOops(gObj, 1, buf, 2);
         return n == 2 && buf[1] == SmallIntOop(5) && buf[2] == 0x77 ? 1u : uint64_t(n) + 100;
       },
       1, 100},
      {"fetch size", 28, kPoint, []() -> uint64_t { return uint64_t(TwkFetchSize_(gObj)); }, 5, 0},
      {"fetch size, failing with -1", 28, kText,
       []() -> uint64_t { return uint64_t(TwkFetchSize__(gObj)); }, 11, uint64_t(-1)},
      {"fetch varying size", 20, kPoint,
       []() -> uint64_t { return uint64_t(TwkFetchVaryingSize_(gObj)); }, 3, 0},
      {"fetch named size", 23, kPoint,
       []() -> uint64_t { return uint64_t(TwkFetchNamedSize(gObj)); }, 2, 0},
      {"fetch tag size", 184, kPoint, []() -> uint64_t { return uint64_t(TwkFetchTagSize(gObj)); },
       1, 0},
      {"fetch implementation of a byte object", 24, kText,
       []() -> uint64_t { return uint64_t(TwkFetchObjImpl(gObj)); }, 1, uint64_t(-1)},
      {"fetch class", 17, kPoint, []() -> uint64_t { return TwkFetchClass(gObj); }, kPointClass,
       OOP_NIL},
      {"fetch name of class", 88, kPointClass,
       []() -> uint64_t { return TwkFetchNameOfClass(gObj); }, kText, OOP_NIL},
      {"fetch dynamic iv", 176, kPoint,
       []() -> uint64_t { return TwkFetchDynamicIv(gObj, 0x9901); }, SmallIntOop(9), OOP_NIL},
      {"fetch dynamic ivs", 174, kPoint,
       []() -> uint64_t {
         OopType buf[4] = {};
         const int32_t n = TwkFetchDynamicIvs(gObj, buf, 4);
         return n == 2 && buf[0] == 0x9901 && buf[1] == SmallIntOop(9) ? 1u : uint64_t(n) + 100;
       },
       1, 100},
      // ---- Object information. ----
      {"fetch object info from 2 of a byte object", 121, kText,
       []() -> uint64_t {
         TwkObjInfoSType info = {};
         uint8_t buf[4] = {};
         TwkFetchObjInfoArgsSType args = {};
         args.startIndex = 2;
         args.bufSize = 4;
         args.info = &info;
         args.buffer = buf;
         args.reserved = 77;
         // Start index 2 comes back as 1 in args, and reserved 77 as 0. The failure value 101 is
         // 100 + startIndex, which shows the conversion also happens when the object is missing.
         const int ok = TwkFetchObjectInfo(gObj, &args);
         // The start index stays converted in the caller's record.
         return ok == 1 && args.startIndex == 1 && args.reserved == 0 && args.numReturned == 4 &&
                        memcmp(buf, "ello", 4) == 0 && info.objId == kText &&
                        info.objClass == TWK_CLASS_STRING && info.objSize == 11 &&
                        (info.flagBits & 3) == 1
                    ? 1u
                    : 100u + uint64_t(args.startIndex);
       },
       1, 101},
      {"fetch obj info of a pointer object", 121, kPoint,
       []() -> uint64_t {
         TwkObjInfoSType info = {};
         OopType buf[2] = {};
         int64_t returned = -1;
         // sizeof buf is 16 bytes, room for two references, x and y, so returned is 2.
         const int ok = TwkFetchObjInfo(gObj, 1, sizeof buf, &info,
                                        reinterpret_cast<uint8_t *>(buf), &returned);
         return ok == 1 && returned == 2 && buf[0] == SmallIntOop(1) && buf[1] == SmallIntOop(2) &&
                        info.namedSize == 2 && info.objSize == 5
                    ? 1u
                    : 100u;
       },
       1, 100},
      {"fetch vyl info", 195, kText,
       []() -> uint64_t {
         TwkVylInfoSType info = {};
         uint8_t buf[5] = {};
         const int ok = TwkFetchVylInfo(gObj, 1, 5, &info, buf, 0);
         return ok == 1 && memcmp(buf, "hello", 5) == 0 && info.vylBits == 1 ? 1u : 100u;
       },
       1, 100},
      // ---- Storing, each read back. ----
      {"store byte", 118, kText,
       []() -> uint64_t {
         // It sends request 118, the same code as the char and bytes-instance-of stores below.
         TwkStoreByte(gObj, 1, 'j');
         return uint64_t(TwkFetchByte(gObj, 1));
       },
       'j', 0},
      {"store chars at the end", 118, kText,
       []() -> uint64_t {
         // Storing at 12 on an object of 11 bytes extends it to 13, which is where "append bytes"
         // later starts.
         TwkStoreChars(gObj, 12, "!!");
         return uint64_t(TwkFetchSize_(gObj));
       },
       13, 0},
      {"store bytes instance of", 118, kText,
       []() -> uint64_t {
         const uint8_t b[2] = {'J', 'E'};
         // The store also changes the object's class, which the read-back shows as Symbol.
         TwkStoreBytesInstanceOf(TWK_CLASS_SYMBOL, gObj, 1, b, 2);
         return TwkFetchClass(gObj);
       },
       TWK_CLASS_SYMBOL, OOP_NIL},
      {"store oop", 198, kPoint,
       []() -> uint64_t {
         // Oop 1 is the named x.
         TwkStoreOop(gObj, 1, SmallIntOop(10));
         return TwkFetchOop(gObj, 1);
       },
       SmallIntOop(10), OOP_NIL},
      {"store oop answering", 198, kPoint,
       []() -> uint64_t { return uint64_t(TwkStoreOop_(gObj, 6, SmallIntOop(7))); }, 6, 0},
      {"store oops", 70, kPoint,
       []() -> uint64_t {
         const OopType v[2] = {SmallIntOop(20), SmallIntOop(21)};
         TwkStoreOops(gObj, 2, v, 2);
         return TwkFetchOop(gObj, 3);
       },
       SmallIntOop(21), OOP_NIL},
      {"overlay store oops skips OOP_ILLEGAL", 70, kPoint,
       []() -> uint64_t {
         // OOP_ILLEGAL leaves oop 2 at the 20 stored by the previous case, and oop 3 becomes 31.
         const OopType v[2] = {OOP_ILLEGAL, SmallIntOop(31)};
         TwkOverlayStoreOops(gObj, 2, v, 2);
         return TwkFetchOop(gObj, 2) == SmallIntOop(20) ? TwkFetchOop(gObj, 3) : 0;
       },
       SmallIntOop(31), 0},
      {"store named oop", 67, kPoint,
       []() -> uint64_t {
         TwkStoreNamedOop(gObj, 2, SmallIntOop(40));
         return TwkFetchNamedOop(gObj, 2);
       },
       SmallIntOop(40), OOP_NIL},
      {"store named oops", 68, kPoint,
       []() -> uint64_t {
         const OopType v[2] = {SmallIntOop(41), SmallIntOop(42)};
         TwkStoreNamedOops(gObj, 1, v, 2);
         return TwkFetchNamedOop(gObj, 1);
       },
       SmallIntOop(41), OOP_NIL},
      {"overlay store named oops", 68, kPoint,
       []() -> uint64_t {
         // OOP_ILLEGAL in slot 2 keeps the 42 from "store named oops".
         const OopType v[2] = {SmallIntOop(43), OOP_ILLEGAL};
         TwkOverlayStoreNamedOops(gObj, 1, v, 2);
         return TwkFetchNamedOop(gObj, 2);
       },
       SmallIntOop(42), OOP_NIL},
      {"store idx oop", 65, kPoint,
       []() -> uint64_t {
         TwkStoreIdxOop(gObj, 1, SmallIntOop(50));
         return TwkFetchVaryingOop(gObj, 1);
       },
       SmallIntOop(50), OOP_NIL},
      {"store idx oops", 66, kPoint,
       []() -> uint64_t {
         const OopType v[2] = {SmallIntOop(51), SmallIntOop(52)};
         TwkStoreIdxOops(gObj, 2, v, 2);
         return TwkFetchVaryingOop(gObj, 3);
       },
       SmallIntOop(52), OOP_NIL},
      {"replace varying oops", 104, kPoint,
       []() -> uint64_t {
         const OopType v[1] = {SmallIntOop(60)};
         // One value replaces the three indexed values, so the varying size becomes 1.
         TwkReplaceVaryingOops(gObj, v, 1);
         return uint64_t(TwkFetchVaryingSize_(gObj));
       },
       1, 0},
      {"replace oops", 106, kPoint,
       []() -> uint64_t {
         const OopType v[4] = {SmallIntOop(1), SmallIntOop(2), SmallIntOop(3), SmallIntOop(4)};
         // Four values over a named size of 2 leave 2 named and 2 indexed, so the size is 4.
         TwkReplaceOops(gObj, v, 4);
         return uint64_t(TwkFetchSize_(gObj));
       },
       4, 0},
      {"overlay replace oops", 106, kPoint,
       []() -> uint64_t {
         const OopType v[2] = {OOP_ILLEGAL, SmallIntOop(70)};
         TwkOverlayReplaceOops(gObj, v, 2);
         return TwkFetchOop(gObj, 1) == SmallIntOop(1) ? TwkFetchOop(gObj, 2) : 0;
       },
       SmallIntOop(70), 0},
      {"set varying size", 149, kPoint,
       []() -> uint64_t {
         // The varying size becomes 5 and the total 7; the slot the growth adds reads nil.
         TwkSetVaryingSize(gObj, 5);
         return TwkFetchOop(gObj, 7);
       },
       OOP_NIL, OOP_NIL},
      {"store dynamic iv", 175, kPoint,
       []() -> uint64_t {
         TwkStoreDynamicIv(gObj, 0x9A01, SmallIntOop(99));
         return TwkFetchDynamicIv(gObj, 0x9A01);
       },
       SmallIntOop(99), OOP_NIL},
      // ---- Collections. ----
      {"add oop to nsc", 3, kSet,
       []() -> uint64_t {
         // Adding 8 to {3, 4} sends request 3, and the read-back then asks whether 8 is included.
         TwkAddOopToNsc(gObj, SmallIntOop(8));
         return uint64_t(TwkNscIncludesOop(gObj, SmallIntOop(8)));
       },
       1, 0},
      {"add oops to nsc", 2, kSet,
       []() -> uint64_t {
         const OopType v[2] = {SmallIntOop(8), SmallIntOop(9)};
         // 8 is already present, so adding 8 and 9 gives {3, 4, 8, 9}, size 4.
         TwkAddOopsToNsc(gObj, v, 2);
         return uint64_t(TwkFetchVaryingSize_(gObj));
       },
       4, 0},
      {"remove oop from nsc", 55, kSet,
       []() -> uint64_t { return uint64_t(TwkRemoveOopFromNsc(gObj, SmallIntOop(3))); }, 1, 0},
      {"remove oops from nsc, one absent", 56, kSet,
       []() -> uint64_t {
         // 3 was removed by the previous case, so the removal answers 0.
         const OopType v[2] = {SmallIntOop(4), SmallIntOop(3)};
         return uint64_t(TwkRemoveOopsFromNsc(gObj, v, 2));
       },
       0, 0},
      {"nsc includes", 148, kSet,
       []() -> uint64_t { return uint64_t(TwkNscIncludesOop(gObj, SmallIntOop(9))); }, 1, 0},
      {"append bytes", 86, kText,
       []() -> uint64_t {
         // Bytes 12 and 13 are "!!" from an earlier case, so "xy" lands at 14 and 15.
         TwkAppendChars(gObj, "xy");
         return uint64_t(TwkFetchByte(gObj, 14));
       },
       'x', 0},
      {"append oops", 87, kPoint,
       []() -> uint64_t {
         const OopType v[1] = {SmallIntOop(80)};
         // After "set varying size" to 5, the appended value is varying oop 6.
         TwkAppendOops(gObj, 1, v);
         return TwkFetchVaryingOop(gObj, 6);
       },
       SmallIntOop(80), OOP_NIL},
      {"object in collection", 112, kSet,
       []() -> uint64_t { return uint64_t(TwkObjInCollection(SmallIntOop(9), gObj)); }, 1, 0},
      {"object not in collection", 112, kSet,
       []() -> uint64_t { return uint64_t(TwkObjInCollection(SmallIntOop(77), gObj)); }, 0, 0},
      // ---- Classes. ----
      {"is kind of", 107, kPoint,
       []() -> uint64_t { return uint64_t(TwkIsKindOf(gObj, kObjectClass)); }, 1, 0},
      {"is kind of class", 107, kPoint,
       []() -> uint64_t { return uint64_t(TwkIsKindOfClass(gObj, TWK_CLASS_STRING)); }, 0, 0},
      {"is subclass of", 108, kPointClass,
       []() -> uint64_t { return uint64_t(TwkIsSubclassOf(gObj, kObjectClass)); }, 1, 0},
      {"is subclass of class", 108, kPointClass,
       []() -> uint64_t { return uint64_t(TwkIsSubclassOfClass(gObj, kText)); }, 0, 0},
      {"iv name to index", 35, kPointClass,
       []() -> uint64_t { return uint64_t(TwkIvNameToIdx(gObj, "y")); }, 2, 0},
      {"class named size", 6, kPointClass,
       []() -> uint64_t { return uint64_t(TwkClassNamedSize(gObj)); }, 2, 0},
      // ---- Creating. ----
      {"new oop", 41, kPointClass,
       []() -> uint64_t {
         // The named size of the new object comes from the class's two instVarNames.
         const OopType o = TwkNewOop(gObj);
         return o != OOP_NIL ? uint64_t(TwkFetchNamedSize(o)) : 100u;
       },
       2, 100},
      {"create oop object at an id", 81, kPointClass,
       []() -> uint64_t {
         const OopType v[3] = {SmallIntOop(1), SmallIntOop(2), SmallIntOop(3)};
         // Three values in a class with named size 2 leave one indexed value, hence varying size
         // 1.
         const OopType o = TwkCreateOopObj(gObj, 0x8801, v, 3, 0, 0);
         return o == 0x8801 ? uint64_t(TwkFetchVaryingSize_(o)) : 100u;
       },
       1, 100},
  };
  return cases;
}

// The bool selects the peer's byte order (see the instantiation below). Each test gets a fresh rig
// and store.
class ObjectAccessTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    // Handlers are installed and the store filled before rig.start().
    peer::PeerServeObjectRequests(rig.session);
    fillStore(rig.session.store());
    rig.start();
  }
  void TearDown() override {
    rig.finish();
    // The streamed faults[0] is evaluated only when the expectation fails, which is only when
    // faults is non-empty.
    EXPECT_TRUE(rig.session.store().faults.empty()) << rig.session.store().faults[0];
  }
  size_t commandCount() { return rig.session.commands().size(); }
  // The code of every request recorded from index first on, in arrival order.
  std::vector<uint8_t> codesSince(size_t first) {
    const std::vector<peer::PeerCommand> got = rig.session.commands();
    std::vector<uint8_t> codes;
    for (size_t i = first; i < got.size(); i++) codes.push_back(got[i].code);
    return codes;
  }
  // Built when the fixture is constructed, before SetUp runs, with the test's byte order.
  PeerRig rig{GetParam()};
};

TEST_P(ObjectAccessTest, EveryExportAgainstTheStore) {
  for (const ObjCase &c : objCases()) {
    SCOPED_TRACE(c.name);
    // gObj must be set before c.call(), because the case lambdas are captureless and read it.
    gObj = c.obj;
    size_t before = commandCount();
    EXPECT_EQ(c.call(), c.expected);
    TwkErrorSType err;
    // After a successful call, no error may be left to read.
    EXPECT_EQ(TwkErr(&err), 0) << err.number << " " << err.message;
    std::vector<uint8_t> codes = codesSince(before);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.code);

    // The object does not exist: the failure value and 2101 in the record.
    gObj = kMissing;
    before = commandCount();
    // With no jump pushed, the export answers its failure value and leaves the error for TwkErr.
    EXPECT_EQ(c.call(), c.failure);
    ASSERT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, peer::kPeerErrNoObject);
    EXPECT_EQ(err.args[0], kMissing);
    codes = codesSince(before);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.code);

    // With an error jump pushed the first failing request jumps.
    uint64_t result = 0x5555;
    // gObj is still kMissing, so the first request fails and jumps.
    EXPECT_EQ(underJump(c.call, &result), 1);
    // Unchanged, because the jump skipped the assignment in underJump.
    EXPECT_EQ(result, 0x5555u);
    ASSERT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, peer::kPeerErrNoObject);
    // After the jump, no call is left in progress.
    EXPECT_EQ(TwkCallInProgress(), 0);
  }
}

// Requests whose results land in the caller's arrays and counts.
TEST_P(ObjectAccessTest, ArraysAndCountsComeBackAndStayWithinCapacity) {
  // Creating several objects.
  const OopType classes[2] = {kPointClass, kObjectClass};
  const int64_t sizes[2] = {3, 0};
  OopType made[3] = {0, 0, 0x77};
  // Sizes 3 and 0 are the indexed counts. made[2] is a sentinel that must not be written.
  TwkNewOops(2, classes, sizes, made);
  EXPECT_NE(made[0], 0u);
  EXPECT_NE(made[1], 0u);
  EXPECT_EQ(made[2], 0x77u);
  // 2 named values from kPointClass plus 3 indexed values.
  EXPECT_EQ(TwkFetchSize_(made[0]), 5);

  // Byte objects: a LargeInteger-like class with bytes, and a String.
  const OopType s = TwkNewString("abc");
  char buf[8];
  // The answer is 3 characters; the buffer of 8 leaves room for the terminator EXPECT_STREQ needs.
  EXPECT_EQ(TwkFetchChars_(s, 1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(TwkFetchClass(TwkNewSymbol("sym")), TWK_CLASS_SYMBOL);
  const uint8_t raw[3] = {1, 2, 3};
  const OopType b = TwkCreateByteObj(TWK_CLASS_BYTE_ARRAY, OOP_ILLEGAL, raw, 3, 0, 0);
  EXPECT_EQ(TwkFetchByte(b, 3), 3);
  EXPECT_EQ(TwkFetchObjImpl(TwkNewByteObj(TWK_CLASS_BYTE_ARRAY, raw, 2)), 1);

  // Paths: holder.a.x and holder.a.y, from one root.
  const OopType roots[1] = {kHolder};
  // Both paths sit in one flat array, split by pathSizes: {1, 1} is holder.a.x and {1, 2} is
  // holder.a.y.
  const int32_t paths[4] = {1, 1, 1, 2};
  const int32_t pathSizes[2] = {2, 2};
  OopType results[2] = {};
  EXPECT_EQ(TwkFetchPaths(roots, 1, paths, pathSizes, 2, results), 1);
  EXPECT_EQ(results[0], SmallIntOop(1));
  EXPECT_EQ(results[1], SmallIntOop(2));
  const OopType newValues[2] = {SmallIntOop(11), SmallIntOop(12)};
  int32_t failCount = -5;
  // Stores 11 and 12 along the same paths. The read of kPoint's named 2 below confirms y is 12.
  EXPECT_EQ(TwkStorePaths(roots, 1, paths, pathSizes, 2, newValues, &failCount), 1);
  EXPECT_EQ(failCount, 0);
  EXPECT_EQ(TwkFetchNamedOop(kPoint, 2), SmallIntOop(12));
  // A path leaving the objects: the boolean says so.
  const int32_t bad[2] = {2, 1};
  const int32_t badSize[1] = {2};
  EXPECT_EQ(TwkFetchPaths(roots, 1, bad, badSize, 1, results), 0);
  EXPECT_EQ(TwkStorePaths(roots, 1, bad, badSize, 1, newValues, &failCount), 0);
  // The one path that failed is counted.
  EXPECT_EQ(failCount, 1);

  // The export set and tracking.
  const OopType objs[2] = {kPoint, kText};
  TwkDirtyObjsInit();
  // Both objects go into hidden set 1; the next check reads kText's membership there.
  TwkSaveObjs(objs, 2);
  EXPECT_EQ(TwkHiddenSetIncludesOop(kText, 1), 1);
  // Releases kText only, so kPoint stays in the set.
  TwkReleaseOops(objs + 1, 1);
  EXPECT_EQ(TwkHiddenSetIncludesOop(kText, 1), 0);
  // Both kPoint and kText are changed after tracking began. Only kPoint is still in the saved set.
  TwkStoreOop(kPoint, 1, SmallIntOop(3));
  TwkStoreByte(kSet == 0 ? 0 : kText, 1, 'x');
  OopType dirty[1] = {};
  int32_t count = 1;
  EXPECT_EQ(TwkDirtySaveObjs(dirty, &count), 1);  // a second one did not fit
  EXPECT_EQ(count, 1);
  OopType dirtyExported[4] = {};
  count = 4;
  // Only kPoint is counted, since kText was released before its change.
  EXPECT_EQ(TwkDirtyExportedObjs(dirtyExported, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dirtyExported[0], kPoint);
  count = 4;
  // Both changed objects are counted, whether saved or not.
  EXPECT_EQ(TwkAlteredObjs(dirtyExported, &count), 0);
  EXPECT_EQ(count, 2);
  TwkReleaseAllOops();
  EXPECT_EQ(TwkHiddenSetIncludesOop(kPoint, 1), 0);
  // Set 2 is separate from set 1, which TwkReleaseAllOops emptied just before.
  TwkSaveGlobalObjs(objs, 2);
  EXPECT_EQ(TwkHiddenSetIncludesOop(kPoint, 2), 1);
  // Releases only the first entry, kPoint; kText stays until the release of all.
  TwkReleaseGlobalOops(objs, 1);
  EXPECT_EQ(TwkHiddenSetIncludesOop(kPoint, 2), 0);
  TwkReleaseAllGlobalOops();
  EXPECT_EQ(TwkHiddenSetIncludesOop(kText, 2), 0);
  const OopType check[3] = {kPoint, kMissing, kText};
  uint8_t auth[4] = {9, 9, 9, 9};
  // Three references fill three bytes. The kMissing entry reads 0, and auth[3] keeps its 9.
  TwkCheckAuth(check, 3, auth);
  EXPECT_EQ(auth[0], 2);
  EXPECT_EQ(auth[1], 0);
  EXPECT_EQ(auth[2], 2);
  EXPECT_EQ(auth[3], 9);
  // Existence is an answer, not an error.
  EXPECT_EQ(TwkObjExists(kPoint), 1);
  EXPECT_EQ(TwkObjExists(kMissing), 0);
  TwkErrorSType err;
  EXPECT_EQ(TwkErr(&err), 0) << err.number;
}

// Errors that come from the store itself: an index outside the object and
// a request of the wrong kind for it.
TEST_P(ObjectAccessTest, StoreErrorsReachTheRecord) {
  const struct {
    const char *name;
    Call call;
    uint64_t failure;
    int number;
  } cases[] = {
      {"byte past the end", []() -> uint64_t { return TwkFetchByte(kText, 12); }, 0, 2110},
      {"byte 0", []() -> uint64_t { return TwkFetchByte(kText, 0); }, 0, 2110},
      {"named oop 3 of 2", []() -> uint64_t { return TwkFetchNamedOop(kPoint, 3); }, OOP_NIL, 2110},
      {"a byte of a pointer object", []() -> uint64_t { return TwkFetchByte(kPoint, 1); }, 0, 2094},
      {"an oop of a byte object", []() -> uint64_t { return TwkFetchOop(kText, 1); }, OOP_NIL,
       2094},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.failure);
    TwkErrorSType err;
    ASSERT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, c.number);
  }
}

// What answers without a request: the record of the peer shows nothing.
TEST_P(ObjectAccessTest, SpecialsAnswerWithoutARequest) {
  // Every call up to the check of commandCount below must be answered without sending a request.
  const size_t before = commandCount();
  EXPECT_EQ(TwkFetchClass(OOP_NIL), TWK_CLASS_UNDEFINED_OBJECT);
  EXPECT_EQ(TwkFetchClass(SmallIntOop(5)), TWK_CLASS_SMALL_INTEGER);
  EXPECT_EQ(TwkFetchClass(Twk_doubleToSmallDouble(2.5)), TWK_CLASS_SMALL_DOUBLE);
  EXPECT_EQ(TwkFetchObjImpl(SmallIntOop(123)), 3);
  EXPECT_EQ(TwkFetchObjImpl(OOP_TRUE), 3);
  EXPECT_EQ(TwkFetchTagSize(0x41 << 8 | 0x1C), 0);
  EXPECT_EQ(TwkObjExists(OOP_FALSE), 1);
  EXPECT_EQ(TwkIsKindOf(SmallIntOop(1), TWK_CLASS_SMALL_INTEGER), 1);
  EXPECT_EQ(TwkIsKindOfClass(OOP_NIL, TWK_CLASS_UNDEFINED_OBJECT), 1);
  EXPECT_EQ(TwkIsSubclassOf(kPointClass, kPointClass), 1);
  EXPECT_EQ(TwkIsSubclassOfClass(kObjectClass, kObjectClass), 1);
  TwkObjInfoSType info = {};
  int64_t returned = -1;
  uint8_t buf[8];
  // A special answers its info locally, with no values returned.
  EXPECT_EQ(TwkFetchObjInfo(OOP_TRUE, 1, 8, &info, buf, &returned), 1);
  EXPECT_EQ(info.objId, OOP_TRUE);
  EXPECT_EQ(info.objClass, TWK_CLASS_BOOLEAN);
  EXPECT_EQ(info.flagBits, 0x000B);
  EXPECT_EQ(returned, 0);
  TwkFetchObjInfoArgsSType args = {};
  args.startIndex = 5;
  args.info = &info;
  // The record has no buffer, and the call still answers 1.
  EXPECT_EQ(TwkFetchObjectInfo(SmallIntOop(7), &args), 1);
  EXPECT_EQ(args.startIndex, 5);  // a special leaves it alone
  // The checked rule: a Boolean of value 2 has no class, for every export.
  EXPECT_EQ(TwkFetchObjInfo(0x20C, 1, 8, &info, buf, &returned), 0);
  TwkVylInfoSType vyl = {};
  // A special answers its vyl info locally as well.
  EXPECT_EQ(TwkFetchVylInfo(OOP_FALSE, 1, 8, &vyl, buf, 0), 1);
  EXPECT_EQ(vyl.vylBits, 0xFFFFFFFF80800000u);
  EXPECT_EQ(TwkFetchVylInfo(0x20C, 1, 8, &vyl, buf, 0), 0);
  // A missing info record or buffer answers 0, and the check below shows no request was sent for
  // either.
  EXPECT_EQ(TwkFetchVylInfo(kText, 1, 8, nullptr, buf, 0), 0);
  EXPECT_EQ(TwkFetchVylInfo(kText, 1, 8, &vyl, nullptr, 0), 0);
  char chars[4] = {'a', 'b', 'c', 'd'};
  // A capacity of 0 or below answers 0 and leaves the buffer untouched.
  EXPECT_EQ(TwkFetchChars_(kText, 1, chars, 0), 0);
  EXPECT_EQ(chars[0], 'a');
  EXPECT_EQ(TwkFetchChars_(kText, 1, chars, -3), 0);
  EXPECT_EQ(chars[0], 'a');
  EXPECT_EQ(commandCount(), before);
  TwkErrorSType err;
  EXPECT_EQ(TwkErr(&err), 0);

  // Specials the checked rule refuses go to the session process.
  EXPECT_EQ(TwkFetchClass(0x24), OOP_NIL);
  EXPECT_EQ(TwkObjExists(0x20C), 0);
  EXPECT_EQ(TwkIsKindOf(SmallIntOop(1), TWK_CLASS_STRING), 0);
  const std::vector<uint8_t> codes = codesSince(before);
  EXPECT_EQ(codes, (std::vector<uint8_t>{17, 84, 107}));
  EXPECT_EQ(TwkErr(&err), 1);  // the peer knows no object 0x24
}

// The items that matter on the wire: 1-based indexes, the converted start
// index, the capacity a chars fetch asks for.
TEST_P(ObjectAccessTest, IndexesAndCapacitiesOnTheWire) {
  const size_t before = commandCount();
  char buf[1];
  // A buffer of 1 has room only for the terminator, so nothing is fetched and buf[0] reads '\0'.
  EXPECT_EQ(TwkFetchChars_(kText, 3, buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  TwkFetchObjInfoArgsSType args = {};
  args.startIndex = 3;
  // A negative size asks for no values. The buffer keeps its 0x5A and numReturned is 0.
  args.bufSize = -8;
  uint8_t small[1] = {0x5A};
  args.buffer = small;
  EXPECT_EQ(TwkFetchObjectInfo(kText, &args), 1);
  EXPECT_EQ(small[0], 0x5A);
  EXPECT_EQ(args.numReturned, 0);
  // The third request, whose index 1 goes out unchanged.
  TwkFetchByte(kText, 1);
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  ASSERT_EQ(got.size(), before + 3);
  const peer::PeerCommand &chars = got[before];
  EXPECT_EQ(chars.code, 16);
  // The chars fetch sends its start index as given.
  EXPECT_EQ(chars.items[1].scalar, 3u);
  EXPECT_EQ(chars.items[2].scalar, 0u);  // bufSize - 1
  const peer::PeerCommand &info = got[before + 1];
  EXPECT_EQ(info.code, 121);
  EXPECT_EQ(info.items[1].scalar, 2u);  // 0-based
  EXPECT_EQ(info.items[2].scalar, 0u);  // no room: no value asked for
  EXPECT_EQ(got[before + 2].items[1].scalar, 1u);
}

// The constants exports put into their requests.
// One value for the stores of the table below.
constexpr OopType kOneValue[1] = {SmallIntOop(1)};

// Each case sends exactly one request, and one item of it must hold the constant.
TEST_P(ObjectAccessTest, ConstantsOnTheWire) {
  const struct {
    const char *name;
    Call call;
    uint8_t code;
    size_t item;
    uint64_t value;
  } cases[] = {
      {"store oops: overlay 0",
       []() -> uint64_t {
         TwkStoreOops(kPoint, 1, kOneValue, 1);
         return 0;
       },
       70, 2, 0},
      {"overlay store oops: overlay 1",
       []() -> uint64_t {
         TwkOverlayStoreOops(kPoint, 1, kOneValue, 1);
         return 0;
       },
       70, 2, 1},
      {"overlay store named oops: overlay 1",
       []() -> uint64_t {
         TwkOverlayStoreNamedOops(kPoint, 1, kOneValue, 1);
         return 0;
       },
       68, 2, 1},
      {"overlay replace oops: overlay 1",
       []() -> uint64_t {
         TwkOverlayReplaceOops(kPoint, kOneValue, 1);
         return 0;
       },
       106, 1, 1},
      {"is kind of: flag 1", []() -> uint64_t { return TwkIsKindOf(kPoint, kText); }, 107, 2, 1},
      {"is kind of class: flag 0", []() -> uint64_t { return TwkIsKindOfClass(kPoint, kText); },
       107, 2, 0},
      {"is subclass of: flag 1", []() -> uint64_t { return TwkIsSubclassOf(kPointClass, kText); },
       108, 2, 1},
      {"is subclass of class: flag 0",
       []() -> uint64_t { return TwkIsSubclassOfClass(kPointClass, kText); }, 108, 2, 0},
      {"object in collection: the selector",
       []() -> uint64_t { return TwkObjInCollection(SmallIntOop(1), kSet); }, 112, 1, 236545},
      {"object in collection: flags 1",
       []() -> uint64_t { return TwkObjInCollection(SmallIntOop(1), kSet); }, 112, 3, 1},
      {"object in collection: environment 0",
       []() -> uint64_t { return TwkObjInCollection(SmallIntOop(1), kSet); }, 112, 4, 0},
      {"store byte: class nil",
       []() -> uint64_t {
         // Item 0 is the class, nil here, in the same request 118 that TwkStoreBytesInstanceOf
         // fills with a class.
         TwkStoreByte(kText, 1, 'a');
         return 0;
       },
       118, 0, OOP_NIL},
      {"new string: class String", []() -> uint64_t { return TwkNewString("abcd"); }, 90, 0,
       TWK_CLASS_STRING},
      {"new symbol: the text's length", []() -> uint64_t { return TwkNewSymbol("abcd"); }, 90, 1,
       4},
      {"create byte object: the value travels",
       []() -> uint64_t { return TwkCreateByteObj(kObjectClass, OOP_ILLEGAL, nullptr, 0, -7, 1); },
       82, 3, uint64_t(int64_t{-7})},
      {"create byte object: the flag travels",
       []() -> uint64_t { return TwkCreateByteObj(kObjectClass, OOP_ILLEGAL, nullptr, 0, -7, 1); },
       82, 4, 1},
      {"fetch object info: the retrieval flags",
       []() -> uint64_t {
         TwkFetchObjInfoArgsSType args = {};
         args.startIndex = 1;
         args.retrievalFlags = 0x42;
         return TwkFetchObjectInfo(kPoint, &args);
       },
       121, 3, 0x42},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = commandCount();
    c.call();
    const std::vector<peer::PeerCommand> got = rig.session.commands();
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got[before].code, c.code);
    ASSERT_GT(got[before].items.size(), c.item);
    EXPECT_EQ(got[before].items[c.item].scalar, c.value);
  }
  TwkErrorSType err;
  EXPECT_EQ(TwkErr(&err), 0) << err.number;
}

// Runs every test of the fixture twice, once per byte order, with names that say which.
INSTANTIATE_TEST_SUITE_P(ByteOrders, ObjectAccessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

// A report whose value buffer follows its header, as the interface lays it
// out.
struct ReportWithValue {
  // The values must follow the header directly, as the export reads them from there.
  TwkObjRepHdrSType hdr;
  OopType values[3];
};

class ObjRepTest : public ::testing::TestWithParam<bool> {};

TEST_P(ObjRepTest, NewObjectFromAReport) {
  rpc_test::ResetCallState();
  rpc_test::PeerRig rig(GetParam());
  peer::PeerServeObjectRequests(rig.session);
  fillStore(rig.session.store());
  rig.start();
  ReportWithValue rep = {};
  // Three references of 8 bytes each: 24.
  rep.hdr.valueBufSize = 24;
  // The first 2 values are named; the third is the one indexed value the size bits give.
  rep.hdr.namedSize = 2;
  rep.hdr.objId = OOP_ILLEGAL;
  rep.hdr.objClass = kPointClass;
  rep.hdr.idxSizeBits = uint64_t{1} << 24;  // pointers, one indexed value
  rep.values[0] = SmallIntOop(1);
  rep.values[1] = SmallIntOop(2);
  rep.values[2] = SmallIntOop(3);
  TwkNewOopUsingObjRep(&rep.hdr);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 0) << err.number << " " << err.message;
  EXPECT_NE(rep.hdr.objId, OOP_ILLEGAL);
  EXPECT_EQ(rep.hdr.objClass, kPointClass);
  EXPECT_EQ(rep.values[0], SmallIntOop(1));  // the value buffer is the caller's, untouched
  // Oop 3 is the indexed value, after the two named ones.
  EXPECT_EQ(TwkFetchOop(rep.hdr.objId, 3), SmallIntOop(3));
  EXPECT_EQ(TwkFetchNamedSize(rep.hdr.objId), 2);

  // Sizes that are not whole references, or negative: 2239, nothing sent.
  const size_t before = rig.session.commands().size();
  // 12 bytes is one and a half references, so 2239 is set and nothing is sent.
  rep.hdr.valueBufSize = 12;
  TwkNewOopUsingObjRep(&rep.hdr);
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2239);
  // Read as a signed size, this is negative.
  rep.hdr.valueBufSize = 0x80000000u;
  rep.hdr.idxSizeBits = 1;  // bytes
  TwkNewOopUsingObjRep(&rep.hdr);
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2239);
  // Neither refused call sent a request.
  EXPECT_EQ(rig.session.commands().size(), before);
  rig.finish();
  EXPECT_TRUE(rig.session.store().faults.empty());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ObjRepTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

}  // namespace object_access_test
