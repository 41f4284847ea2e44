#include "hash_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pearson_hash.h"

namespace {

// A record as the registry keeps them: a name that identifies it and a payload.
struct Rec {
  char name[16];
  int32_t payload;
};

uint32_t recHash(const void *r) {
  return PearsonHashString(static_cast<const Rec *>(r)->name);
}
int recEqual(const void *a, const void *b) {
  return strcmp(static_cast<const Rec *>(a)->name, static_cast<const Rec *>(b)->name) == 0;
}

// Integer records whose hash is their value: record i sits in slot i of any
// set larger than i, so sets can be filled without long probes.
uint32_t intHash(const void *r) {
  return static_cast<uint32_t>(*static_cast<const int32_t *>(r));
}
int intEqual(const void *a, const void *b) {
  return *static_cast<const int32_t *>(a) == *static_cast<const int32_t *>(b);
}

uint32_t lastSlotHash(const void *) {
  return 36;
}

// The set lives for the process in its one real use and has no release; the
// tests free their sets here.
struct Set {
  Set(uint32_t copy, size_t size, HashSetHashProc hash, HashSetEqualProc equal) {
    ok = HashSetInit(&s, copy, size, hash, equal);
  }
  ~Set() {
    if (s.slots == nullptr) return;
    if (s.copyRecords != 0) {
      for (void **slot = s.slots; slot != s.slotsEnd; ++slot) free(*slot);
    }
    free(s.slots);
  }
  // Inserts a record that is not in the set yet.
  int add(const void *record) { return HashSetInsert(&s, HashSetFindSlot(&s, record), record); }
  std::vector<void *> records() {
    std::vector<void *> out;
    void **cursor = nullptr;
    for (HashSetNext(&s, &cursor); cursor != nullptr; HashSetNext(&s, &cursor)) {
      EXPECT_NE(*cursor, nullptr);
      out.push_back(*cursor);
    }
    return out;
  }
  HashSet s;
  int ok;
};

Rec makeRec(const std::string &name, int32_t payload) {
  Rec r{};
  strncpy(r.name, name.c_str(), sizeof r.name - 1);
  r.payload = payload;
  return r;
}

TEST(HashSet, InitialState) {
  Set set(1, sizeof(Rec), recHash, recEqual);
  ASSERT_EQ(set.ok, 1);
  EXPECT_EQ(set.s.sizeIndex, 5);
  EXPECT_EQ(set.s.slotCount, 37);
  EXPECT_EQ(set.s.growAt, 18);
  EXPECT_EQ(set.s.quarter, 9);
  EXPECT_EQ(set.s.count, 0);
  EXPECT_EQ(set.s.recordSize, static_cast<int32_t>(sizeof(Rec)));
  EXPECT_EQ(set.s.slotsEnd - set.s.slots, 37);
  EXPECT_TRUE(set.records().empty());
}

// From 37 slots to the largest size, then filled to the last slot: a further
// record finds no slot and its insertion changes nothing.
TEST(HashSet, GrowsAtHalfFullThenFillsToTheLastSlot) {
  const int32_t sizes[] = {37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771, 65537};
  std::vector<int32_t> values(65538);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i);
  Set set(0, sizeof(int32_t), intHash, intEqual);
  ASSERT_EQ(set.ok, 1);

  std::vector<std::pair<int32_t, int32_t>> growth;  // (count before the insert, new slot count)
  for (int32_t i = 0; i < 65537; ++i) {
    const int32_t before = set.s.slotCount;
    ASSERT_EQ(set.add(&values[i]), 1) << i;
    if (set.s.slotCount != before) growth.emplace_back(i, set.s.slotCount);
    ASSERT_EQ(set.s.count, i + 1);
  }
  ASSERT_EQ(growth.size(), std::size(sizes) - 1);
  for (size_t k = 0; k < growth.size(); ++k) {
    EXPECT_EQ(growth[k].first, sizes[k] / 2) << "growth " << k;  // 19th record: count 18
    EXPECT_EQ(growth[k].second, sizes[k + 1]);
  }
  EXPECT_EQ(set.s.sizeIndex, 16);
  EXPECT_EQ(set.s.growAt, 32768);
  EXPECT_EQ(set.s.quarter, 16384);

  // Every slot taken.
  EXPECT_EQ(HashSetFindSlot(&set.s, &values[65537]), nullptr);
  EXPECT_EQ(HashSetInsert(&set.s, nullptr, &values[65537]), 0);
  EXPECT_EQ(set.s.count, 65537);
  EXPECT_EQ(set.s.slotCount, 65537);
  for (int32_t probe : {0, 1, 32768, 65536}) {
    void **slot = HashSetFindSlot(&set.s, &values[probe]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, &values[probe]);
  }
  EXPECT_EQ(set.records().size(), 65537u);
}

