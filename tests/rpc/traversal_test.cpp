// Traversals against the stand-in's object store, in both byte orders, with
// and without compression, over several replies; the buffer checks of each
// export; TwkFindObjRep over crafted buffers; stores of report buffers.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "peer_object_requests.h"
#include "peer_traversals.h"
#include "support/rpc_peer_rig.h"
#include "support/small_int_oop.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_object.h"
#include "twk_oop.h"
#include "twk_traversal.h"

namespace traversal_test {

using rpc_test::SmallIntOop;
using rpc_test::TakeErrorNumber;

constexpr OopType kRoot = 0x100001;
constexpr OopType kRootClass = 0x100101;
constexpr OopType kChildClass = 0x100201;
constexpr int kChildren = 60;

constexpr OopType childRef(int i) {
  return 0x200001 + uint64_t(i) * 512;
}
constexpr OopType bytesRef(int i) {
  return 0x200101 + uint64_t(i) * 512;
}
std::string bytesOf(int i) {
  return std::string(size_t(20 + i), char('a' + i % 26));
}

// The root holds every child; each child its number and a byte object.
void fillStore(peer::PeerObjectStore &st) {
  peer::PeerObject root;
  root.oop = kRoot;
  root.objClass = kRootClass;
  for (int i = 0; i < kChildren; i++) root.indexed.push_back(childRef(i));
  st.insert(root);
  for (int i = 0; i < kChildren; i++) {
    peer::PeerObject child;
    child.oop = childRef(i);
    child.objClass = kChildClass;
    child.named = {{"n", SmallIntOop(i)}, {"text", bytesRef(i)}, {"root", kRoot}};
    st.insert(child);
    peer::PeerObject text;
    text.oop = bytesRef(i);
    text.objClass = TWK_CLASS_STRING;
    text.isBytes = true;
    const std::string b = bytesOf(i);
    text.bytes.assign(b.begin(), b.end());
    st.insert(text);
  }
}

// A traversal buffer of the given allocated size, 8-aligned.
struct TravBuf {
  explicit TravBuf(uint32_t allocated) : words((allocated + 8 + 7) / 8 + 1, 0) {
    buf()->allocatedBytes = allocated;
  }
  TwkTravBufType *buf() { return reinterpret_cast<TwkTravBufType *>(words.data()); }
  std::vector<uint64_t> words;
};

// The reports of a filled buffer, by object.
std::map<OopType, const TwkObjRepHdrSType *> reportsOf(TwkTravBufType *b) {
  std::map<OopType, const TwkObjRepHdrSType *> out;
  uint32_t at = 0;
  while (at + TWK_OBJ_REP_HDR_SIZE <= b->usedBytes) {
    auto *rep = reinterpret_cast<const TwkObjRepHdrSType *>(b->body + at);
    out[rep->objId] = rep;
    at += TWK_OBJ_REP_HDR_SIZE + ((rep->valueBufSize + 7) & ~7u);
  }
  EXPECT_EQ(at, b->usedBytes);
  return out;
}

const OopType *valueWords(const TwkObjRepHdrSType *rep) {
  return reinterpret_cast<const OopType *>(rep + 1);
}

struct Mode {
  bool bigEndian;
  bool compression;
};

class TraversalTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    peer::PeerServeObjectRequests(rig.session);
    peer::PeerServeTraversals(rig.session);
    fillStore(rig.session.store());
    rig.start();
  }
  void TearDown() override {
    rig.finish();
    EXPECT_TRUE(rig.session.store().faults.empty()) << rig.session.store().faults[0];
  }
  std::vector<peer::PeerCommand> commandsSince(size_t first) {
    std::vector<peer::PeerCommand> all = rig.session.commands();
    return std::vector<peer::PeerCommand>(all.begin() + long(first), all.end());
  }
  size_t commandCount() { return rig.session.commands().size(); }

  rpc_test::PeerRig rig{GetParam().bigEndian, GetParam().compression};
};

