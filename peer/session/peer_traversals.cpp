// Traversals answered from the stand-in's object store.
#include "peer_traversals.h"

#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "peer_obj_reports.h"

namespace peer {

namespace {

// This error number is sent when a request's items have the wrong kinds, its reports cannot be
// decoded, or its selector is not accepted.
constexpr int32_t kWrongKind = 2094;
constexpr uint64_t kKernelCategory = 231169;
constexpr size_t kReportHeader = 40;

// A handler throws this to abandon its work; guarded catches it and replaces the whole reply with
// an error packet carrying the number and args.
struct Refused {
  int32_t number;
  std::vector<uint64_t> args;
};

// A reference to a stored object has 1 in its low three bits; references with any other tag, and
// kPeerOopIllegal, are never followed.
bool isObjectRef(uint64_t ref) {
  return (ref & 7) == 1 && ref != kPeerOopIllegal;
}

// One traversal in progress: the objects still to report with their depth.
struct Walk {
  // This is a breadth-first queue of (reference, depth) pairs, and the roots have depth 1.
  std::deque<std::pair<uint64_t, int32_t>> pending;
  // Every reference ever queued in this walk is kept here, so each object is reported at most
  // once, even inside cycles.
  std::set<uint64_t> seen;
  // This is the depth limit; 0 or less means no limit.
  int32_t level = 0;