TEST(HashSet, ProbeWrapsFromTheLastSlotToTheFirst) {
  Set set(0, sizeof(int32_t), lastSlotHash, intEqual);
  const int32_t values[] = {10, 20, 30};
  for (const int32_t &v : values) ASSERT_EQ(set.add(&v), 1);
  const std::ptrdiff_t expected[] = {36, 0, 1};
  for (int i = 0; i < 3; ++i) {
    void **slot = HashSetFindSlot(&set.s, &values[i]);
    EXPECT_EQ(slot - set.s.slots, expected[i]);
    EXPECT_EQ(*slot, &values[i]);
  }
  const int32_t absent = 40;
  EXPECT_EQ(HashSetFindSlot(&set.s, &absent) - set.s.slots, 2);
}

TEST(HashSet, CopiesAreTheSetsOwn) {
  Set set(1, sizeof(Rec), recHash, recEqual);
  Rec r = makeRec("alpha", 1);
  ASSERT_EQ(set.add(&r), 1);
  r.payload = 2;
  void **slot = HashSetFindSlot(&set.s, &r);
  ASSERT_NE(*slot, nullptr);
  EXPECT_NE(*slot, &r);
  EXPECT_EQ(static_cast<Rec *>(*slot)->payload, 1);

  // An equal record put in the same slot takes the old one's place.
  ASSERT_EQ(HashSetInsert(&set.s, slot, &r), 1);
  EXPECT_EQ(set.s.count, 1);
  EXPECT_EQ(static_cast<Rec *>(*HashSetFindSlot(&set.s, &r))->payload, 2);
}

TEST(HashSet, SetWithoutSlotsFindsNothingAndRefusesRecords) {
  // The state a failed HashSetInit leaves.
  HashSet set{};
  set.sizeIndex = 4;
  set.hash = intHash;
  set.equal = intEqual;
  const int32_t v = 1;
  EXPECT_EQ(HashSetFindSlot(&set, &v), nullptr);
  EXPECT_EQ(HashSetInsert(&set, nullptr, &v), 0);
  EXPECT_EQ(set.count, 0);
  void **cursor = nullptr;
  HashSetNext(&set, &cursor);
  EXPECT_EQ(cursor, nullptr);
}

// Random insertions and lookups against std::set, storing copies or pointers.
TEST(HashSet, RandomUseMatchesStdSet) {
  for (uint32_t copy : {0u, 1u}) {
    SCOPED_TRACE(copy ? "copies" : "pointers");
    std::mt19937 rng(4242 + copy);
    std::vector<Rec> pool;
    for (int i = 0; i < 3000; ++i) {
      std::string name(1 + rng() % 8, ' ');
      for (char &c : name) c = static_cast<char>('a' + rng() % 6);
      pool.push_back(makeRec(name, i));
    }
    Set set(copy, sizeof(Rec), recHash, recEqual);
    std::set<std::string> model;
    for (int op = 0; op < 6000; ++op) {
      const Rec &r = pool[rng() % pool.size()];
      void **slot = HashSetFindSlot(&set.s, &r);
      ASSERT_NE(slot, nullptr);
      const bool present = model.count(r.name) != 0;
      ASSERT_EQ(*slot != nullptr, present) << r.name;
      if (present) {
        ASSERT_STREQ(static_cast<Rec *>(*slot)->name, r.name);
      } else if (rng() % 2 == 0) {
        ASSERT_EQ(HashSetInsert(&set.s, slot, &r), 1);
        model.insert(r.name);
      }
      ASSERT_EQ(set.s.count, static_cast<int32_t>(model.size()));
      ASSERT_LT(set.s.count, set.s.slotCount);
    }
    std::set<std::string> seen;
    for (void *record : set.records()) {
      const Rec *stored = static_cast<const Rec *>(record);
      EXPECT_TRUE(seen.insert(stored->name).second) << stored->name;
      if (copy == 0) {
        EXPECT_GE(stored, pool.data());
        EXPECT_LT(stored, pool.data() + pool.size());
      }
    }
    EXPECT_EQ(seen, model);
    EXPECT_GT(set.s.slotCount, 37);
  }
}

TEST(HashSetDeathTest, OversizedRecordsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        HashSet set;
        HashSetInit(&set, 1, 2147483647u, recHash, recEqual);
      },
      "Fatal Internal Tarnwell Error\nUTL_GUARANTEE failed, File hashset.cpp line 341\n\n "
      "pid=[0-9]+\n");
}

TEST(HashSet, LargestRecordSizeIsAccepted) {
  Set set(1, 2147483646u, recHash, recEqual);
  EXPECT_EQ(set.ok, 1);
  EXPECT_EQ(set.s.recordSize, 2147483646);
}

}  // namespace
