// OOP maps against a standard map under random operations, the walk that
// deletes as it goes, null maps and entries; and client data on session
// slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <unordered_map>

#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "twk_oop_map.h"
#include "twk_session.h"

namespace oop_map_test {

// Values are random words: their sum wraps, unsigned.
struct Sum {
  uint64_t total = 0;
  size_t count = 0;
};

int addUp(TwkOopMapEntry *entry, void *first, void *) {
  auto *sum = static_cast<Sum *>(first);
  sum->total += static_cast<uint64_t>(TwkOopMapEntryGetValue(entry));
  sum->count++;
  return 1;
}

int deleteOdd(TwkOopMapEntry *entry, void *first, void *) {
  if (TwkOopMapEntryGetOop(entry) & 8) {
    TwkOopMapEntryDelete(entry);
    ++*static_cast<size_t *>(first);
  }
  return 1;
}

int stopAtKey(TwkOopMapEntry *entry, void *first, void *second) {
  ++*static_cast<int *>(second);
  return TwkOopMapEntryGetOop(entry) == *static_cast<OopType *>(first) ? 0 : 1;
}

// Case 0 and case 1 both add, so adds run at twice the rate of delete, set or find (two of every
// five steps), and the map keeps growing against the deletes.
TEST(OopMapTest, RandomOperationsAgreeWithAStandardMap) {
  TwkOopMap *map = TwkOopMapCreate();
  ASSERT_NE(map, nullptr);
  std::unordered_map<OopType, intptr_t> model;
  std::mt19937_64 rng(17);
  // Keys from a small range so that adds meet existing keys and deletes
  // find some.
  auto key = [&rng] { return ((rng() % 2000) << 8) | 1; };
  for (int step = 0; step < 200000; step++) {
    const OopType k = key();
    switch (rng() % 5) {
      case 0:
      case 1: {
        const intptr_t v = intptr_t(rng());
        // Set to -1 so that the next assertions prove the add wrote isNew itself: 1 for a fresh
        // key, 0 for one already present.
        int32_t isNew = -1;
        TwkOopMapEntry *e = TwkOopMapEntryAdd(map, k, v, &isNew);
        ASSERT_NE(e, nullptr);
        // Membership is read before the model is touched, so the expected isNew matches the state
        // the map saw when it was called.
        const bool had = model.count(k) != 0;
        ASSERT_EQ(isNew, had ? 0 : 1);
        if (!had) model[k] = v;
        ASSERT_EQ(TwkOopMapEntryGetValue(e), model[k]);  // an existing entry keeps its value
        ASSERT_EQ(TwkOopMapEntryGetOop(e), k);
        break;
      }
      case 2: {
        TwkOopMapEntry *e = TwkOopMapEntryFind(map, k);
        ASSERT_EQ(e != nullptr, model.count(k) != 0);
        if (e != nullptr) TwkOopMapEntryDelete(e);
        // erase of an absent key does nothing, so the model stays in step whether or not the map
        // held the key.
        model.erase(k);
        break;
      }
      case 3: {
        TwkOopMapEntry *e = TwkOopMapEntryFind(map, k);
        ASSERT_EQ(e != nullptr, model.count(k) != 0);
        if (e != nullptr) {
          const intptr_t v = intptr_t(rng());
          TwkOopMapEntrySetValue(e, v);
          model[k] = v;
        }
        break;
      }
      default: {
        TwkOopMapEntry *e = TwkOopMapEntryFind(map, k);
        ASSERT_EQ(e != nullptr, model.count(k) != 0);
        if (e != nullptr) {
          ASSERT_EQ(TwkOopMapEntryGetValue(e), model[k]);
        }
      }
    }
    // Every 20000 steps (step 0 included), a full walk must see exactly the model's entry count
    // and the same wrapped sum of values.
    if (step % 20000 == 0) {
      Sum sum;
      // Foreach returns 1 when no callback asked it to stop.
      ASSERT_EQ(TwkOopMapForeach(map, addUp, &sum, nullptr), 1);
      uint64_t expected = 0;
      for (const auto &kv : model) expected += static_cast<uint64_t>(kv.second);
      ASSERT_EQ(sum.count, model.size());
      ASSERT_EQ(sum.total, expected);
    }
  }
  // A walk may delete the entry it is given.
  size_t deleted = 0;
  EXPECT_EQ(TwkOopMapForeach(map, deleteOdd, &deleted, nullptr), 1);
  size_t odd = 0;
  // The same bit-3 test is applied to the model, erasing as it goes, so that the surviving keys
  // can be looked up in the map afterwards.
  for (auto it = model.begin(); it != model.end();) {
    if (it->first & 8) {
      odd++;
      it = model.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(deleted, odd);
  // Each survivor must still be found: deleting during the walk must not disturb entries that were
  // already passed or not yet reached.
  for (const auto &kv : model) EXPECT_NE(TwkOopMapEntryFind(map, kv.first), nullptr);
  Sum sum;
  TwkOopMapForeach(map, addUp, &sum, nullptr);
  EXPECT_EQ(sum.count, model.size());
  TwkOopMapDestroy(map);
}

TEST(OopMapTest, WalkStopsWhenTheFunctionSaysSo) {
  TwkOopMap *map = TwkOopMapCreate();
  // 99 keys with tag byte 1, all with value 0; a null isNew pointer is passed and is expected to
  // be accepted.
  for (OopType k = 1; k < 100; k++) TwkOopMapEntryAdd(map, k << 8 | 1, 0, nullptr);
  OopType stopAt = 50 << 8 | 1;
  int calls = 0;
  // A return of 0 means the walk was stopped. The visiting order is not fixed, so the call count
  // can only be bounded by 1 and 99.
  EXPECT_EQ(TwkOopMapForeach(map, stopAtKey, &stopAt, &calls), 0);
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 99);
  TwkOopMapDestroy(map);
}

TEST(OopMapTest, NullMapsAndEntriesAreRefused) {
  int32_t isNew = 7;
  EXPECT_EQ(TwkOopMapEntryAdd(nullptr, 0x101, 1, &isNew), nullptr);
  // A refused add still writes 0 to isNew rather than leaving the caller's 7.
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(TwkOopMapEntryFind(nullptr, 0x101), nullptr);
  EXPECT_EQ(TwkOopMapEntryGetOop(nullptr), OOP_ILLEGAL);
  EXPECT_EQ(TwkOopMapEntryGetValue(nullptr), 0);
  // The setter, delete and destroy calls below must simply return on null; the test passes if they
  // do not crash.
  TwkOopMapEntrySetValue(nullptr, 5);
  TwkOopMapEntryDelete(nullptr);
  Sum sum;
  EXPECT_EQ(TwkOopMapForeach(nullptr, addUp, &sum, nullptr), 0);
  TwkOopMap *map = TwkOopMapCreate();
  // A null callback is refused with 0, the same answer as a null map.
  EXPECT_EQ(TwkOopMapForeach(map, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TwkOopMapForeach(map, addUp, &sum, nullptr), 1);  // empty
  EXPECT_EQ(sum.count, 0u);
  TwkOopMapDestroy(map);
  TwkOopMapDestroy(nullptr);
}

TEST(ClientDataTest, OnlySessionsInUseTakeData) {
  rpc_test::ResetCallState();
  int plain = 1;
  // With no session started, every id is refused, including 0, negatives and both int32 extremes:
  // store answers 0 and get returns null.
  for (int32_t id : {0, -1, INT32_MIN, 1, 4, 5, INT32_MAX}) {
    EXPECT_EQ(TwkStoreClientData(id, &plain, 0), 0) << id;
    EXPECT_EQ(TwkGetClientData(id), nullptr) << id;
  }
  rpc_test::PeerRig rig(false);
  rig.start();
  // Once the rig is started, its session id takes data, and the same pointer comes back while the
  // owned flag is 0.
  EXPECT_EQ(TwkStoreClientData(rig.id, &plain, 0), 1);
  EXPECT_EQ(TwkGetClientData(rig.id), &plain);
  // Owned data is freed when replaced and when the session is released
  // (the sanitizer build would report a leak or a double free).
  void *owned = malloc(32);
  EXPECT_EQ(TwkStoreClientData(rig.id, owned, 1), 1);
  EXPECT_EQ(TwkStoreClientData(rig.id, owned, 1), 1);  // the same pointer again
  EXPECT_EQ(TwkStoreClientData(rig.id, malloc(16), 1), 1);
  // One past the highest session id is out of range and gives null.
  EXPECT_EQ(TwkGetClientData(TwkGetMaxSessionId() + 1), nullptr);
  rig.finish();
  // After finish the slot no longer counts as in use, so get gives null and store is refused
  // again.
  EXPECT_EQ(TwkGetClientData(rig.id), nullptr);
  EXPECT_EQ(TwkStoreClientData(rig.id, &plain, 0), 0);
}

}  // namespace oop_map_test