TEST_P(TraversalTest, WholeGraphOverSeveralReplies) {
  TravBuf tb(2048);
  const OopType roots[1] = {kRoot};
  std::map<OopType, std::vector<uint8_t>> seen;  // object -> its report, copied
  int replies = 1;
  BoolType done = TwkTraverseObjs(roots, 1, tb.buf(), 0);
  for (;;) {
    ASSERT_EQ(TakeErrorNumber(), 0);
    ASSERT_GT(tb.buf()->usedBytes, 0u);
    for (const auto &[oop, rep] : reportsOf(tb.buf())) {
      const auto *p = reinterpret_cast<const uint8_t *>(rep);
      EXPECT_EQ(seen.count(oop), 0u) << "reported twice: " << oop;
      seen[oop].assign(p, p + TwkObjRepSize_(rep));
    }
    if (done) break;
    ASSERT_LT(replies, 100);
    done = TwkMoreTraversal(tb.buf());
    replies++;
  }
  EXPECT_GE(replies, 3);
  ASSERT_EQ(seen.size(), size_t(1 + 2 * kChildren));

  // The reports hold the store's values, in the client's byte order.
  const auto *root = reinterpret_cast<const TwkObjRepHdrSType *>(seen[kRoot].data());
  EXPECT_EQ(root->objClass, kRootClass);
  EXPECT_EQ(root->valueBufSize, uint32_t(8 * kChildren));
  EXPECT_EQ(root->idxSizeBits >> 24, uint64_t(kChildren));
  EXPECT_EQ(valueWords(root)[7], childRef(7));
  for (int i : {0, 31, kChildren - 1}) {
    const auto *child = reinterpret_cast<const TwkObjRepHdrSType *>(seen[childRef(i)].data());
    EXPECT_EQ(child->namedSize, 3);
    EXPECT_EQ(valueWords(child)[0], SmallIntOop(i));
    EXPECT_EQ(valueWords(child)[1], bytesRef(i));
    const auto *text = reinterpret_cast<const TwkObjRepHdrSType *>(seen[bytesRef(i)].data());
    EXPECT_EQ(text->idxSizeBits & 3, uint64_t(TWK_IMPL_BYTES));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text + 1), text->valueBufSize),
              bytesOf(i));
  }

  // On the wire: 119 with the level, the allocated size, flags 0 and the
  // root; then 38 with the allocated size.
  const std::vector<peer::PeerCommand> cmds = commandsSince(0);
  ASSERT_EQ(cmds.size(), size_t(replies));
  ASSERT_EQ(cmds[0].code, 119);
  EXPECT_EQ(cmds[0].items[0].scalar, OOP_NIL);
  EXPECT_EQ(cmds[0].items[1].asInt(), 0);
  EXPECT_EQ(cmds[0].items[2].scalar, 2048u);
  EXPECT_EQ(cmds[0].items[3].asInt(), 0);
  EXPECT_EQ(cmds[0].items[4].words, std::vector<uint64_t>{kRoot});
  ASSERT_EQ(cmds[1].code, 38);
  EXPECT_EQ(cmds[1].items[0].scalar, 2048u);
}

