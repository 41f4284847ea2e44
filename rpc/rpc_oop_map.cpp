// OOP maps: TwHashTables with one-word keys, made with malloc so that a
// failed allocation answers NULL instead of ending the process.
#include <cstdlib>
#include <new>

#include "tw_hash.h"
#include "twk_oop_map.h"

namespace {

// The map handle and the entry handle are the TwHashTable and TwHashEntry themselves under other
// types. These casts only reinterpret the pointer, so a handle and its table or entry are the same
// address.
TwHashTable *tableOf(TwkOopMap *map) {
  return reinterpret_cast<TwHashTable *>(map);
}
TwHashEntry *entryOf(TwkOopMapEntry *entry) {
  return reinterpret_cast<TwHashEntry *>(entry);
}
const TwHashEntry *entryOf(const TwkOopMapEntry *entry) {
  return reinterpret_cast<const TwHashEntry *>(entry);
}
TwkOopMapEntry *mapEntry(TwHashEntry *entry) {
  return reinterpret_cast<TwkOopMapEntry *>(entry);
}

}  // namespace

extern "C" {

// Placement new on malloc'd memory lets an allocation failure answer null where plain new would
// throw. The table is set up for the one-word keys that the Word lookups below use.
TWK_EXPORT TwkOopMap *TwkOopMapCreate(void) {
  void *memory = malloc(sizeof(TwHashTable));
  if (memory == nullptr) return nullptr;
  TwHashTable *table = new (memory) TwHashTable();
  TwInitHashTable(table, TW_ONE_WORD_KEYS);
  return reinterpret_cast<TwkOopMap *>(table);
}

// Undoes Create in reverse order: the table's entries are released, then the destructor runs, then
// free matches the malloc. A null map is ignored.
TWK_EXPORT void TwkOopMapDestroy(TwkOopMap *map) {
  if (map == nullptr) return;
  TwHashTable *table = tableOf(map);
  TwDeleteHashTable(table);
  table->~TwHashTable();
  free(table);
}

// The value is stored only when the key is new. For a key already present, the old value stays and
// isNew reads 0, so a caller that wants to overwrite calls TwkOopMapEntrySetValue on the returned
// entry.
TWK_EXPORT TwkOopMapEntry *TwkOopMapEntryAdd(TwkOopMap *map, OopType key, intptr_t value,
                                             int32_t *isNew) {
  if (map == nullptr) {
    if (isNew != nullptr) *isNew = 0;
    return nullptr;
  }
  int created = 0;
  TwHashEntry *entry = TwCreateHashEntryWord(tableOf(map), key, &created);
  if (created) entry->clientData = static_cast<uint64_t>(value);
  if (isNew != nullptr) *isNew = created ? 1 : 0;
  return mapEntry(entry);
}

TWK_EXPORT TwkOopMapEntry *TwkOopMapEntryFind(TwkOopMap *map, OopType key) {
  if (map == nullptr) return nullptr;
  return mapEntry(TwFindHashEntryWord(tableOf(map), key));
}

TWK_EXPORT void TwkOopMapEntryDelete(TwkOopMapEntry *entry) {
  if (entry != nullptr) TwDeleteHashEntry(entryOf(entry));
}

// A null entry answers OOP_ILLEGAL here and 0 from GetValue. Because 0 can also be a stored value,
// GetValue alone cannot tell a null entry from one holding 0.
TWK_EXPORT OopType TwkOopMapEntryGetOop(const TwkOopMapEntry *entry) {
  return entry != nullptr ? entryOf(entry)->key.oneWord : OOP_ILLEGAL;
}

TWK_EXPORT intptr_t TwkOopMapEntryGetValue(const TwkOopMapEntry *entry) {
  // The value goes through uint64_t and back, so a negative value such as -1 is stored as all ones
  // and returns as -1.
  return entry != nullptr ? static_cast<intptr_t>(entryOf(entry)->clientData) : 0;
}

TWK_EXPORT void TwkOopMapEntrySetValue(TwkOopMapEntry *entry, intptr_t value) {
  if (entry != nullptr) entryOf(entry)->clientData = static_cast<uint64_t>(value);
}

// Answers 1 when every entry was visited. It answers 0 when fn answered 0, which stops the walk at
// once, or when the map or fn is null.
TWK_EXPORT int TwkOopMapForeach(TwkOopMap *map, TwkOopMapForeachFn fn, void *first, void *second) {
  if (map == nullptr || fn == nullptr) return 0;
  TwHashSearch search;
  // The cursor has moved past an entry before it is handed out, so the
  // function may delete it.
  for (TwHashEntry *e = TwFirstHashEntry(tableOf(map), &search); e != nullptr;
       e = TwNextHashEntry(&search)) {
    if (fn(mapEntry(e), first, second) == 0) return 0;
  }
  return 1;
}

}  // extern "C"
