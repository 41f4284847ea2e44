// The object requests of the stand-in session process, answered from its
// store.
#include "peer_object_requests.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace peer {

namespace {

using K = ArgKind;
using Items = std::vector<PeerItem>;

// Answers of request 112.
constexpr uint64_t kOopTrue = 0x10C;
constexpr uint64_t kOopFalse = 0x0C;
constexpr uint64_t kKernelCategory = 231169;

// A request the store refuses: answered as an error packet.
struct StoreError {
  // Error number and arguments copied into the error record of the packet.
  int32_t number;
  std::vector<uint64_t> args;
};

// Thrown out of any handler and turned into an error packet by the wrapper in
// PeerServeObjectRequests.
[[noreturn]] void refuse(int32_t number, std::vector<uint64_t> args) {
  throw StoreError{number, std::move(args)};
}

uint64_t smallInt(int64_t v) {
  // Shifts the value left three bits and sets tag bit 2, so 5 becomes 42; used for index and count
  // arguments in error records.
  return (uint64_t(v) << 3) | 2;
}

PeerObject &object(PeerObjectStore &st, uint64_t oop) {
  // A missing oop is refused with kPeerErrNoObject and the oop as its one argument.
  PeerObject *o = st.find(oop);
  if (o == nullptr) refuse(kPeerErrNoObject, {oop});
  return *o;
}

PeerObject &pointers(PeerObjectStore &st, uint64_t oop) {
  PeerObject &o = object(st, oop);
  // Refused with kPeerErrWrongKind when the object holds bytes.
  if (o.isBytes) refuse(kPeerErrWrongKind, {oop});
  return o;
}

PeerObject &byteObject(PeerObjectStore &st, uint64_t oop) {
  PeerObject &o = object(st, oop);
  // Refused with kPeerErrWrongKind when the object holds pointers.
  if (!o.isBytes) refuse(kPeerErrWrongKind, {oop});
  return o;
}

// Checks a 1-based index: 1 to size, or to size + 1 where one may grow.
void checkIndex(uint64_t oop, int64_t index, int64_t size, bool mayGrow) {
  // With size 4, indexes 1 to 4 pass, or 1 to 5 with mayGrow; the refusal names the oop and the
  // tagged index.
  if (index < 1 || index > size + (mayGrow ? 1 : 0))
    refuse(kPeerErrIndexRange, {oop, smallInt(index)});
}

// Every value of a pointer object, named first.
std::vector<uint64_t> allValues(const PeerObject &o) {
  std::vector<uint64_t> v;
  for (const auto &nv : o.named) v.push_back(nv.second);
  v.insert(v.end(), o.indexed.begin(), o.indexed.end());
  return v;
}

int64_t allSize(const PeerObject &o) {
  // Named count plus indexedSize(); the index space of storeAll and request 28.
  return int64_t(o.named.size()) + o.indexedSize();
}

// Stores values from the 1-based index over named then indexed values.
void storeAll(PeerObject &o, int64_t start, const std::vector<uint64_t> &values, bool overlay) {
  // Named values come first: with 2 named and 3 indexed, start 3 writes indexed[0], and start 6
  // appends.
  checkIndex(o.oop, start, allSize(o), true);
  int64_t i = start - 1;
  for (uint64_t v : values) {
    // With overlay, an OOP_ILLEGAL value leaves its slot as it is but still moves on, and still
    // appends a nil slot past the end.
    const bool skip = overlay && v == kPeerOopIllegal;
    if (i < int64_t(o.named.size())) {
      if (!skip) o.named[size_t(i)].second = v;
    } else {
      const size_t k = size_t(i - int64_t(o.named.size()));
      // The start check allows at most one past the end, and each step moves one slot, so growth
      // is always by one append at the end.
      if (k == o.indexed.size()) o.indexed.push_back(kPeerOopNil);
      if (!skip) o.indexed[k] = v;
    }
    i++;
  }
}

void storeIndexed(PeerObject &o, int64_t start, const std::vector<uint64_t> &values) {
  // Indexes count indexed values only; a run past the end appends one slot per value.
  checkIndex(o.oop, start, int64_t(o.indexed.size()), true);
  size_t k = size_t(start - 1);
  for (uint64_t v : values) {
    if (k == o.indexed.size()) o.indexed.push_back(kPeerOopNil);
    o.indexed[k++] = v;
  }
}

void storeNamed(PeerObject &o, int64_t start, const std::vector<uint64_t> &values, bool overlay) {
  // An empty run stores nothing and is never checked, even with an out-of-range start.
  if (values.empty()) return;
  checkIndex(o.oop, start, int64_t(o.named.size()), false);
  // Named values never grow, so both the first and the last slot of the run must be in range.
  checkIndex(o.oop, start + int64_t(values.size()) - 1, int64_t(o.named.size()), false);
  size_t k = size_t(start - 1);
  for (uint64_t v : values) {
    if (!(overlay && v == kPeerOopIllegal)) o.named[k].second = v;
    k++;
  }
}

// At most count values from the 1-based start (start may be one past the
// end: nothing).
std::vector<uint64_t> slice(const PeerObject &o, const std::vector<uint64_t> &all, int64_t start,
                            int64_t count) {
  checkIndex(o.oop, start, int64_t(all.size()), true);
  // Negative counts give nothing: with 5 values, start 4 and count 10, n is 2; start 6 gives 0.
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, int64_t(all.size()) - start + 1));
  return std::vector<uint64_t>(all.begin() + (start - 1), all.begin() + (start - 1 + n));
}

