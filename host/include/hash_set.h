// HashSet: an open-addressing set of fixed-size records with the caller's hash
// and equality functions.
//
// The owner provides the set's storage.  Unlike the other containers the set
// reports a missing slot array or record copy by answering 0, leaving the set
// as it was.  No locking.
#ifndef TW_HASH_SET_H
#define TW_HASH_SET_H

#include <cstddef>
#include <cstdint>

using HashSetHashProc = uint32_t (*)(const void *record);
using HashSetEqualProc = int (*)(const void *a, const void *b);  // non-zero when equal

struct HashSet {
  int32_t sizeIndex;     // 5 (37 slots) to 16 (65,537 slots), the largest
  uint32_t copyRecords;  // 1: stores malloc'd copies of the records; 0: the caller's pointers
  int32_t recordSize;    // bytes copied per record
  int32_t slotCount;
  int32_t growAt;   // slotCount / 2
  int32_t quarter;  // slotCount / 4
  int32_t count;    // records stored
  HashSetHashProc hash;
  HashSetEqualProc equal;
  void **slots;  // slotCount pointers; null marks an empty slot
  void **slotsEnd;
};

// Answers 1, or 0 when the slot array cannot be had (the set then has no
// slots).  A recordSize above 2,147,483,646 ends the process.
int HashSetInit(HashSet *set, uint32_t copyRecords, size_t recordSize, HashSetHashProc hash,
                HashSetEqualProc equal);

// Answers the slot holding a record equal to record, else the empty slot
// where it belongs; null when the set has no slots or no empty slot is left.
void **HashSetFindSlot(HashSet *set, const void *record);

// Stores record in slot (an answer of HashSetFindSlot for this record, taken
// since the last change of the set), first growing the set when it is half
// full.  Answers 1, or 0 when slot is null or memory runs out; the set is then
// unchanged.  A slot that already holds an equal record gets the new one in
// its place (its copy is freed) and the count stays.
int HashSetInsert(HashSet *set, void **slot, const void *record);

// *cursor null starts before the first slot; moves *cursor to the next
// non-empty slot, or to null after the last one.
void HashSetNext(HashSet *set, void ***cursor);

#endif
