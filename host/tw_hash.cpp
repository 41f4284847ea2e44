// Chained hash tables with string, one-word and n-word keys.
//
// Buckets start as the four inside the table and grow fourfold whenever the
// entries reach three per bucket.  Word keys are spread by a multiplicative
// hash whose high bits pick the bucket; downShift moves the window down by
// two bits at each growth, as the bucket count gains two bits.
#include "tw_hash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_fatal.h"
#include "utl_memory.h"

namespace {

// Guarantee failures report this module under its fixed name and line, so
// that a report means the same whatever this file's layout.
constexpr const char kGuaranteeFile[] = "twhash.cpp";
constexpr int kGuaranteeLine = 102;

constexpr uint64_t kWordMultiplier = 1103515245u;

// Largest bucket count the table grows to: one more growth would overflow
// rebuildSize (and take downShift below 0).  Far beyond any use.
constexpr int32_t kMaxBuckets = 1 << 28;

[[noreturn]] void hashFatal(const char *text) {
  printf("%s\n", text);
  fflush(stdout);
  HostGuarantee(false, kGuaranteeFile, kGuaranteeLine);
  abort();  // not reached: a failed guarantee does not return
}

// Entry with room for a key of keyBytes bytes (at least the 8 of the union).
TwHashEntry *allocEntry(size_t keyBytes) {
  if (keyBytes < sizeof(TwHashEntry::key)) keyBytes = sizeof(TwHashEntry::key);
  return static_cast<TwHashEntry *>(UtlMalloc(offsetof(TwHashEntry, key) + keyBytes, "twhash"));
}

uint64_t *entryWords(TwHashEntry *entry) {
  return reinterpret_cast<uint64_t *>(&entry->key);
}

char *entryString(TwHashEntry *entry) {
  return reinterpret_cast<char *>(&entry->key);
}

int32_t wordIndex(const TwHashTable *table, uint64_t word) {
  return static_cast<int32_t>(((word * kWordMultiplier) >> table->downShift) &
                              static_cast<uint64_t>(table->mask));
}

int32_t arrayIndex(const TwHashTable *table, const uint64_t *words) {
  uint64_t sum = 0;
  for (int32_t i = 0; i < table->keyType; ++i) sum += words[i];
  return wordIndex(table, sum);
}

int32_t stringIndex(const TwHashTable *table, const char *text) {
  return TwHashString(text) & table->mask;
}

int32_t entryIndex(const TwHashTable *table, TwHashEntry *entry) {
  switch (table->keyType) {
    case TW_STRING_KEYS:
      return stringIndex(table, entryString(entry));
    case TW_ONE_WORD_KEYS:
      return wordIndex(table, entry->key.oneWord);
    default:
      return arrayIndex(table, entryWords(entry));
  }
}

// Fourfold growth; every entry moves to the head of its new chain.
void rebuildTable(TwHashTable *table) {
  if (table->numBuckets >= kMaxBuckets) return;
  TwHashEntry **oldBuckets = table->buckets;
  const int32_t oldCount = table->numBuckets;

  table->numBuckets *= 4;
  const size_t bytes = static_cast<size_t>(table->numBuckets) * sizeof(TwHashEntry *);
  table->buckets = static_cast<TwHashEntry **>(UtlMalloc(bytes, "twHash"));
  memset(table->buckets, 0, bytes);
  table->downShift -= 2;
  table->rebuildSize *= 4;
  table->mask = table->mask * 4 + 3;

  for (int32_t i = 0; i < oldCount; ++i) {
    TwHashEntry *entry = oldBuckets[i];
    while (entry != nullptr) {
      TwHashEntry *next = entry->next;
      TwHashEntry **bucket = &table->buckets[entryIndex(table, entry)];
      entry->bucketPtr = bucket;
      entry->next = *bucket;
      *bucket = entry;
      entry = next;
    }
  }
  if (oldBuckets != table->staticBuckets) free(oldBuckets);
}

// Links a new entry at the head of its chain and grows the table when due.
TwHashEntry *linkNewEntry(TwHashTable *table, TwHashEntry *entry, int32_t index) {
  TwHashEntry **bucket = &table->buckets[index];
  entry->table = table;
  entry->bucketPtr = bucket;
  entry->clientData = 0;
  entry->next = *bucket;
  *bucket = entry;
  if (++table->numEntries >= table->rebuildSize) rebuildTable(table);
  return entry;
}

TwHashEntry *stringFind(TwHashTable *table, const void *key) {
  const char *text = static_cast<const char *>(key);
  for (TwHashEntry *e = table->buckets[stringIndex(table, text)]; e != nullptr; e = e->next) {
    if (strcmp(entryString(e), text) == 0) return e;
  }
  return nullptr;
}

TwHashEntry *stringCreate(TwHashTable *table, const void *key, int *isNew) {
  const char *text = static_cast<const char *>(key);
  const int32_t index = stringIndex(table, text);
  for (TwHashEntry *e = table->buckets[index]; e != nullptr; e = e->next) {
    if (strcmp(entryString(e), text) == 0) {
      *isNew = 0;
      return e;
    }
  }
  *isNew = 1;
  const size_t size = strlen(text) + 1;
  TwHashEntry *entry = allocEntry(size);
  memcpy(entryString(entry), text, size);
  return linkNewEntry(table, entry, index);
}

TwHashEntry *oneWordFind(TwHashTable *table, const void *key) {
  uint64_t word;
  memcpy(&word, key, sizeof word);
  for (TwHashEntry *e = table->buckets[wordIndex(table, word)]; e != nullptr; e = e->next) {
    if (e->key.oneWord == word) return e;
  }
  return nullptr;
}

TwHashEntry *oneWordCreate(TwHashTable *table, const void *key, int *isNew) {
  uint64_t word;
  memcpy(&word, key, sizeof word);
  const int32_t index = wordIndex(table, word);
  for (TwHashEntry *e = table->buckets[index]; e != nullptr; e = e->next) {
    if (e->key.oneWord == word) {
      *isNew = 0;
      return e;
    }
  }
  *isNew = 1;
  TwHashEntry *entry = allocEntry(sizeof word);
  entry->key.oneWord = word;
  return linkNewEntry(table, entry, index);
}

TwHashEntry *arrayFind(TwHashTable *table, const void *key) {
  const uint64_t *words = static_cast<const uint64_t *>(key);
  const size_t bytes = static_cast<size_t>(table->keyType) * sizeof(uint64_t);
  for (TwHashEntry *e = table->buckets[arrayIndex(table, words)]; e != nullptr; e = e->next) {
    if (memcmp(entryWords(e), words, bytes) == 0) return e;
  }
  return nullptr;
}

TwHashEntry *arrayCreate(TwHashTable *table, const void *key, int *isNew) {
  const uint64_t *words = static_cast<const uint64_t *>(key);
  const size_t bytes = static_cast<size_t>(table->keyType) * sizeof(uint64_t);
  const int32_t index = arrayIndex(table, words);
  for (TwHashEntry *e = table->buckets[index]; e != nullptr; e = e->next) {
    if (memcmp(entryWords(e), words, bytes) == 0) {
      *isNew = 0;
      return e;
    }
  }
  *isNew = 1;
  TwHashEntry *entry = allocEntry(bytes);
  memcpy(entryWords(entry), words, bytes);
  return linkNewEntry(table, entry, index);
}

TwHashEntry *deletedFind(TwHashTable *, const void *) {
  hashFatal("called TwFindHashEntry on deleted table");
}

TwHashEntry *deletedCreate(TwHashTable *, const void *, int *) {
  hashFatal("called TwCreateHashEntry on deleted table");
}

}  // namespace