// The class object a reference names, and its chain of superclasses.
bool inherits(PeerObjectStore &st, uint64_t cls, uint64_t ancestor) {
  // Walks superclass links from cls; a class counts as inheriting from itself. A missing class
  // ends the walk false, and so does a chain longer than 64 steps.
  for (int depth = 0; depth < 64 && cls != kPeerOopNil; depth++) {
    if (cls == ancestor) return true;
    const PeerObject *c = st.find(cls);
    if (c == nullptr) return false;
    cls = c->namedValue("superclass");
  }
  return false;
}

PeerObject newInstance(PeerObjectStore &st, uint64_t cls) {
  // Refused when the class is missing; named values follow the class's instVarNames, all nil, and
  // bytesClass decides the kind.
  PeerObject o;
  o.objClass = cls;
  const PeerObject &c = object(st, cls);
  for (const std::string &n : c.instVarNames) o.named.push_back({n, kPeerOopNil});
  o.isBytes = c.bytesClass;
  return o;
}

// The object id argument: OOP_ILLEGAL asks for a new object.
uint64_t placeObject(PeerObjectStore &st, PeerObject o, uint64_t objId) {
  // 0 is handed to insert in place of OOP_ILLEGAL; the oop insert returns is marked dirty and
  // returned.
  o.oop = objId == kPeerOopIllegal ? 0 : objId;
  const uint64_t oop = st.insert(std::move(o));
  st.dirty.insert(oop);
  return oop;
}

void answerTracked(PeerReply &r, const std::vector<uint64_t> &all, int32_t capacity) {
  // A negative capacity counts as 0; with 5 values and capacity 3, three go out and the flag is 1,
  // telling that more remain.
  const size_t n = std::min<size_t>(all.size(), size_t(std::max(0, capacity)));
  r.out.oopArray(std::vector<uint64_t>(all.begin(), all.begin() + n));
  r.out.boolItem(all.size() > n ? 1 : 0);
}

// Follows one path of named-value indexes; false when a step leaves the
// objects or their named values.
bool followPath(PeerObjectStore &st, uint64_t root, const std::vector<uint64_t> &elements,
                size_t first, size_t count, uint64_t *end, PeerObject **holder, int64_t *last) {
  // Each element is a 1-based index into the current object's named values; at the last step the
  // holding object and that index are kept so request 72 can write the slot.
  uint64_t cur = root;
  for (size_t k = 0; k < count; k++) {
    PeerObject *o = st.find(cur);
    const int64_t idx = int64_t(elements[first + k]);
    if (o == nullptr || o->isBytes || idx < 1 || idx > int64_t(o->named.size())) return false;
    if (k + 1 == count) {
      *holder = o;
      *last = idx;
    }
    cur = o->named[size_t(idx - 1)].second;
  }
  *end = cur;
  // An empty path reports failure even though end is set to the root.
  return count > 0;
}

int64_t namedRaw(const PeerObject &o, const char *name) {
  return int64_t(o.namedValue(name));
}

void dateObjectOut(PeerReply &r, const PeerObject &o) {
  // Raw named values taken as signed integers, not as tagged oops.
  const int64_t micros = namedRaw(o, "micros");
  const int64_t offset = namedRaw(o, "offset");
  const int64_t perDay = 86400000000LL;
  // Division truncates toward zero, so negative times are moved back one day: micros -1 gives day
  // -1 and ofDay 86399999999, which is year 1969, day 365.
  int64_t days = micros / perDay;
  int64_t ofDay = micros % perDay;
  if (ofDay < 0) {
    ofDay += perDay;
    days--;
  }
  int64_t year = 0;
  int64_t day = 0;
  PeerCivilFromDays(days, &year, &day);
  // Reply order: micros, offset, time of day in microseconds, offset again, year, 1-based day of
  // year, then true.
  r.out.i64(micros);
  r.out.int32(int32_t(offset));
  r.out.i64(ofDay);
  r.out.int32(int32_t(offset));
  r.out.int32(int32_t(year));
  r.out.int32(int32_t(day));
  r.out.boolItem(1);
}

using Handler = std::function<void(PeerObjectStore &, const Items &, PeerReply &)>;

