/*
 * Tests the hash table in tw_hash.h, checking its results against std::map models and fixed
 * expected values. Table owns one TwHashTable and turns byte-string keys into the argument each
 * key type takes. It also recomputes the bucket each key must sit in, so a full search can check
 * every entry's links. The random test runs create, find and delete over key pools built to
 * collide, for string, one-, two- and three-word keys. Other tests pin the starting shape and
 * growth points, the string hash, multiword key equality, deleting during a search, reuse after a
 * table is deleted, and the fatal notices for misuse.
 */
#include "tw_hash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Keys are held as byte strings: the text for string tables, 8n bytes of the
// words for word tables.
struct Table {
  explicit Table(int32_t keyType) : keyType(keyType) { TwInitHashTable(&t, keyType); }
  ~Table() {
    // TwDeleteHashTable leaves buckets null, as the deleted-table test checks, so a table a test
    // already deleted is not deleted a second time here; one initialised again is deleted as
    // usual.
    if (t.buckets != nullptr) TwDeleteHashTable(&t);
  }

  // String keys are passed as the std::string's C text, so a NUL byte would end the key; the pools
  // never put one in a string key. Word keys are copied into the 8-word buffer, so at most 64
  // bytes fit and the pointer stays good only until the next call.
  const void *keyArg(const std::string &key) {
    if (keyType == TW_STRING_KEYS) return key.c_str();
    memcpy(words, key.data(), key.size());
    return words;
  }
  TwHashEntry *create(const std::string &key, int *isNew) {
    return TwCreateHashEntry(&t, keyArg(key), isNew);
  }
  TwHashEntry *find(const std::string &key) { return TwFindHashEntry(&t, keyArg(key)); }
  std::string keyOf(const TwHashEntry *e) const {
    if (keyType == TW_STRING_KEYS) return TwHashKeyString(e);
    // The key text is rebuilt as 8 bytes per word, in host byte order, so it compares equal to the
    // byte strings the tests built with wordKey or keyPool.
    const size_t n = keyType == TW_ONE_WORD_KEYS ? 1 : static_cast<size_t>(keyType);
    return std::string(reinterpret_cast<const char *>(TwHashKeyWords(e)), 8 * n);
  }

  // The bucket that the key belongs in, by the hashing rules of each key type.
  int32_t expectedIndex(const std::string &key) const {
    if (keyType == TW_STRING_KEYS) return TwHashString(key.c_str()) & t.mask;
    // Word keys hash by their 64-bit sum, which wraps. So any keys whose words add to the same
    // total, such as rotations of one another, land in one bucket.
    uint64_t sum = 0;
    for (size_t i = 0; i < key.size(); i += 8) {
      uint64_t w;
      memcpy(&w, key.data() + i, 8);
      sum += w;
    }
    // The product wraps in 64 bits, and the bits from downShift upward are kept. In the starting
    // table (downShift 28, mask 3), the word 1 gives 1103515245 >> 28 = 4, and 4 & 3 = 0, so
    // bucket 0. In every shape GrowthPoints checks, downShift plus log2(numBuckets) is 30.
    return static_cast<int32_t>(((sum * 1103515245u) >> t.downShift) &
                                static_cast<uint64_t>(t.mask));
  }

  // All entries by a full search, checking each one's links on the way.
  std::map<std::string, uint64_t> contents() {
    std::map<std::string, uint64_t> seen;
    TwHashSearch search;
    // A search is started by TwFirstHashEntry and carried on by TwNextHashEntry with the same
    // search state until it returns null.
    for (TwHashEntry *e = TwFirstHashEntry(&t, &search); e != nullptr;
         e = TwNextHashEntry(&search)) {
      const std::string key = keyOf(e);
      EXPECT_EQ(e->table, &t);
      // Entries moved when the table grows must have their bucketPtr updated to the new bucket
      // array, or this check fails.
      EXPECT_EQ(e->bucketPtr, &t.buckets[expectedIndex(key)]);
      // A key the search answers twice means one entry sits in two chains, or two entries hold an
      // equal key.
      EXPECT_TRUE(seen.emplace(key, e->clientData).second) << "entry answered twice";
    }
    return seen;
  }

  int32_t keyType;
  TwHashTable t;
  // Scratch space for word keys of up to 8 words, overwritten on each keyArg call.
  uint64_t words[8];
};

std::string wordKey(std::initializer_list<uint64_t> words) {
  std::string key;
  // Each word's bytes are appended in host order, the same order in which keyArg and expectedIndex
  // read them back.
  for (uint64_t w : words) key.append(reinterpret_cast<const char *>(&w), 8);
  return key;
}

