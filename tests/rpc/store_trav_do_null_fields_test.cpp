// NULL arrays inside the store-then-execute record, each with the count the
// record gives: a NULL source text (sourceSize 5) goes out as size 0 and an
// empty array and a NULL argument list (numArgs 3) as an empty array, as the
// execute and perform exports send a NULL array that comes as an argument
// with a count; a NULL list for the altered objects (capacity 4) is read as
// no room.  The blocking and the non-blocking exports alike.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "peer_obj_reports.h"
#include "support/nb_items.h"
#include "support/result_reports.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_nb.h"
#include "twk_traversal.h"

namespace store_trav_do_null_fields_test {

using peer::ArgKind;
using namespace rpc_test;

constexpr OopType kReceiver = 0x30001;
constexpr OopType kContext = 0x12401;
constexpr OopType kResult = 0x40001;
constexpr OopType kClampSpec = 0x9901;
constexpr uint32_t kTravBytes = 4096;

const NbWant kEmpty{ArgKind::emptyArray, 0, {}, {}};

NbWant boolItem(bool b) {
  return {ArgKind::boolean, b ? 1u : 0u, {}, {}};
}

// A traversal buffer of the given size with nothing in use.
struct FieldsTravBuf {
  explicit FieldsTravBuf(uint32_t allocated) : words((allocated + 8) / 8 + 1, 0) {
    buf()->allocatedBytes = allocated;
  }
  TwkTravBufType *buf() { return reinterpret_cast<TwkTravBufType *>(words.data()); }
  std::vector<uint64_t> words;
};

enum class Nulled { kText, kArgs, kAltered };

// A perform's selector, else an execute's source (5 bytes).
const char *textOf(int32_t kind) {
  return kind == TWK_STDO_PERFORM ? "yourself" : "3 + 4";
}

struct Records {
  OopType arguments[3] = {0x51, 0x52, 0x53};
  OopType altered[4] = {};
  FieldsTravBuf store{2048};
  FieldsTravBuf into{kTravBytes};
  TwkStoreTravDoArgsSType args = {};
  TwkClampedTravArgsSType trav = {};