TEST_P(TraversalTest, LevelsClampAndPerform) {
  TravBuf tb(64 * 1024);
  const OopType roots[1] = {kRoot};
  EXPECT_EQ(TwkClampedTraverseObjs(0x4444401, roots, 1, tb.buf(), 1), 1);
  EXPECT_EQ(reportsOf(tb.buf()).size(), 1u);
  EXPECT_EQ(TwkTraverseObjs(roots, 1, tb.buf(), 2), 1);
  EXPECT_EQ(reportsOf(tb.buf()).size(), size_t(1 + kChildren));

  // A record of the caller's: isRestart and usedBytes are cleared first.
  TwkClampedTravArgsSType args = {OOP_NIL, OOP_NIL, tb.buf(), 1, 0x2, 1};
  tb.buf()->usedBytes = 12345;
  const OopType child[1] = {childRef(3)};
  EXPECT_EQ(TwkClampedTrav(child, 1, &args), 1);
  EXPECT_EQ(args.isRestart, 0);
  EXPECT_EQ(reportsOf(tb.buf()).count(childRef(3)), 1u);

  // A message, then a traversal of its answer.
  TwkClampedTravArgsSType perf = {OOP_NIL, OOP_NIL, tb.buf(), 1, 0, 1};
  EXPECT_EQ(TwkPerformTrav_(childRef(5), "yourself", nullptr, 0, &perf, 9), 1);
  EXPECT_EQ(perf.resultOop, childRef(5));
  EXPECT_EQ(reportsOf(tb.buf()).count(childRef(5)), 1u);
  EXPECT_EQ(TwkPerformTraverse(kRoot, "yourself", nullptr, 0, tb.buf(), 1), 1);
  EXPECT_EQ(reportsOf(tb.buf()).count(kRoot), 1u);

  const std::vector<peer::PeerCommand> cmds = commandsSince(0);
  ASSERT_EQ(cmds.size(), 5u);
  EXPECT_EQ(cmds[0].items[0].scalar, 0x4444401u);  // the clamp
  EXPECT_EQ(cmds[0].items[1].asInt(), 1);
  EXPECT_EQ(cmds[2].items[3].asInt(), 0x2);  // the caller's retrieval flags
  ASSERT_EQ(cmds[3].code, 120);
  EXPECT_EQ(cmds[3].items[1].asText(), "yourself");
  EXPECT_EQ(cmds[3].items[3].scalar, 64u * 1024);
  EXPECT_EQ(cmds[3].items[4].asInt(), 1);
  EXPECT_EQ(cmds[3].items[7].scalar, 9u);  // the environment
  EXPECT_EQ(cmds[3].items[8].asInt(), 1);  // flags
  EXPECT_EQ(cmds[4].items[7].scalar, 0u);
}

