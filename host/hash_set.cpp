// Open-addressing record sets with linear probing.
//
// The set grows when half full, so below the largest size a probe always
// meets an empty slot.  At the largest size (65,537 slots) the set keeps
// filling; once no slot is empty, a search that finds no equal record answers
// null after one round instead of probing for ever.
#include "hash_set.h"

#include <cstdlib>
#include <cstring>

#include "host_fatal.h"

namespace {

// Guarantee failures report this module under its fixed name and line.
constexpr const char kGuaranteeFile[] = "hashset.cpp";
constexpr int kRecordSizeGuaranteeLine = 341;

constexpr size_t kMaxRecordSize = 2147483646;
constexpr int32_t kMaxSizeIndex = 16;
constexpr int32_t kMinSizeIndex = 5;
constexpr int32_t kSizes[kMaxSizeIndex + 1] = {1,   2,    5,    11,   17,   37,    67,    131,  257,
                                               521, 1031, 2053, 4099, 8209, 16411, 32771, 65537};

// The probe: from hash modulo the slot count, one slot at a time with
// wrap-around, until an empty slot or (when equal is given) an equal record.
// Null after a whole round without either.
void **probe(void **slots, int32_t slotCount, uint32_t hash, HashSetEqualProc equal,
             const void *record) {
  void **const end = slots + slotCount;
  void **slot = slots + hash % static_cast<uint32_t>(slotCount);
  for (int32_t i = 0; i < slotCount; ++i) {
    if (*slot == nullptr || (equal != nullptr && equal(*slot, record))) return slot;
    if (++slot == end) slot = slots;
  }
  return nullptr;
}

// Moves the set to the next size.  Answers 0, the set untouched, when the new
// slot array cannot be had.
int growSet(HashSet *set) {
  const int32_t newIndex = set->sizeIndex + 1;
  const int32_t newCount = kSizes[newIndex];
  void **newSlots = static_cast<void **>(calloc(static_cast<size_t>(newCount), sizeof(void *)));
  if (newSlots == nullptr) return 0;
  if (set->slots != nullptr) {
    // Stored records are distinct, so each one only needs an empty slot.
    for (void **slot = set->slots; slot != set->slotsEnd; ++slot) {
      if (*slot == nullptr) continue;
      *probe(newSlots, newCount, set->hash(*slot), nullptr, nullptr) = *slot;
    }
    free(set->slots);
  }
  set->sizeIndex = newIndex;
  set->slotCount = newCount;
  set->growAt = newCount / 2;
  set->quarter = newCount / 4;
  set->slots = newSlots;
  set->slotsEnd = newSlots + newCount;
  return 1;
}

}  // namespace

int HashSetInit(HashSet *set, uint32_t copyRecords, size_t recordSize, HashSetHashProc hash,
                HashSetEqualProc equal) {
  HostGuarantee(recordSize <= kMaxRecordSize, kGuaranteeFile, kRecordSizeGuaranteeLine);
  set->sizeIndex = kMinSizeIndex - 1;
  set->copyRecords = copyRecords;
  set->recordSize = static_cast<int32_t>(recordSize);
  set->slotCount = 0;
  set->growAt = 0;
  set->quarter = 0;
  set->count = 0;
  set->hash = hash;
  set->equal = equal;
  set->slots = nullptr;
  set->slotsEnd = nullptr;
  return growSet(set);
}

void **HashSetFindSlot(HashSet *set, const void *record) {
  if (set->slots == nullptr) return nullptr;
  return probe(set->slots, set->slotCount, set->hash(record), set->equal, record);
}

int HashSetInsert(HashSet *set, void **slot, const void *record) {
  if (slot == nullptr) return 0;
  // The copy comes first: a failure after the set has grown would leave it changed.
  void *stored = const_cast<void *>(record);
  if (set->copyRecords != 0) {
    stored = malloc(static_cast<size_t>(set->recordSize));
    if (stored == nullptr) return 0;
    memcpy(stored, record, static_cast<size_t>(set->recordSize));
  }
  if (set->count >= set->growAt && set->sizeIndex < kMaxSizeIndex) {
    if (growSet(set) == 0) {
      if (set->copyRecords != 0) free(stored);
      return 0;
    }
    slot = HashSetFindSlot(set, record);
  }
  if (*slot == nullptr) {
    set->count++;
  } else if (set->copyRecords != 0) {
    free(*slot);
  }
  *slot = stored;
  return 1;
}

void HashSetNext(HashSet *set, void ***cursor) {
  void **slot = *cursor == nullptr ? set->slots : *cursor + 1;
  if (slot != nullptr) {
    for (; slot != set->slotsEnd; ++slot) {
      if (*slot != nullptr) {
        *cursor = slot;
        return;
      }
    }
  }
  *cursor = nullptr;
}