  // Starting a walk discards whatever part of the previous walk was not yet fetched.
  void start(const PeerObjectStore &st, const std::vector<uint64_t> &roots, int32_t lvl) {
    pending.clear();
    seen.clear();
    level = lvl;
    for (uint64_t r : roots) enqueue(st, r, 1);
  }
  void enqueue(const PeerObjectStore &st, uint64_t ref, int32_t depth) {
    // The guard skips non-object references, references absent from the store and references
    // already seen, so pending only holds objects that were stored when queued.
    if (!isObjectRef(ref) || st.find(ref) == nullptr || !seen.insert(ref).second) return;
    pending.emplace_back(ref, depth);
  }
};

size_t reportSize(const PeerObjReport &r) {
  // Each report is a header plus its value padded to a multiple of 8; a 13-byte value takes 40 +
  // 16 = 56 bytes.
  return kReportHeader + ((r.value.size() + 7) & ~size_t{7});
}

// Writes the next part of the walk: as many whole reports as fit.
void answerPart(const PeerObjectStore &st, Walk &w, uint32_t allocated, PeerReply &r) {
  std::vector<PeerObjReport> part;
  size_t used = 0;
  while (!w.pending.empty()) {
    const auto [ref, depth] = w.pending.front();
    const PeerObject *o = st.find(ref);
    const PeerObjReport rep = o->report();
    // Reports are never split: the first report that does not fit ends this part. If even the
    // first report is too large, the request is refused with kPeerErrTravBufSize, naming that
    // object.
    if (used + reportSize(rep) > allocated) {
      if (part.empty()) throw Refused{kPeerErrTravBufSize, {ref}};
      break;
    }
    w.pending.pop_front();
    used += reportSize(rep);
    part.push_back(rep);
    // Children are queued only after their parent is accepted, and only below the level. With
    // level 2, the roots' children (depth 2) are reported, but their children are not.
    if (!o->isBytes && (w.level <= 0 || depth < w.level)) {
      for (const auto &nv : o->named) w.enqueue(st, nv.second, depth + 1);
      for (uint64_t v : o->indexed) w.enqueue(st, v, depth + 1);
    }
  }
  const PeerWriteMode mode = r.out.mode();
  const std::vector<uint8_t> body = PeerEncodeReports(part, mode.swapped);
  // The second argument is 1 only when nothing is pending, which marks the last part. Compression
  // is asked for only under full compression and only for a body over 200 bytes.
  r.out.travBuf(std::span<const uint8_t>(body), w.pending.empty() ? 1 : 0,
                mode.fullCompression && body.size() > 200);
}

// Request 79: every report becomes (or replaces) an object of the store.
void storeReports(PeerObjectStore &st, const PeerItem &item, bool swapped) {
  std::vector<PeerObjReport> reports;
  std::string why;
  if (PeerDecodeReports(item.bytes.data(), item.bytes.size(), swapped, reports, &why) !=
      PeerStatus::ok) {
    st.faults.push_back("request 79 reports: " + why);
    throw Refused{kWrongKind, {}};
  }
  for (const PeerObjReport &rep : reports) {
    PeerObject o;
    // An existing object is copied first, so fields that a report does not carry, such as instance
    // variable names, survive the replacement.
    if (const PeerObject *old = st.find(rep.objId)) o = *old;
    o.oop = rep.objId;
    o.objClass = rep.objClass;
    o.isBytes = (rep.idxSizeBits & 3) == kPeerImplBytes;
    o.isNsc = (rep.idxSizeBits & 3) == kPeerImplNsc;
    if (o.isBytes) {
      o.bytes = rep.value;
    } else {
      std::vector<uint64_t> words(rep.value.size() / 8);
      for (size_t i = 0; i < words.size(); i++) {
        uint64_t v = 0;
        // Each word is assembled with byte 0 of the group as its lowest byte. Trailing bytes that
        // do not fill a whole word are dropped.
        for (int b = 7; b >= 0; b--) v = (v << 8) | rep.value[i * 8 + size_t(b)];
        words[i] = v;
      }
      // A negative namedSize counts as 0, and a namedSize larger than the word count is clipped.
      // With 5 words and namedSize 2, there are 2 named values and 3 indexed values.
      const size_t named = std::min(words.size(), size_t(std::max<int16_t>(rep.namedSize, 0)));
      o.named.resize(named);
      for (size_t i = 0; i < named; i++) {
        // Named slots without a name are called iv1, iv2 and so on, while names kept from a
        // replaced object stay.
        if (o.named[i].first.empty()) o.named[i].first = "iv" + std::to_string(i + 1);
        o.named[i].second = words[i];
      }
      o.indexed.assign(words.begin() + long(named), words.end());
    }
    st.insert(std::move(o));
    st.dirty.insert(rep.objId);
  }
}

void answerRefusal(PeerReply &r, const Refused &e) {
  // The writer is rebuilt in the same mode, which throws away anything the handler already wrote,
  // so the reply holds only the error packet.
  r.out = PeerWriter(r.out.mode());
  PeerErrorRecord rec;
  rec.category = kKernelCategory;
  rec.number = e.number;
  rec.args = e.args;
  rec.message = "peer traversal error " + std::to_string(e.number);
  r.out.errorPacket(rec);
}

// Checks the kinds of a command's items; a mismatch is a fault of the client.
void expectKinds(PeerObjectStore &st, const PeerCommand &cmd,
                 std::initializer_list<ArgKind> kinds) {
  size_t i = 0;
  for (ArgKind k : kinds) {
    // A missing item counts as undef, which never matches an expected kind.
    const ArgKind got = i < cmd.items.size() ? cmd.items[i].kind : ArgKind::undef;
    // An empty array is accepted wherever an oopArray, byteArray or objReports is expected.
    const bool emptyOk =
        got == ArgKind::emptyArray &&
        (k == ArgKind::oopArray || k == ArgKind::byteArray || k == ArgKind::objReports);
    if (got != k && !emptyOk) {
      st.faults.push_back("request " + std::to_string(cmd.code) + " item " + std::to_string(i) +
                          " kind " + std::to_string(int(got)));
      throw Refused{kWrongKind, {}};
    }
    i++;
  }
}

template <typename F>
PeerHandler guarded(PeerObjectStore *st, F body) {
  // Only Refused is caught here; any other exception leaves the handler.
  return [st, body](const PeerCommand &cmd, PeerReply &r) {
    try {
      body(*st, cmd, r);
    } catch (const Refused &e) {
      answerRefusal(r, e);
    }
  };
}

}  // namespace

void PeerServeTraversals(PeerSession &session) {
  using K = ArgKind;
  PeerObjectStore *st = &session.store();
  // Requests 119, 38 and 120 share one walk, so request 38 continues whichever traversal this
  // session started last.
  auto walk = std::make_shared<Walk>();
  session.on(119, 5, guarded(st, [walk](PeerObjectStore &s, const PeerCommand &c, PeerReply &r) {
               expectKinds(s, c, {K::oop, K::int32, K::uint32, K::int32, K::oopArray});
               // Item 4 holds the roots and item 1 the level, and item 2 sizes this first part.
               walk->start(s, c.items[4].words, c.items[1].asInt());
               answerPart(s, *walk, uint32_t(c.items[2].scalar), r);
             }));
  session.on(38, 1, guarded(st, [walk](PeerObjectStore &s, const PeerCommand &c, PeerReply &r) {
               expectKinds(s, c, {K::uint32});
               answerPart(s, *walk, uint32_t(c.items[0].scalar), r);
             }));
  session.on(120, 9, guarded(st, [walk](PeerObjectStore &s, const PeerCommand &c, PeerReply &r) {
               expectKinds(s, c,
                           {K::oop, K::byteArray, K::oopArray, K::uint32, K::int32, K::oop,
                            K::int32, K::uint32, K::int32});
               // Only the selector yourself is performed: the receiver itself is the answer and
               // the root of the walk.
               if (c.items[1].asText() != "yourself") throw Refused{kWrongKind, {}};
               const uint64_t answer = c.items[0].scalar;
               walk->start(s, {answer}, c.items[4].asInt());
               r.out.oop(answer);
               answerPart(s, *walk, uint32_t(c.items[3].scalar), r);
             }));
  session.on(79, 2, guarded(st, [](PeerObjectStore &s, const PeerCommand &c, PeerReply &r) {
               expectKinds(s, c, {K::int32, K::objReports});
               storeReports(s, c.items[1], r.out.mode().swapped);
               r.out.result();
             }));
}

}  // namespace peer