// Missing and illegal buffers: 2217, and what each export then does.
TEST_P(TraversalTest, BufferChecks) {
  const OopType roots[1] = {kRoot};
  struct Case {
    const char *name;
    uint32_t allocated;  // 0: no buffer at all
    bool legal;
  };
  const std::vector<Case> cases = {
      {"no buffer", 0, false},      {"2,047 bytes", 2047, false}, {"2,052 bytes", 2052, false},
      {"2,040 bytes", 2040, false}, {"2,048 bytes", 2048, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TravBuf tb(c.allocated == 0 ? 2048 : c.allocated);
    TwkTravBufType *b = c.allocated == 0 ? nullptr : tb.buf();
    size_t before = commandCount();
    EXPECT_EQ(TwkTraverseObjs(roots, 1, b, 1), c.legal ? 1 : 0);
    EXPECT_EQ(TakeErrorNumber(), c.legal ? 0 : 2217);
    EXPECT_EQ(commandCount() - before, c.legal ? 1u : 0u);

    before = commandCount();
    TwkClampedTravArgsSType args = {OOP_NIL, OOP_NIL, b, 1, 0, 1};
    EXPECT_EQ(TwkClampedTrav(roots, 1, &args), c.legal ? 1 : 0);
    EXPECT_EQ(TakeErrorNumber(), c.legal ? 0 : 2217);
    EXPECT_EQ(commandCount() - before, c.legal ? 1u : 0u);

    // True both when complete and after 2217: the record tells.
    before = commandCount();
    EXPECT_EQ(TwkMoreTraversal(b), 1);
    EXPECT_EQ(TakeErrorNumber(), c.legal ? 0 : 2217);
    EXPECT_EQ(commandCount() - before, c.legal ? 1u : 0u);

    // The perform traversals send any buffer that exists, legal or not.
    before = commandCount();
    EXPECT_EQ(TwkPerformTraverse(kRoot, "yourself", nullptr, 0, b, 1), b != nullptr ? 1 : 0);
    EXPECT_EQ(TakeErrorNumber(), b != nullptr ? 0 : 2217);
    EXPECT_EQ(commandCount() - before, b != nullptr ? 1u : 0u);
    if (b != nullptr) {
      EXPECT_EQ(rig.session.commands().back().items[3].scalar, c.allocated);
    }
  }
  // Records without a buffer.
  TwkClampedTravArgsSType none = {OOP_NIL, OOP_NIL, nullptr, 1, 0, 1};
  const size_t before = commandCount();
  EXPECT_EQ(TwkPerformTrav(kRoot, "yourself", nullptr, 0, &none), 0);
  EXPECT_EQ(TakeErrorNumber(), 2217);
  EXPECT_EQ(TwkPerformTrav(kRoot, "yourself", nullptr, 0, nullptr), 0);
  EXPECT_EQ(TakeErrorNumber(), 2217);
  TwkStoreTravDoArgsSType store = {};
  EXPECT_EQ(TwkStoreTravDoTrav_(&store, &none), 0);
  EXPECT_EQ(TakeErrorNumber(), 2217);
  EXPECT_EQ(TwkStoreTravDoTravRefs_(nullptr, 0, nullptr, 0, &store, &none), 0);
  EXPECT_EQ(TakeErrorNumber(), 2217);
  TwkStoreTrav(nullptr, 0);
  EXPECT_EQ(TakeErrorNumber(), 2217);
  EXPECT_EQ(commandCount(), before);
}

TEST_P(TraversalTest, IllegalBufferTakesThePushedJump) {
  static jmp_buf jb;
  static TravBuf *tb;
  TravBuf small(2047);
  tb = &small;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    TwkMoreTraversal(tb->buf());
    TwkPopErrJump(jb);
    ADD_FAILURE() << "no jump";
  }
  EXPECT_EQ(TakeErrorNumber(), 2217);
  EXPECT_EQ(commandCount(), 0u);
}

// Reports fetched, changed and stored back (request 79), plain and with
// the flag that lets the buffer be compressed and reversed in place.
TEST_P(TraversalTest, StoreReportsBack) {
  for (int32_t flags : {0, 0x10}) {
    SCOPED_TRACE(flags);
    TravBuf tb(64 * 1024);
    const OopType roots[1] = {kRoot};
    ASSERT_EQ(TwkTraverseObjs(roots, 1, tb.buf(), 2), 1);
    TwkObjRepHdrSType *rep = TwkFindObjRep(tb.buf(), childRef(4));
    ASSERT_NE(rep, nullptr);
    reinterpret_cast<OopType *>(rep + 1)[0] = SmallIntOop(400 + flags);
    TwkStoreTrav(tb.buf(), flags);
    ASSERT_EQ(TakeErrorNumber(), 0);
    // The reports (well over 200 bytes) travel compressed when the flag
    // allows it or the session compresses everything.
    const peer::PeerCommand sent = rig.session.commands().back();
    ASSERT_EQ(sent.code, 79);
    bool compressed = false;
    for (const peer::PeerPacket &p : sent.packets) {
      if (p.arg == peer::ArgKind::objReports) compressed = p.uncompressedLength != 0;
    }
    EXPECT_EQ(compressed, flags == 0x10 || GetParam().compression);
    EXPECT_EQ(TwkFetchNamedOop(childRef(4), 1), SmallIntOop(400 + flags));
    EXPECT_EQ(TwkFetchNamedOop(childRef(4), 2), bytesRef(4));
    EXPECT_EQ(TwkFetchNamedOop(childRef(9), 1), SmallIntOop(9));
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, TraversalTest,
                         ::testing::Values(Mode{false, false}, Mode{true, false}, Mode{false, true},
                                           Mode{true, true}),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                           return std::string(info.param.bigEndian ? "BigEndian" : "LittleEndian") +
                                  (info.param.compression ? "Compressed" : "Plain");
                         });

