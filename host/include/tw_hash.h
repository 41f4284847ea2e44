// TwHashTable: a chained hash table keyed by a text, one 64-bit word or an
// array of n 64-bit words; each entry carries one 64-bit word of client data.
//
// The owner provides the table's storage; the table allocates its entries and,
// after the first growth, its bucket array.  Memory comes from UtlMalloc, so no
// operation reports failure.  No locking: a table belongs to one thread at a time.
#ifndef TW_TW_HASH_H
#define TW_TW_HASH_H

#include <cstddef>
#include <cstdint>

// Key types: TW_STRING_KEYS, TW_ONE_WORD_KEYS, or n >= 2 for keys of n words.
constexpr int32_t TW_STRING_KEYS = 0;
constexpr int32_t TW_ONE_WORD_KEYS = 1;

constexpr int32_t TW_HASH_STATIC_BUCKETS = 4;

struct TwHashTable;

struct TwHashEntry {
  TwHashEntry *next;        // next entry of the same bucket
  TwHashTable *table;       // owning table
  TwHashEntry **bucketPtr;  // the bucket that holds the chain
  uint64_t clientData;      // the value; 0 for a new entry
  // The key: one word, n words, or the text with its terminator.  The entry is
  // allocated as large as its key needs (at least these 8 bytes); read longer
  // keys through TwHashKeyWords / TwHashKeyString.
  union {
    uint64_t oneWord;
    char string[8];
  } key;
};

inline const uint64_t *TwHashKeyWords(const TwHashEntry *entry) {
  return reinterpret_cast<const uint64_t *>(&entry->key);
}
inline const char *TwHashKeyString(const TwHashEntry *entry) {
  return reinterpret_cast<const char *>(&entry->key);
}

// Keys are passed by address: the text, the one word, or the first of n words.
using TwHashFindProc = TwHashEntry *(*)(TwHashTable *table, const void *key);
using TwHashCreateProc = TwHashEntry *(*)(TwHashTable *table, const void *key, int *isNew);

struct TwHashTable {
  TwHashTable() = default;
  // buckets points into staticBuckets until the first growth: a copy would
  // share the original's chains.
  TwHashTable(const TwHashTable &) = delete;
  TwHashTable &operator=(const TwHashTable &) = delete;

  TwHashEntry **buckets;  // staticBuckets, later a heap array; null once deleted
  TwHashEntry *staticBuckets[TW_HASH_STATIC_BUCKETS];
  int32_t numBuckets;  // 4, 16, 64, ...
  int32_t numEntries;
  int32_t rebuildSize;  // the table grows when numEntries reaches this (3 * numBuckets)
  int32_t downShift;    // shift of the one-word and array hash
  int32_t mask;         // numBuckets - 1
  int32_t keyType;
  TwHashFindProc findProc;
  TwHashCreateProc createProc;
};

// Cursor of TwFirstHashEntry / TwNextHashEntry.
struct TwHashSearch {
  TwHashTable *table;
  int32_t nextIndex;       // next bucket to scan
  TwHashEntry *nextEntry;  // next entry to answer
};

// 4 empty buckets, growing at 12 entries.  keyType as above.
void TwInitHashTable(TwHashTable *table, int32_t keyType);

// Answers the entry of key, making it (clientData 0, *isNew 1) when absent;
// an existing entry is answered untouched with *isNew 0.  key is the text,
// or the address of the word or of the n words.  Fatal on a deleted table.
TwHashEntry *TwCreateHashEntry(TwHashTable *table, const void *key, int *isNew);

// Answers the entry of key or null.  Fatal on a deleted table.
TwHashEntry *TwFindHashEntry(TwHashTable *table, const void *key);

// One-word keys by value.
inline TwHashEntry *TwCreateHashEntryWord(TwHashTable *table, uint64_t key, int *isNew) {
  return TwCreateHashEntry(table, &key, isNew);
}
inline TwHashEntry *TwFindHashEntryWord(TwHashTable *table, uint64_t key) {
  return TwFindHashEntry(table, &key);
}

// Unlinks and frees the entry.  Fatal when the entry is not on its bucket's chain.
void TwDeleteHashEntry(TwHashEntry *entry);

// Frees every entry and a heap bucket array.  Afterwards the table holds no
// entries and any find or create ends the process, until TwInitHashTable.
void TwDeleteHashTable(TwHashTable *table);

// Iteration in bucket order.  While searching, any entry may be deleted except
// the one that TwNextHashEntry will answer next; the table must not grow.
TwHashEntry *TwFirstHashEntry(TwHashTable *table, TwHashSearch *search);
TwHashEntry *TwNextHashEntry(TwHashSearch *search);

// The string-key hash: h = 9h + c over the text's signed bytes, in 32-bit
// two's complement.  The bucket of a text is TwHashString(text) & mask.
int32_t TwHashString(const char *text);

#endif