  Records(int32_t kind, Nulled nulled) {
    args.kind = kind;
    args.doFlags = 1;
    args.alteredCapacity = 4;
    args.receiver = kReceiver;
    args.classOrContext = kContext;
    args.symbolList = OOP_NIL;
    args.sourceSize = 5;
    args.text = textOf(kind);
    args.args = arguments;
    args.numArgs = 3;
    args.environment = 2;
    args.storeBuffer = store.buf();
    args.altered = altered;
    if (nulled == Nulled::kText) args.text = nullptr;
    if (nulled == Nulled::kArgs) args.args = nullptr;
    if (nulled == Nulled::kAltered) args.altered = nullptr;
    trav = {kClampSpec, OOP_NIL, into.buf(), 2, 0, 1};
  }
};

// The arguments as they go out: the record's three, or none for NULL.
NbWant sentArgs(Nulled nulled) {
  return nulled == Nulled::kArgs ? kEmpty : NbOops({0x51, 0x52, 0x53});
}

// An execute's source size and text as they go out.
std::vector<NbWant> sentSource(Nulled nulled) {
  if (nulled == Nulled::kText) return {NbI64(0), kEmpty};
  return {NbI64(5), NbText("3 + 4")};
}

void append(std::vector<NbWant> &to, const std::vector<NbWant> &items) {
  to.insert(to.end(), items.begin(), items.end());
}

// The record's items before the altered objects' capacity, as requests 132
// and 166 send them (an execute with arguments as a perform).
std::vector<NbWant> doItems(int32_t kind, Nulled nulled) {
  if (kind != TWK_STDO_EXECUTE_STR) {
    return {NbI32(0),         NbI32(1), boolItem(true), NbOop(kReceiver), NbText(textOf(kind)),
            sentArgs(nulled), NbU32(2)};
  }
  std::vector<NbWant> w = {NbI32(0), NbI32(1), boolItem(false), NbOop(kContext)};
  append(w, sentSource(nulled));
  append(w, {NbOop(kReceiver), NbOop(OOP_NIL), NbU32(2)});
  return w;
}

std::vector<NbWant> items132(int32_t kind, Nulled nulled) {
  std::vector<NbWant> w = doItems(kind, nulled);
  append(w, {NbI32(4), NbReports("")});
  return w;
}

std::vector<NbWant> items166(int32_t kind, Nulled nulled) {
  std::vector<NbWant> w = doItems(kind, nulled);
  append(w, {NbI32(4), NbU32(kTravBytes), NbOop(kClampSpec), NbI32(2), NbI32(0), NbReports("")});
  return w;
}

// Request 172: the two object lists, the kind, then the kind's items; the
// capacity is cleared and the retrieval flags gain 0x10.
std::vector<NbWant> items172(int32_t kind, Nulled nulled) {
  std::vector<NbWant> w = {NbOops({0x11}), kEmpty, NbI32(0), NbI32(1), NbI32(kind)};
  if (kind == TWK_STDO_PERFORM) {
    append(w, {NbOop(kReceiver), NbText(textOf(kind)), sentArgs(nulled), NbU32(2)});
  } else {
    w.push_back(NbOop(kContext));
    append(w, sentSource(nulled));
    append(w, {NbOop(kReceiver), NbOop(OOP_NIL), NbU32(2)});
    if (kind == TWK_STDO_EXECUTE_WITH_ARGS) w.push_back(sentArgs(nulled));
  }
  append(w, {NbI32(0), NbU32(kTravBytes), NbOop(kClampSpec), NbI32(2), NbI32(0x10), NbReports("")});
  return w;
}

// The stand-in's replies: three altered objects where the request has them.
void reply(uint8_t code, peer::PeerWriter &o) {
  if (code != 172) o.oopArray(std::vector<uint64_t>{0x61, 0x71, 0x81});
  if (code == 132) {
    o.oop(kResult);
    o.boolItem(1);
    return;
  }
  if (code == 166) {
    o.boolItem(1);
  }
  o.oop(kResult);
  const std::vector<uint8_t> body = rpc_test::ResultReports(kResult, false);
  o.travBuf(std::span<const uint8_t>(body), code == 166 ? 1 : 0, false);
}

const OopType kFirst[1] = {0x11};

struct Case {
  const char *name;
  uint8_t code;
  bool nonBlocking;
  std::function<void(Records &)> call;
};

const Case kExports[] = {
    {"TwkStoreTravDo_", 132, false, [](Records &r) { TwkStoreTravDo_(&r.args); }},
    {"TwkNbStoreTravDo_", 132, true, [](Records &r) { TwkNbStoreTravDo_(&r.args); }},
    {"TwkStoreTravDoTrav_", 166, false, [](Records &r) { TwkStoreTravDoTrav_(&r.args, &r.trav); }},
    {"TwkNbStoreTravDoTrav_", 166, true,
     [](Records &r) { TwkNbStoreTravDoTrav_(&r.args, &r.trav); }},
    {"TwkStoreTravDoTravRefs_", 172, false,
     [](Records &r) { TwkStoreTravDoTravRefs_(kFirst, 1, nullptr, 0, &r.args, &r.trav); }},
    {"TwkNbStoreTravDoTravRefs_", 172, true,
     [](Records &r) { TwkNbStoreTravDoTravRefs_(kFirst, 1, nullptr, 0, &r.args, &r.trav); }},
};

// Runs the export against a fresh stand-in that takes a request of the
// given number of items; answers the one request it received.
peer::PeerCommand runExport(const Case &c, Records &r, size_t items) {
  ResetCallState();
  PeerRig rig(false);
  const uint8_t code = c.code;
  rig.session.on(code, int(items),
                 [code](const peer::PeerCommand &, peer::PeerReply &p) { reply(code, p.out); });
  rig.start();
  c.call(r);
  if (c.nonBlocking) NbCollect();
  EXPECT_EQ(TakeErrorNumber(), 0);
  rig.finish();
  const auto cmds = rig.session.commands();
  EXPECT_EQ(cmds.size(), 1u);
  return cmds.empty() ? peer::PeerCommand{} : cmds.back();
}

std::vector<NbWant> itemsFor(uint8_t code, int32_t kind, Nulled nulled) {
  if (code == 132) return items132(kind, nulled);
  return code == 166 ? items166(kind, nulled) : items172(kind, nulled);
}

TEST(StoreTravDoNullFieldsTest, ANullTextOrArgumentListGoesOutAsAnEmptyArray) {
  struct Field {
    const char *what;
    int32_t kind;
    Nulled nulled;
  };
  const Field fields[] = {
      {"no source text, sourceSize 5", TWK_STDO_EXECUTE_STR, Nulled::kText},
      {"no perform arguments, numArgs 3", TWK_STDO_PERFORM, Nulled::kArgs},
      {"no execute arguments, numArgs 3", TWK_STDO_EXECUTE_WITH_ARGS, Nulled::kArgs},
  };
  for (const Case &c : kExports) {
    for (const Field &f : fields) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.what);
      Records r(f.kind, f.nulled);
      const std::vector<NbWant> want = itemsFor(c.code, f.kind, f.nulled);
      const peer::PeerCommand cmd = runExport(c, r, want.size());
      NbExpectItems(cmd, want);
    }
  }
}

// The altered objects the reply carries go nowhere, and the record's count
// says none arrived.
TEST(StoreTravDoNullFieldsTest, ANullListForTheAlteredObjectsIsNoRoom) {
  for (const Case &c : kExports) {
    // Request 172 has no altered objects.
    if (c.code == 172) continue;
    SCOPED_TRACE(c.name);
    Records r(TWK_STDO_PERFORM, Nulled::kAltered);
    const std::vector<NbWant> want = itemsFor(c.code, TWK_STDO_PERFORM, Nulled::kAltered);
    const peer::PeerCommand cmd = runExport(c, r, want.size());
    NbExpectItems(cmd, want);
    EXPECT_EQ(r.args.alteredCapacity, 0);
    EXPECT_EQ(r.args.completed, 1);
  }
}

}  // namespace store_trav_do_null_fields_test