// A pool of keys that collide often: short texts with high-bit bytes, words
// that differ only in high or low bits, word arrays with equal sums.
std::vector<std::string> keyPool(int32_t keyType, std::mt19937_64 &rng) {
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i) {
    if (keyType == TW_STRING_KEYS) {
      // Lengths run from 0 to 12, so the empty text is in most pools.
      std::string text(rng() % 13, ' ');
      // Each byte is either 'a' to 'd' or 0x80 to 0xFF, never zero, so the whole text survives as
      // a C string.
      for (char &c : text) c = static_cast<char>(rng() % 2 ? 'a' + rng() % 4 : 0x80 + rng() % 128);
      pool.push_back(text);
    } else {
      const int n = keyType == TW_ONE_WORD_KEYS ? 1 : keyType;
      // One key in three has only the top 6 bits set, one in three a value below 64, and the rest
      // a full random word.
      const uint64_t base = i % 3 == 0 ? (rng() % 64) << 58 : i % 3 == 1 ? rng() % 64 : rng();
      std::string key;
      for (int w = 0; w < n; ++w) {
        // Rotating the words keeps the sum, so these keys share buckets.
        const uint64_t word = base + static_cast<uint64_t>((w + i) % n);
        key.append(reinterpret_cast<const char *>(&word), 8);
      }
      pool.push_back(key);
    }
  }
  return pool;
}

class TwHashTableRandom : public testing::TestWithParam<int32_t> {};

// Random create, find and delete against std::map, with full searches between.
TEST_P(TwHashTableRandom, MatchesStdMap) {
  const int32_t keyType = GetParam();
  // The seed depends only on the key type, so a failure repeats exactly.
  std::mt19937_64 rng(1000 + keyType);
  const std::vector<std::string> pool = keyPool(keyType, rng);
  Table table(keyType);
  std::map<std::string, uint64_t> model;
  for (int op = 0; op < 4000; ++op) {
    const std::string &key = pool[rng() % pool.size()];
    const auto it = model.find(key);
    // Cases 0 and 1 create, 2 finds and 3 deletes, so creates come twice as often as deletes and
    // the table grows.
    switch (rng() % 4) {
      case 0:
      case 1: {
        // -1 matches neither expected value, so a create that left isNew unset fails either way.
        int isNew = -1;
        TwHashEntry *e = table.create(key, &isNew);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(table.keyOf(e), key);
        if (it == model.end()) {
          ASSERT_EQ(isNew, 1);
          // A new entry's clientData starts at zero, so the random value stored next marks it as
          // this test's entry.
          ASSERT_EQ(e->clientData, 0u);
          e->clientData = rng();
          model[key] = e->clientData;
        } else {
          ASSERT_EQ(isNew, 0);
          ASSERT_EQ(e->clientData, it->second);
        }
        break;
      }
      case 2: {
        TwHashEntry *e = table.find(key);
        ASSERT_EQ(e != nullptr, it != model.end());
        if (e != nullptr) {
          ASSERT_EQ(e->clientData, it->second);
        }
        break;
      }
      default:
        // Deleting is tried only for keys the model holds; for absent keys the step does nothing.
        if (it != model.end()) {
          TwHashEntry *e = table.find(key);
          ASSERT_NE(e, nullptr);
          TwDeleteHashEntry(e);
          model.erase(it);
          ASSERT_EQ(table.find(key), nullptr);
        }
        break;
    }
    ASSERT_EQ(table.t.numEntries, static_cast<int32_t>(model.size()));
    // The full search costs time in proportion to the table's size, so it runs only on ops 0, 200,
    // 400 and so on; the count is still checked after every op.
    if (op % 200 == 0) {
      ASSERT_EQ(table.contents(), model);
    }
  }
  EXPECT_EQ(table.contents(), model);
  // Reaching 64 buckets means the table held at least 48 entries at some point, by the growth
  // points pinned below.
  EXPECT_GE(table.t.numBuckets, 64);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, TwHashTableRandom,
                         testing::Values(TW_STRING_KEYS, TW_ONE_WORD_KEYS, 2, 3),
                         [](const testing::TestParamInfo<int32_t> &info) {
                           // Parameter 0 is named StringKeys; any other n becomes "nWordKeys".
                           return info.param == 0 ? std::string("StringKeys")
                                                  : std::to_string(info.param) + "WordKeys";
                         });

TEST(TwHashTable, InitialState) {
  Table table(TW_ONE_WORD_KEYS);
  EXPECT_EQ(table.t.buckets, table.t.staticBuckets);
  EXPECT_EQ(table.t.numBuckets, 4);
  EXPECT_EQ(table.t.numEntries, 0);
  // rebuildSize is three entries per bucket: 3 × 4 = 12.
  EXPECT_EQ(table.t.rebuildSize, 12);
  EXPECT_EQ(table.t.downShift, 28);
  EXPECT_EQ(table.t.mask, 3);
  TwHashSearch search;
  EXPECT_EQ(TwFirstHashEntry(&table.t, &search), nullptr);
}