// A request code, the kinds its items must have in order, and the handler that answers it.
struct Request {
  uint8_t code;
  std::vector<K> items;
  Handler handler;
};

bool isArrayKind(K k) {
  // Array kinds that an emptyArray item may stand for in the kind check.
  return k == K::oopArray || k == K::byteArray || k == K::intArray || k == K::i64Array ||
         k == K::u64Array || k == K::u16Array;
}

// The table each entry of which PeerServeObjectRequests registers; handlers receive items whose
// kinds have already been checked.
std::vector<Request> requests() {
  const auto oopsOut = [](PeerReply &r, const std::vector<uint64_t> &v) { r.out.oopArray(v); };
  return {
      // ---- Fetching. ----
      {15,
       {K::oop, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Answers the byte at a 1-based index of a byte object.
         PeerObject &o = byteObject(st, it[0].scalar);
         const int64_t i = int64_t(it[1].scalar);
         checkIndex(o.oop, i, int64_t(o.bytes.size()), false);
         r.out.byteItem(o.bytes[size_t(i - 1)]);
       }},
      {16,
       {K::oop, K::i64, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = byteObject(st, it[0].scalar);
         const int64_t start = int64_t(it[1].scalar);
         checkIndex(o.oop, start, int64_t(o.bytes.size()), true);
         // At most it[2] bytes from start; start one past the end or a negative count gives an
         // empty array.
         const int64_t n = std::max<int64_t>(
             0, std::min<int64_t>(int64_t(it[2].scalar), int64_t(o.bytes.size()) - start + 1));
         r.out.byteArray(std::span<const uint8_t>(o.bytes.data() + (start - 1), size_t(n)));
       }},
      {17,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Any object, bytes or pointers, answers its class.
         r.out.oop(object(st, it[0].scalar).objClass);
       }},
      {18,
       {K::oop, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Answers one indexed value; named values are not counted in this index.
         PeerObject &o = pointers(st, it[0].scalar);
         const int64_t i = int64_t(it[1].scalar);
         checkIndex(o.oop, i, int64_t(o.indexed.size()), false);
         r.out.oop(o.indexed[size_t(i - 1)]);
       }},
      {19,
       {K::oop, K::i64, K::int32},
       [oopsOut](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         oopsOut(r, slice(o, o.indexed, int64_t(it[1].scalar), it[2].asInt()));
       }},
      {20,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Works for both kinds of object; only the indexed count is given.
         r.out.i64(object(st, it[0].scalar).indexedSize());
       }},
      {21,
       {K::oop, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         const int64_t i = int64_t(it[1].scalar);
         checkIndex(o.oop, i, int64_t(o.named.size()), false);
         r.out.oop(o.named[size_t(i - 1)].second);
       }},
      {22,
       {K::oop, K::i64, K::int32},
       [oopsOut](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Named values only, copied into a list for slice.
         PeerObject &o = pointers(st, it[0].scalar);
         std::vector<uint64_t> named;
         for (const auto &nv : o.named) named.push_back(nv.second);
         oopsOut(r, slice(o, named, int64_t(it[1].scalar), it[2].asInt()));
       }},
      {23,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         r.out.int32(int32_t(object(st, it[0].scalar).named.size()));
       }},
      {24,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Only the low two bits of the info flags are answered.
         r.out.int32(object(st, it[0].scalar).info().flagBits & 3);
       }},
      {25,
       {K::oop, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // One value over named then indexed values, as in storeAll.
         PeerObject &o = pointers(st, it[0].scalar);
         const std::vector<uint64_t> all = allValues(o);
         const int64_t i = int64_t(it[1].scalar);
         checkIndex(o.oop, i, int64_t(all.size()), false);
         r.out.oop(all[size_t(i - 1)]);
       }},
      {26,
       {K::oop, K::i64, K::int32},
       [oopsOut](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         oopsOut(r, slice(o, allValues(o), int64_t(it[1].scalar), it[2].asInt()));
       }},
      {28,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         r.out.i64(allSize(object(st, it[0].scalar)));
       }},
      {88,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // A missing name value answers nil.
         const uint64_t name = object(st, it[0].scalar).namedValue("name");
         r.out.oop(name == kPeerOopIllegal ? kPeerOopNil : name);
       }},
      {174,
       {K::oop, K::int32},
       [oopsOut](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Pairs of name then value; the capacity counts single values, so an odd capacity cuts a
         // pair in half.
         std::vector<uint64_t> pairs;
         for (const auto &[name, value] : object(st, it[0].scalar).dynamicIvs) {
           pairs.push_back(name);
           pairs.push_back(value);
         }
         pairs.resize(std::min<size_t>(pairs.size(), size_t(std::max(0, it[1].asInt()))));
         oopsOut(r, pairs);
       }},
      {176,
       {K::oop, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &o = object(st, it[0].scalar);
         // An unset dynamic value answers nil.
         auto found = o.dynamicIvs.find(it[1].scalar);
         r.out.oop(found == o.dynamicIvs.end() ? kPeerOopNil : found->second);
       }},
      {184,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         r.out.i64(int64_t(object(st, it[0].scalar).dynamicIvs.size()));
       }},
      // ---- Object information. ----
      {121,
       {K::oop, K::i64, K::i64, K::int32, K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // The object info is written whatever the capacity; values follow only for a positive
         // capacity.
         PeerObject &o = object(st, it[0].scalar);
         const int64_t start = int64_t(it[1].scalar) + 1;  // sent 0-based
         const int64_t capacity = int64_t(it[2].scalar);
         r.out.objInfo(o.info());
         if (capacity <= 0) return;
         if (o.isBytes) {
           checkIndex(o.oop, start, int64_t(o.bytes.size()), true);
           const int64_t n = std::min<int64_t>(capacity, int64_t(o.bytes.size()) - start + 1);
           r.out.byteArray(std::span<const uint8_t>(o.bytes.data() + (start - 1), size_t(n)));
         } else {
           // The capacity is in bytes, so 20 gives 2 values; an NSC answers its indexed values
           // alone.
           r.out.oopArray(slice(o, o.isNsc ? o.indexed : allValues(o), start, capacity / 8));
         }
       }},
      {195,
       {K::oop, K::i64, K::i64, K::int32, K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = object(st, it[0].scalar);
         // Unlike request 121, start here is already 1-based.
         const int64_t start = int64_t(it[1].scalar);
         const int64_t capacity = int64_t(it[2].scalar);
         PeerObjInfo info = o.info();
         info.vylBits = o.isBytes ? 1 : 0;  // 7-bit text, for the test's sake
         // Marks the reply as carrying the extended object info.
         r.vylObjInfo = true;
         r.out.objInfo(info, true);
         if (capacity <= 0) return;
         if (o.isBytes) {
           checkIndex(o.oop, start, int64_t(o.bytes.size()), true);
           const int64_t n = std::min<int64_t>(capacity, int64_t(o.bytes.size()) - start + 1);
           r.out.byteArray(std::span<const uint8_t>(o.bytes.data() + (start - 1), size_t(n)));
         } else {
           r.out.oopArray(slice(o, allValues(o), start, capacity / 8));
         }
       }},
      // ---- Storing. ----
      {65,
       {K::oop, K::i64, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // One indexed value; one past the end appends.
         storeIndexed(o, int64_t(it[1].scalar), {it[2].scalar});
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {66,
       {K::oop, K::i64, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         storeIndexed(o, int64_t(it[1].scalar), it[2].words);
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {67,
       {K::oop, K::i64, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         storeNamed(o, int64_t(it[1].scalar), {it[2].scalar}, false);
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {68,
       {K::oop, K::i64, K::boolean, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Item 2 turns on overlay, so OOP_ILLEGAL entries keep the old named values.
         storeNamed(o, int64_t(it[1].scalar), it[3].words, it[2].scalar != 0);
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {70,
       {K::oop, K::i64, K::boolean, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Writes across named then indexed values; growth is only at the end of the indexed ones.
         storeAll(o, int64_t(it[1].scalar), it[3].words, it[2].scalar != 0);
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {198,
       {K::oop, K::i64, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         storeAll(o, int64_t(it[1].scalar), {it[2].scalar}, false);
         st.dirty.insert(o.oop);
         // Answers the total size after the store, which has grown by one when the start was one
         // past the end.
         r.out.int32(int32_t(allSize(o)));
       }},
      {104,
       {K::oop, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Replaces all indexed values; named values stay.
         o.indexed = it[1].words;
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {106,
       {K::oop, K::boolean, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         const std::vector<uint64_t> &v = it[2].words;
         const bool overlay = it[1].scalar != 0;
         // Without overlay the indexed values are cleared first, so the run rewrites the named
         // values and rebuilds the indexed ones from the array.
         if (!overlay) o.indexed.clear();
         if (!v.empty()) storeAll(o, 1, v, overlay);
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {118,
       {K::oop, K::oop, K::i64, K::byteArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Item 1 is the byte object; item 0 is a class to set, and nil leaves the class as it
         // was.
         PeerObject &o = byteObject(st, it[1].scalar);
         const int64_t start = int64_t(it[2].scalar);
         checkIndex(o.oop, start, int64_t(o.bytes.size()), true);
         const std::vector<uint8_t> &b = it[3].bytes;
         // Writing past the end grows the bytes: 3 bytes, start 4 and 2 new bytes give 5.
         if (size_t(start - 1) + b.size() > o.bytes.size())
           o.bytes.resize(size_t(start - 1) + b.size());
         std::copy(b.begin(), b.end(), o.bytes.begin() + (start - 1));
         if (it[0].scalar != kPeerOopNil) o.objClass = it[0].scalar;
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {149,
       {K::oop, K::i64},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = object(st, it[0].scalar);
         const int64_t n = int64_t(it[1].scalar);
         // A negative size is refused; growing pads with zero bytes or nil values, shrinking drops
         // the tail.
         if (n < 0) refuse(kPeerErrIndexRange, {o.oop, smallInt(n)});
         if (o.isBytes) {
           o.bytes.resize(size_t(n));
         } else {
           o.indexed.resize(size_t(n), kPeerOopNil);
         }
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {175,
       {K::oop, K::oop, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // object() refuses a missing oop before the map is written.
         object(st, it[0].scalar).dynamicIvs[it[1].scalar] = it[2].scalar;
         st.dirty.insert(it[0].scalar);
         r.out.result();
       }},
      // ---- Creating. ----
      {41,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         r.out.oop(placeObject(st, newInstance(st, it[0].scalar), kPeerOopIllegal));
       }},
      {42,
       {K::oopArray, K::i64Array},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const std::vector<uint64_t> &classes = it[0].words;
         const std::vector<uint64_t> &sizes = it[1].words;
         // Classes and sizes are parallel lists; a length mismatch is refused without arguments.
         if (classes.size() != sizes.size()) refuse(kPeerErrIndexRange, {});
         std::vector<uint64_t> made;
         for (size_t i = 0; i < classes.size(); i++) {
           PeerObject o = newInstance(st, classes[i]);
           // Each size gives that many nil indexed values after the class's named ones.
           o.indexed.assign(size_t(sizes[i]), kPeerOopNil);
           made.push_back(placeObject(st, std::move(o), kPeerOopIllegal));
         }
         r.out.oopArray(made);
       }},
      {81,
       {K::oop, K::oop, K::int32, K::int32, K::boolean, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject o = newInstance(st, it[0].scalar);
         // The count in item 2 must equal the number of values; a negative count counts as 0.
         if (size_t(std::max(0, it[2].asInt())) != it[5].words.size()) {
           refuse(kPeerErrIndexRange, {smallInt(it[2].asInt())});
         }
         size_t k = 0;
         // The first values fill the named slots and the rest become indexed values: 2 named and 5
         // values leave 3 indexed.
         for (; k < o.named.size() && k < it[5].words.size(); k++)
           o.named[k].second = it[5].words[k];
         o.indexed.assign(it[5].words.begin() + k, it[5].words.end());
         // Item 1 is the object id, OOP_ILLEGAL for a fresh oop.
         r.out.oop(placeObject(st, std::move(o), it[1].scalar));
       }},
      {82,
       {K::oop, K::oop, K::i64, K::int32, K::boolean, K::byteArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // The declared byte size must equal the bytes sent; the class is taken as given, without
         // a lookup.
         if (int64_t(it[2].scalar) != int64_t(it[5].bytes.size())) {
           refuse(kPeerErrIndexRange, {smallInt(int64_t(it[2].scalar))});
         }
         PeerObject o;
         o.objClass = it[0].scalar;
         o.isBytes = true;
         o.bytes = it[5].bytes;
         r.out.oop(placeObject(st, std::move(o), it[1].scalar));
       }},
      {90,
       {K::oop, K::i64, K::byteArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // As request 82 but always with a fresh oop.
         if (int64_t(it[1].scalar) != int64_t(it[2].bytes.size())) {
           refuse(kPeerErrIndexRange, {smallInt(int64_t(it[1].scalar))});
         }
         PeerObject o;
         o.objClass = it[0].scalar;
         o.isBytes = true;
         o.bytes = it[2].bytes;
         r.out.oop(placeObject(st, std::move(o), kPeerOopIllegal));
       }},
      {43,
       {K::objReports},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         std::vector<PeerObjReport> reports;
         std::string why;
         // Decoded in the reply's byte order; anything but exactly one report is refused.
         if (PeerDecodeReports(it[0].bytes.data(), it[0].bytes.size(), r.out.mode().swapped,
                               reports, &why) != PeerStatus::ok ||
             reports.size() != 1) {
           refuse(kPeerErrWrongKind, {});
         }
         const PeerObjReport &in = reports[0];
         PeerObject o;
         o.objClass = in.objClass;
         // The low two bits of idxSizeBits give the implementation; only kPeerImplBytes makes a
         // byte object.
         const uint64_t impl = in.idxSizeBits & 3;
         if (impl == kPeerImplBytes) {
           o.isBytes = true;
           o.bytes = in.value;
         } else {
           // Bytes are read as 8-byte words in this machine's order; a trailing part shorter than
           // 8 bytes is dropped.
           std::vector<uint64_t> words(in.value.size() / 8);
           memcpy(words.data(), in.value.data(), words.size() * 8);
           // The named count is limited to the words present, and a negative count counts as 0.
           const size_t named =
               std::min<size_t>(words.size(), size_t(std::max<int16_t>(0, in.namedSize)));
           for (size_t i = 0; i < named; i++)
             o.named.push_back({"iv" + std::to_string(i + 1), words[i]});
           o.indexed.assign(words.begin() + named, words.end());
           o.isNsc = impl == kPeerImplNsc;
         }
         const uint64_t oop = placeObject(st, std::move(o), in.objId);
         PeerObjReport out = st.find(oop)->report();
         out.value.clear();  // the header alone
         // The reply is the report of the stored object, re-encoded in the same byte order.
         r.out.travBuf(PeerEncodeReports({out}, r.out.mode().swapped), 0, false);
       }},
      // ---- Collections and membership. ----
      {2,
       {K::oop, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Adds only absent members; a member repeated in the argument is also added once, as the
         // search sees earlier additions.
         for (uint64_t m : it[1].words) {
           if (std::find(o.indexed.begin(), o.indexed.end(), m) == o.indexed.end())
             o.indexed.push_back(m);
         }
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {3,
       {K::oop, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // As request 2 for a single member.
         if (std::find(o.indexed.begin(), o.indexed.end(), it[1].scalar) == o.indexed.end()) {
           o.indexed.push_back(it[1].scalar);
         }
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {55,
       {K::oop, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Removes the first occurrence only; the object is marked dirty even when nothing was
         // removed.
         auto found = std::find(o.indexed.begin(), o.indexed.end(), it[1].scalar);
         const bool removed = found != o.indexed.end();
         if (removed) o.indexed.erase(found);
         st.dirty.insert(o.oop);
         r.out.boolItem(removed ? 1 : 0);
       }},
      {56,
       {K::oop, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Each member found is removed; the answer is false if any was missing, yet the others
         // are removed anyway.
         bool all = true;
         for (uint64_t m : it[1].words) {
           auto found = std::find(o.indexed.begin(), o.indexed.end(), m);
           if (found == o.indexed.end()) {
             all = false;
           } else {
             o.indexed.erase(found);
           }
         }
         st.dirty.insert(o.oop);
         r.out.boolItem(all ? 1 : 0);
       }},
      {148,
       {K::oop, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &o = pointers(st, it[0].scalar);
         // Searches indexed values only.
         r.out.boolItem(std::count(o.indexed.begin(), o.indexed.end(), it[1].scalar) != 0 ? 1 : 0);
       }},
      {86,
       {K::oop, K::byteArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = byteObject(st, it[0].scalar);
         // Appends bytes at the end, without an index.
         o.bytes.insert(o.bytes.end(), it[1].bytes.begin(), it[1].bytes.end());
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {87,
       {K::oop, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject &o = pointers(st, it[0].scalar);
         // Appends values, duplicates included, unlike request 2.
         o.indexed.insert(o.indexed.end(), it[1].words.begin(), it[1].words.end());
         st.dirty.insert(o.oop);
         r.out.result();
       }},
      {140,
       {K::oop, K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const int32_t set = it[1].asInt();
         // Set 1 is the export set and set 2 the global one; any other number is refused.
         if (set != 1 && set != 2) refuse(kPeerErrIndexRange, {smallInt(set)});
         const std::set<uint64_t> &s = set == 1 ? st.exported : st.globalExported;
         r.out.boolItem(s.count(it[0].scalar) != 0 ? 1 : 0);
       }},
      {112,
       {K::oop, K::oop, K::oopArray, K::int32, K::uint32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &o = pointers(st, it[0].scalar);
         // Only the includes selector with one argument is answered; any other message is refused
         // with the selector as its argument.
         if (it[1].scalar != kPeerIncludesSelector || it[2].words.size() != 1) {
           refuse(kPeerErrWrongKind, {it[1].scalar});
         }
         const std::vector<uint64_t> all = allValues(o);
         // Searches named and indexed values alike.
         const bool has = std::find(all.begin(), all.end(), it[2].words[0]) != all.end();
         r.out.oop(has ? kOopTrue : kOopFalse);
       }},
      // ---- Classes and identity. ----
      {6,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Counts the instVarNames of the object, which is meant to be a class.
         r.out.int32(int32_t(object(st, it[0].scalar).instVarNames.size()));
       }},
      {35,
       {K::oop, K::byteArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &c = object(st, it[0].scalar);
         const std::string name = it[1].asText();
         int32_t index = 0;
         // The loop runs to the end, so with a repeated name the last index wins; an unknown name
         // answers 0.
         for (size_t i = 0; i < c.instVarNames.size(); i++) {
           if (c.instVarNames[i] == name) index = int32_t(i + 1);
         }
         r.out.int32(index);
       }},
      {84,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Never refused: a missing oop answers false.
         r.out.boolItem(st.find(it[0].scalar) != nullptr ? 1 : 0);
       }},
      {107,
       {K::oop, K::oop, K::byte},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Tests the class of the object in item 0 against the class in item 1; item 2 is not
         // read.
         r.out.byteItem(inherits(st, object(st, it[0].scalar).objClass, it[1].scalar) ? 1 : 0);
       }},
      {108,
       {K::oop, K::oop, K::byte},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Here item 0 is a class itself; the lookup only refuses a missing oop.
         object(st, it[0].scalar);
         r.out.byteItem(inherits(st, it[0].scalar, it[1].scalar) ? 1 : 0);
       }},
      // ---- Paths. ----
      {27,
       {K::oopArray, K::intArray, K::intArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const std::vector<uint64_t> &roots = it[0].words;
         const std::vector<uint64_t> &elements = it[1].words;
         const std::vector<uint64_t> &sizes = it[2].words;
         std::vector<uint64_t> results;
         bool all = true;
         // Each root takes every path in turn, paths cut from elements by the sizes in order: 2
         // roots and sizes {1, 2} use 3 elements and give 4 results.
         for (uint64_t root : roots) {
           size_t first = 0;
           for (uint64_t size : sizes) {
             uint64_t end = kPeerOopIllegal;
             PeerObject *holder = nullptr;
             int64_t last = 0;
             // A path running past the elements, or leaving named values, answers OOP_ILLEGAL and
             // clears the all flag.
             if (first + size > elements.size() ||
                 !followPath(st, root, elements, first, size, &end, &holder, &last)) {
               all = false;
               end = kPeerOopIllegal;
             }
             results.push_back(end);
             first += size;
           }
         }
         r.out.oopArray(results);
         r.out.boolItem(all ? 1 : 0);
       }},
      {72,
       {K::oopArray, K::intArray, K::intArray, K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const std::vector<uint64_t> &roots = it[0].words;
         const std::vector<uint64_t> &elements = it[1].words;
         const std::vector<uint64_t> &sizes = it[2].words;
         const std::vector<uint64_t> &values = it[3].words;
         // Values are taken one per root and path, in the order of request 27.
         int32_t failed = 0;
         size_t v = 0;
         for (uint64_t root : roots) {
           size_t first = 0;
           for (uint64_t size : sizes) {
             uint64_t end = 0;
             PeerObject *holder = nullptr;
             int64_t last = 0;
             if (v < values.size() && first + size <= elements.size() &&
                 followPath(st, root, elements, first, size, &end, &holder, &last)) {
               holder->named[size_t(last - 1)].second = values[v];
               st.dirty.insert(holder->oop);
             } else {
               failed++;
             }
             // The value index moves on after a failure too, so later values stay with their own
             // paths.
             v++;
             first += size;
           }
         }
         // Answers the failure count, whether none failed, and a result.
         r.out.int32(failed);
         r.out.boolItem(failed == 0 ? 1 : 0);
         r.out.result();
       }},
      // ---- The export set and tracking. ----
      {85,
       {K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Export set changes give no detail beyond the result.
         st.exported.insert(it[0].words.begin(), it[0].words.end());
         r.out.result();
       }},
      {54,
       {K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         for (uint64_t o : it[0].words) st.exported.erase(o);
         r.out.result();
       }},
      {53,
       {},
       [](PeerObjectStore &st, const Items &, PeerReply &r) {
         // Clears the export set; the global set has its own requests.
         st.exported.clear();
         r.out.result();
       }},
      {170,
       {K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         st.globalExported.insert(it[0].words.begin(), it[0].words.end());
         r.out.result();
       }},
      {169,
       {K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         for (uint64_t o : it[0].words) st.globalExported.erase(o);
         r.out.result();
       }},
      {168,
       {},
       [](PeerObjectStore &st, const Items &, PeerReply &r) {
         st.globalExported.clear();
         r.out.result();
       }},
      {103,
       {},
       [](PeerObjectStore &st, const Items &, PeerReply &r) {
         // Clears the dirty set that stores and creations fill.
         st.dirty.clear();
         r.out.result();
       }},
      {105,
       {K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Answers dirty oops in the set's order, limited by the capacity.
         answerTracked(r, std::vector<uint64_t>(st.dirty.begin(), st.dirty.end()), it[0].asInt());
       }},
      {124,
       {K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         answerTracked(r, std::vector<uint64_t>(st.dirty.begin(), st.dirty.end()), it[0].asInt());
       }},
      {139,
       {K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         // Only dirty oops that are also in the export set.
         std::vector<uint64_t> both;
         for (uint64_t o : st.dirty) {
           if (st.exported.count(o) != 0) both.push_back(o);
         }
         answerTracked(r, both, it[0].asInt());
       }},
      {80,
       {K::oopArray},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         std::vector<uint8_t> auth;
         // 2 for each oop found in the store and 0 for each missing one, in the order sent.
         for (uint64_t o : it[0].words) auth.push_back(st.find(o) != nullptr ? 2 : 0);
         r.out.byteArray(std::span<const uint8_t>(auth));
       }},
      // ---- Dates. ----
      {192,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &o = object(st, it[0].scalar);
         // Only objects of kPeerDateTimeClass are answered.
         if (o.objClass != kPeerDateTimeClass) refuse(kPeerErrWrongKind, {o.oop});
         dateObjectOut(r, o);
       }},
      {193,
       {K::i64, K::int32, K::int32, K::int32},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         int64_t micros = int64_t(it[0].scalar);
         const int32_t year = it[2].asInt();
         const int32_t day = it[3].asInt();
         // Day -1 keeps micros as sent; otherwise the start of that day of the year is added, and
         // year 1970 day 2 adds 86400000000.
         if (day != -1) {
           if (day < 1 || day > 366) refuse(kPeerErrIndexRange, {smallInt(day)});
           micros += (PeerDaysFromCivil(year) + day - 1) * 86400000000LL;
         }
         PeerObject o;
         o.objClass = kPeerDateTimeClass;
         o.named = {{"micros", uint64_t(micros)}, {"offset", uint64_t(int64_t(it[1].asInt()))}};
         r.out.oop(placeObject(st, std::move(o), kPeerOopIllegal));
       }},
      {94,
       {K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         const PeerObject &o = object(st, it[0].scalar);
         if (o.objClass != kPeerDateTimeClass) refuse(kPeerErrWrongKind, {o.oop});
         // Missing named values are answered as whatever namedValue gives, cut to 32 bits.
         r.out.int32(int32_t(namedRaw(o, "year")));
         r.out.int32(int32_t(namedRaw(o, "day")));
         r.out.int32(int32_t(namedRaw(o, "ms")));
         r.out.oop(o.namedValue("tz"));
       }},
      {95,
       {K::oop, K::int32, K::int32, K::int32, K::oop},
       [](PeerObjectStore &st, const Items &it, PeerReply &r) {
         PeerObject o;
         o.objClass = it[0].scalar;
         // The class is taken as sent, without a lookup; the numbers are stored as raw signed
         // values.
         o.named = {{"year", uint64_t(int64_t(it[1].asInt()))},
                    {"day", uint64_t(int64_t(it[2].asInt()))},
                    {"ms", uint64_t(int64_t(it[3].asInt()))},
                    {"tz", it[4].scalar}};
         r.out.oop(placeObject(st, std::move(o), kPeerOopIllegal));
       }},
  };
}

}  // namespace

// Counts days from 1970-01-01 to January 1 of year y: for y 1970, y becomes 1969, era 4, yoe 369,
// doe 135080, and the result is 0.
int64_t PeerDaysFromCivil(int64_t y) {
  // Days before March 1 of the era-relative year, shifted so that leap days
  // fall at the end of the counted year.
  const int64_t m = 1;
  const int64_t d = 1;
  y -= m <= 2;
  // Floor division, so negative years fall in the era below.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // January 1 is day 306 of a year counted from March 1.
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Gives the calendar year and the 1-based day of year of a day count from 1970-01-01: days 0 gives
// 1970 and 1.
void PeerCivilFromDays(int64_t days, int64_t *year, int64_t *dayOfYear) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year of the era, correcting for leap days every 4, 100 and 400 years.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year in the March-based count.
  if (m <= 2) y++;
  *year = y;
  *dayOfYear = days - PeerDaysFromCivil(y) + 1;
}

// Registers each table entry under its code and item count; every handler works on the session's
// one store through this pointer.
void PeerServeObjectRequests(PeerSession &session) {
  PeerObjectStore *st = &session.store();
  for (Request &req : requests()) {
    session.on(req.code, int(req.items.size()),
               [st, code = req.code, kinds = req.items, handler = req.handler](
                   const PeerCommand &cmd, PeerReply &reply) {
                 try {
                   for (size_t i = 0; i < kinds.size(); i++) {
                     const K got = cmd.items[i].kind;
                     // An emptyArray item may stand for any array kind; any other mismatch is
                     // recorded in the store's faults and refused before the handler runs.
                     if (got != kinds[i] && !(got == K::emptyArray && isArrayKind(kinds[i]))) {
                       st->faults.push_back("request " + std::to_string(code) + " item " +
                                            std::to_string(i) + " kind " +
                                            std::to_string(int(got)));
                       refuse(kPeerErrWrongKind, {});
                     }
                   }
                   handler(*st, cmd.items, reply);
                 } catch (const StoreError &e) {
                   // An error found half-way leaves no half reply in front
                   // of the error packet.
                   reply.out = PeerWriter(reply.out.mode());
                   // Each refusal becomes an error record of kKernelCategory with the refusal's
                   // number and arguments.
                   PeerErrorRecord rec;
                   rec.category = kKernelCategory;
                   rec.number = e.number;
                   rec.args = e.args;
                   rec.message = "peer object store error " + std::to_string(e.number);
                   reply.out.errorPacket(rec);
                 }
               });
  }
}

}  // namespace peer