int32_t TwHashString(const char *text) {
  // Unsigned arithmetic wraps as the signed 32-bit original does, without
  // signed overflow; the conversion back is two's complement (C++20).
  uint32_t h = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    const int32_t c = static_cast<signed char>(*p);
    h = h * 9 + static_cast<uint32_t>(c);
  }
  return static_cast<int32_t>(h);
}

void TwInitHashTable(TwHashTable *table, int32_t keyType) {
  table->buckets = table->staticBuckets;
  for (TwHashEntry *&bucket : table->staticBuckets) bucket = nullptr;
  table->numBuckets = TW_HASH_STATIC_BUCKETS;
  table->numEntries = 0;
  table->rebuildSize = 3 * TW_HASH_STATIC_BUCKETS;
  table->downShift = 28;
  table->mask = TW_HASH_STATIC_BUCKETS - 1;
  table->keyType = keyType;
  switch (keyType) {
    case TW_STRING_KEYS:
      table->findProc = stringFind;
      table->createProc = stringCreate;
      break;
    case TW_ONE_WORD_KEYS:
      table->findProc = oneWordFind;
      table->createProc = oneWordCreate;
      break;
    default:
      table->findProc = arrayFind;
      table->createProc = arrayCreate;
      break;
  }
}

TwHashEntry *TwCreateHashEntry(TwHashTable *table, const void *key, int *isNew) {
  return table->createProc(table, key, isNew);
}

TwHashEntry *TwFindHashEntry(TwHashTable *table, const void *key) {
  return table->findProc(table, key);
}

void TwDeleteHashEntry(TwHashEntry *entry) {
  TwHashEntry **link = entry->bucketPtr;
  while (*link != entry) {
    if (*link == nullptr) hashFatal("malformed bucket chain in TwDeleteHashEntry");
    link = &(*link)->next;
  }
  *link = entry->next;
  entry->table->numEntries--;
  free(entry);
}

void TwDeleteHashTable(TwHashTable *table) {
  for (int32_t i = 0; i < table->numBuckets; ++i) {
    TwHashEntry *entry = table->buckets[i];
    while (entry != nullptr) {
      TwHashEntry *next = entry->next;
      free(entry);
      entry = next;
    }
  }
  if (table->buckets != table->staticBuckets) free(table->buckets);
  table->buckets = nullptr;
  // No buckets to scan: a search of the deleted table answers null.
  table->numBuckets = 0;
  table->numEntries = 0;
  table->findProc = deletedFind;
  table->createProc = deletedCreate;
}

TwHashEntry *TwFirstHashEntry(TwHashTable *table, TwHashSearch *search) {
  search->table = table;
  search->nextIndex = 0;
  search->nextEntry = nullptr;
  return TwNextHashEntry(search);
}

TwHashEntry *TwNextHashEntry(TwHashSearch *search) {
  while (search->nextEntry == nullptr) {
    if (search->nextIndex >= search->table->numBuckets) return nullptr;
    search->nextEntry = search->table->buckets[search->nextIndex++];
  }
  TwHashEntry *entry = search->nextEntry;
  search->nextEntry = entry->next;
  return entry;
}