// Each key type grows at the same counts; every entry is found afterwards.
TEST(TwHashTable, GrowthPoints) {
  struct Shape {
    int32_t entries;  // after this many entries
    int32_t numBuckets, downShift, mask, rebuildSize;
  };
  // Each row is checked once the table holds that many entries. At 11 entries the table is still 4
  // static buckets; the 12th entry makes it 16. Each growth makes four times as many buckets,
  // lowers downShift by 2 and keeps rebuildSize at three times the bucket count, e.g. 768 entries
  // give 1024 buckets and 3072.
  const Shape shapes[] = {
      {11, 4, 28, 3, 12},          {12, 16, 26, 15, 48},   {47, 16, 26, 15, 48},
      {48, 64, 24, 63, 192},       {191, 64, 24, 63, 192}, {192, 256, 22, 255, 768},
      {768, 1024, 20, 1023, 3072},
  };
  for (int32_t keyType : {TW_STRING_KEYS, TW_ONE_WORD_KEYS, 2}) {
    SCOPED_TRACE("keyType " + std::to_string(keyType));
    Table table(keyType);
    std::vector<std::string> keys;
    for (const Shape &shape : shapes) {
      // Keys pile up across rows, so each check also covers every key added before the earlier
      // rehashes.
      while (static_cast<int32_t>(keys.size()) < shape.entries) {
        const uint64_t i = keys.size();
        keys.push_back(keyType == TW_STRING_KEYS ? "key" + std::to_string(i)
                       : keyType == 1            ? wordKey({i * 7919})
                                                 : wordKey({i, i << 32}));
        int isNew = 0;
        // clientData is i + 1 so that no stored value equals the zero a fresh entry starts with.
        table.create(keys.back(), &isNew)->clientData = i + 1;
        ASSERT_EQ(isNew, 1);
      }
      SCOPED_TRACE("entries " + std::to_string(shape.entries));
      EXPECT_EQ(table.t.numEntries, shape.entries);
      EXPECT_EQ(table.t.numBuckets, shape.numBuckets);
      EXPECT_EQ(table.t.downShift, shape.downShift);
      EXPECT_EQ(table.t.mask, shape.mask);
      EXPECT_EQ(table.t.rebuildSize, shape.rebuildSize);
      // The static buckets are in use only while the table has 4 buckets; any growth moves it to
      // another bucket array.
      EXPECT_EQ(table.t.buckets == table.t.staticBuckets, shape.numBuckets == 4);
      for (size_t i = 0; i < keys.size(); ++i) {
        TwHashEntry *e = table.find(keys[i]);
        ASSERT_NE(e, nullptr) << i;
        ASSERT_EQ(e->clientData, i + 1);
      }
      EXPECT_EQ(table.contents().size(), keys.size());
    }
  }
}

TEST(TwHashTable, StringHashIsSignedNinefold) {
  struct Case {
    const char *text;
    int32_t h;
  };
  // Each byte is taken as signed and added to nine times the sum so far, e.g. "ab": 0·9+97 = 97,
  // then 97·9+98 = 971; "\x80\x80": -128, then -128·9-128 = -1280.
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"ab", 971},
      {"\xff", -1},  // bytes above 127 count negative
      {"\x80\x80", -1280},
      {"caf\xc3\xa9", 727878},
      {"zzzzzzzzzzzzzzzzzzzz", -215575576},  // wraps in 32 bits
      {"TARNWELL64/host", -2132811880},
  };
  for (const Case &c : cases) EXPECT_EQ(TwHashString(c.text), c.h) << c.text;
}

TEST(TwHashTable, EqualWordArraysShareOneEntry) {
  Table table(3);
  int isNew = 0;
  TwHashEntry *first = table.create(wordKey({1, 2, 3}), &isNew);
  ASSERT_EQ(isNew, 1);
  first->clientData = 77;
  // Same first word and sum, so the same bucket: only the later words tell them apart.
  TwHashEntry *other = table.create(wordKey({1, 3, 2}), &isNew);
  EXPECT_EQ(isNew, 1);
  EXPECT_NE(other, first);
  TwHashEntry *again = table.create(wordKey({1, 2, 3}), &isNew);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->clientData, 77u);
  EXPECT_EQ(table.t.numEntries, 2);
  EXPECT_EQ(table.find(wordKey({1, 2, 3})), first);
  EXPECT_EQ(table.find(wordKey({1, 3, 2})), other);
  // {1, 4, 1} also sums to 6, so its search walks the same chain and must compare every word to
  // miss.
  EXPECT_EQ(table.find(wordKey({1, 4, 1})), nullptr);
}