// ---- Reports in crafted buffers, no session needed. ----

struct Crafted {
  // Reports with the given value sizes, ids 0x1001, 0x2001, ...
  explicit Crafted(const std::vector<uint32_t> &sizes, uint32_t allocated = 2048) : tb(allocated) {
    uint32_t at = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
      auto *rep = reinterpret_cast<TwkObjRepHdrSType *>(tb.buf()->body + at);
      rep->valueBufSize = sizes[i];
      rep->objId = 0x1001 + 0x1000 * i;
      at += TWK_OBJ_REP_HDR_SIZE + ((sizes[i] + 7) & ~7u);
    }
    tb.buf()->usedBytes = at;
  }
  TravBuf tb;
};

TEST(FindObjRep, CraftedBuffers) {
  rpc_test::ResetCallState();
  Crafted c({5, 0, 16, 3});
  const uint8_t *body = c.tb.buf()->body;
  struct Case {
    OopType obj;
    long offset;  // -1: not found
  };
  for (const Case &k : std::vector<Case>{
           {0x1001, 0}, {0x2001, 48}, {0x3001, 88}, {0x4001, 144}, {0x5001, -1}, {OOP_NIL, -1}}) {
    SCOPED_TRACE(k.obj);
    TwkObjRepHdrSType *rep = TwkFindObjRep(c.tb.buf(), k.obj);
    if (k.offset < 0) {
      EXPECT_EQ(rep, nullptr);
      EXPECT_EQ(TakeErrorNumber(), 2215);
    } else {
      EXPECT_EQ(reinterpret_cast<const uint8_t *>(rep) - body, k.offset);
      EXPECT_EQ(TakeErrorNumber(), 0);
    }
  }
  // valueBufSize 5: 45 bytes, 48 in the buffer.
  EXPECT_EQ(TwkObjRepSize_(TwkFindObjRep(c.tb.buf(), 0x1001)), 45);

  // Nothing used: not found.
  c.tb.buf()->usedBytes = 0;
  EXPECT_EQ(TwkFindObjRep(c.tb.buf(), 0x1001), nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2215);
  EXPECT_EQ(TwkFindObjRep(nullptr, 0x1001), nullptr);
  EXPECT_EQ(TakeErrorNumber(), 2217);
}

// A used size that ends inside a header, or lies beyond the allocation, or a
// report whose size runs past the end: the walk never reads past the buffer
// (the sanitizers watch an allocation of exactly its size).
TEST(FindObjRep, DamagedBuffersAreNotReadPast) {
  rpc_test::ResetCallState();
  struct Case {
    const char *name;
    uint32_t used;
    uint32_t firstValueSize;
  };
  for (const Case &k : std::vector<Case>{{"used ends inside the second header", 48 + 20, 5},
                                         {"used beyond the allocation", 100000, 5},
                                         {"a value size past the end", 2048, 0xFFFFFFF0u}}) {
    SCOPED_TRACE(k.name);
    const size_t total = TWK_TRAV_BUF_HDR_SIZE + 2048;
    std::unique_ptr<uint64_t[]> mem(new uint64_t[total / 8]());
    auto *b = reinterpret_cast<TwkTravBufType *>(mem.get());
    b->allocatedBytes = 2048;
    b->usedBytes = k.used;
    auto *first = reinterpret_cast<TwkObjRepHdrSType *>(b->body);
    first->valueBufSize = k.firstValueSize;
    first->objId = 0x1001;
    EXPECT_EQ(TwkFindObjRep(b, 0x1001), first);
    EXPECT_EQ(TwkFindObjRep(b, 0x9999901), nullptr);
    EXPECT_EQ(TakeErrorNumber(), 2215);
  }
}

}  // namespace traversal_test