TEST(TwHashTable, WordHelpersPassTheWholeWord) {
  Table table(TW_ONE_WORD_KEYS);
  int isNew = 0;
  const uint64_t high = 0x8000000000000001ull;
  TwCreateHashEntryWord(&table.t, high, &isNew)->clientData = 5;
  // 1 differs from the stored word only in the top bit, so this miss shows that the word helpers
  // compare all 64 bits.
  EXPECT_EQ(TwFindHashEntryWord(&table.t, 1), nullptr);
  ASSERT_NE(TwFindHashEntryWord(&table.t, high), nullptr);
  EXPECT_EQ(TwFindHashEntryWord(&table.t, high)->clientData, 5u);
  // The by-value helper and the pointer form find the same entry for the same word.
  EXPECT_EQ(TwFindHashEntry(&table.t, &high), TwFindHashEntryWord(&table.t, high));
}

TEST(TwHashTable, SearchSurvivesDeletingTheAnsweredEntry) {
  Table table(TW_STRING_KEYS);
  for (int i = 0; i < 100; ++i) {
    int isNew = 0;
    table.create("k" + std::to_string(i), &isNew);
  }
  int answered = 0;
  TwHashSearch search;
  for (TwHashEntry *e = TwFirstHashEntry(&table.t, &search); e != nullptr;
       e = TwNextHashEntry(&search)) {
    // Deleting the entry the search has just answered must not stop or derail the search; all 100
    // must still come back.
    TwDeleteHashEntry(e);
    ++answered;
  }
  EXPECT_EQ(answered, 100);
  EXPECT_EQ(table.t.numEntries, 0);
  EXPECT_EQ(TwFirstHashEntry(&table.t, &search), nullptr);
}

TEST(TwHashTable, DeletedTableHoldsNothingAndCanBeInitialisedAgain) {
  Table table(TW_ONE_WORD_KEYS);
  int isNew = 0;
  for (uint64_t i = 0; i < 50; ++i) TwCreateHashEntryWord(&table.t, i, &isNew);
  // After delete, the table holds nothing and a search on it returns null, yet TwInitHashTable may
  // set it up again.
  TwDeleteHashTable(&table.t);
  EXPECT_EQ(table.t.buckets, nullptr);
  EXPECT_EQ(table.t.numEntries, 0);
  TwHashSearch search;
  EXPECT_EQ(TwFirstHashEntry(&table.t, &search), nullptr);
  TwInitHashTable(&table.t, TW_ONE_WORD_KEYS);
  TwCreateHashEntryWord(&table.t, 9, &isNew);
  EXPECT_EQ(isNew, 1);
  EXPECT_NE(TwFindHashEntryWord(&table.t, 9), nullptr);
}

// The fatal notice goes to standard error after the table's own line on
// standard output; the child sends both to standard error so both are checked.
const char kFatalTail[] =
    "\nFatal Internal Tarnwell Error\nUTL_GUARANTEE failed, File twhash.cpp line 102\n\n "
    "pid=[0-9]+\n";

TEST(TwHashTableDeathTest, UseOfADeletedTableIsFatal) {
  // The threadsafe style runs the death statement in a freshly executed copy of this test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Table table(TW_STRING_KEYS);
        TwDeleteHashTable(&table.t);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        TwFindHashEntry(&table.t, "x");
      },
      std::string("called TwFindHashEntry on deleted table") + kFatalTail);
  // The word helper reports its failure under the name TwCreateHashEntry.
  EXPECT_DEATH(
      {
        Table table(TW_ONE_WORD_KEYS);
        TwDeleteHashTable(&table.t);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        int isNew;
        TwCreateHashEntryWord(&table.t, 1, &isNew);
      },
      std::string("called TwCreateHashEntry on deleted table") + kFatalTail);
}

TEST(TwHashTableDeathTest, BrokenChainIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The delete walks the bucket its entry points at; when the entry is not on that chain it stops
  // with the fatal notice.
  EXPECT_DEATH(
      {
        Table table(TW_ONE_WORD_KEYS);
        int isNew;
        TwHashEntry *e = TwCreateHashEntryWord(&table.t, 1, &isNew);
        // Point the entry at a bucket whose chain does not hold it.
        e->bucketPtr =
            e->bucketPtr == &table.t.buckets[0] ? &table.t.buckets[1] : &table.t.buckets[0];
        dup2(STDERR_FILENO, STDOUT_FILENO);
        TwDeleteHashEntry(e);
      },
      std::string("malformed bucket chain in TwDeleteHashEntry") + kFatalTail);
}

}  // namespace
