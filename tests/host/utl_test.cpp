// Memory wrappers, bounded strings, comparisons, bits and the mutex.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "host_bits.h"
#include "host_mutex.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

TEST(UtlStringTest, StrlcpyNeverOverrunsAndAnswersSourceLength) {
  const struct {
    const char *src;
    size_t size;
    const char *result;
    size_t answer;
  } cases[] = {
      {"hello", 0, "#######", 5},  // size 0 writes nothing
      {"hello", 1, "", 5},        {"hello", 5, "hell", 5}, {"hello", 6, "hello", 5},
      {"hello", 8, "hello", 5},   {"", 4, "", 0},
  };
  for (const auto &c : cases) {
    char buf[8];
    // Filled with '#' and terminated at index 7, so a size-0 call that writes nothing still reads
    // as "#######".
    memset(buf, '#', sizeof buf);
    buf[7] = '\0';
    EXPECT_EQ(UtlStrlcpy(buf, c.src, c.size), c.answer) << c.src << " " << c.size;
    EXPECT_STREQ(buf, c.result);
    // Nothing past the limit was touched.
    for (size_t i = c.size; i < 7; ++i) EXPECT_EQ(buf[i], '#') << i;
  }
}

TEST(UtlStringTest, StrlcatBoundsAndAnswers) {
  const struct {
    const char *dst;
    const char *src;
    size_t size;
    const char *result;
    size_t answer;
  } cases[] = {
      {"abcde", "xyz", 8, "abcdexy", 8},  // 3 onto 5 with size 8
      {"abcde", "xyz", 9, "abcdexyz", 8}, {"", "xyz", 3, "xy", 3}, {"abc", "", 4, "abc", 3},
      {"abcdefg", "z", 8, "abcdefg", 8},  // full: nothing appended
  };
  for (const auto &c : cases) {
    char buf[16];
    memset(buf, '#', sizeof buf);
    // strcpy writes dst and its NUL; every byte after that stays '#'.
    strcpy(buf, c.dst);
    // The answer is the length the full result would have. For "abcde"+"xyz" with size 8 that is
    // 5+3 = 8; only "xy" fits before the NUL at index 7.
    EXPECT_EQ(UtlStrlcat(buf, c.src, c.size), c.answer) << c.dst << "+" << c.src;
    EXPECT_STREQ(buf, c.result);
    for (size_t i = c.size; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
  }
  // A destination without a terminator within size is left alone.
  char raw[4] = {'a', 'b', 'c', 'd'};
  // With no NUL within size, the answer is size plus the source length, 4 + 2 = 6, and nothing is
  // written.
  EXPECT_EQ(UtlStrlcat(raw, "xy", 4), 6u);
  EXPECT_EQ(memcmp(raw, "abcd", 4), 0);
}

TEST(UtlStringTest, Comparisons) {
  const struct {
    const char *a, *b;
    int cmpi, partial;
  } cases[] = {
      {"ver", "VERSION", -1, -1}, {"VERSION", "ver", 1, 1}, {"", "", 0, 1},  {"abc", "ABC", 0, 0},
      {"abd", "abc", 1, 1},       {"", "a", -1, 1},         {"a", "", 1, 1}, {"Help", "hElP", 0, 0},
      {"ab", "b", -1, 1},
  };
  // For equal texts, HostStrCmpi gives 0 and so does UtlPartialStrCmp when the texts differ only
  // in case. Two empty texts are the exception: UtlPartialStrCmp gives 1 for them.
  for (const auto &c : cases) {
    EXPECT_EQ(HostStrCmpi(c.a, c.b), c.cmpi) << c.a << " " << c.b;
    EXPECT_EQ(UtlPartialStrCmp(c.a, c.b), c.partial) << c.a << " " << c.b;
  }
  // Bytes above 127 compare as they are in the partial compare.
  EXPECT_EQ(UtlPartialStrCmp("\xe9", "\xc9"), 1);

  // The lengths are given, so a shorter prefix sorts first, and in the fourth case the NUL in each
  // text is compared as an ordinary byte.
  EXPECT_EQ(HostCompareBytes("ab", "abc", 2, 3), -1);
  EXPECT_EQ(HostCompareBytes("abc", "ab", 3, 2), 1);
  EXPECT_EQ(HostCompareBytes("abc", "abd", 3, 3), -1);
  EXPECT_EQ(HostCompareBytes("ab\0x", "ab\0x", 4, 4), 0);
  EXPECT_EQ(HostCompareBytes("", "", 0, 0), 0);
}

TEST(UtlStringTest, Scanning) {
  const char *t = "  \t\nword\r rest";
  // Tab and newline count as spaces to skip.
  const char *w = HostSkipSpaces(t);
  EXPECT_STREQ(w, "word\r rest");
  EXPECT_STREQ(HostSkipToSpace(w), " rest");  // CR is an ordinary character
  // With no blank, the result points at the terminating NUL, which reads as an empty string.
  EXPECT_STREQ(HostSkipToSpace("end"), "");
  EXPECT_STREQ(HostSkipSpaces(""), "");
}

TEST(HostBitsTest, SwapsAndRanges) {
  EXPECT_EQ(HostSwap16(0x1234), 0x3412);
  EXPECT_EQ(HostSwap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(HostSwap64(0x0102030405060708ull), 0x0807060504030201ull);

  // A value fits in n bits when it lies in the n-bit two's-complement range -2^(n-1) to 2^(n-1)-1;
  // for n = 8 that is -128 to 127.
  const struct {
    int64_t v;
    int n;
    bool fits;
  } cases[] = {
      {int64_t{1} << 31, 32, false},
      {-(int64_t{1} << 31), 32, true},
      {(int64_t{1} << 31) - 1, 32, true},
      {-(int64_t{1} << 31) - 1, 32, false},
      {std::numeric_limits<int64_t>::min(), 64, true},
      {127, 8, true},
      {128, 8, false},
      {-128, 8, true},
  };
  for (const auto &c : cases) EXPECT_EQ(HostFitsInBits(c.v, c.n), c.fits) << c.v << "/" << c.n;

  volatile uint32_t word = 0xF0F0;
  // The atomic helpers return the old value: 0xF0F0 & 0x00FF leaves 0x00F0, and the call answers
  // 0xF0F0.
  EXPECT_EQ(HostAtomicAnd(&word, 0x00FF), 0xF0F0u);
  EXPECT_EQ(word, 0x00F0u);
  EXPECT_EQ(HostAtomicOr(&word, 0x0F00), 0x00F0u);
  EXPECT_EQ(word, 0x0FF0u);
}

TEST(HostBitsTest, AtomicOrIsAtomicAcrossThreads) {
  volatile uint32_t word = 0;
  std::thread ts[8];
  for (int i = 0; i < 8; ++i) {
    ts[i] = std::thread([&word, i] {
      for (int k = 0; k < 10000; ++k) {
        // Each thread sets its own bit i and clears bit i+8, which no thread ever sets. So a stale
        // write-back from one thread can erase another thread's bit, and the result is 0xFF only
        // when no update was lost.
        HostAtomicOr(&word, 1u << i);
        HostAtomicAnd(&word, ~(1u << (i + 8)));
      }
    });
  }
  for (auto &t : ts) t.join();
  EXPECT_EQ(word, 0xFFu);
}

TEST(HostMutexTest, ReentrantButTryEnterByOwnerFails) {
  HostMutex m;
  HostMutexInit(&m);
  EXPECT_EQ(m.initialized, 1u);
  // The mutex is entered twice by this thread, so one HostMutexLeave still leaves it held.
  HostMutexEnter(&m);
  HostMutexEnter(&m);  // re-entrant
  EXPECT_TRUE(HostMutexHeldByMe(&m));
  EXPECT_FALSE(HostMutexTryEnter(&m));  // a break must not land inside our command
  bool otherGot = true;
  std::thread([&] { otherGot = HostMutexTryEnter(&m); }).join();
  EXPECT_FALSE(otherGot);
  HostMutexLeave(&m);
  EXPECT_TRUE(HostMutexHeldByMe(&m));
  HostMutex *holder = &m;
  // Given the address of a pointer to the mutex, this drops the hold that remained, so another
  // thread may now enter.
  UtlLockRelease(&holder);
  EXPECT_FALSE(HostMutexHeldByMe(&m));
  std::thread([&] {
    otherGot = HostMutexTryEnter(&m);
    if (otherGot) HostMutexLeave(&m);
  }).join();
  EXPECT_TRUE(otherGot);
  // With nobody holding the mutex, TryEnter by this thread succeeds.
  EXPECT_TRUE(HostMutexTryEnter(&m));
  HostMutexLeave(&m);
  HostMutexDestroy(&m);
}

TEST(UtlMemoryTest, AllocationsSucceedAndGrow) {
  char *p = static_cast<char *>(UTL_MALLOC(16));
  memcpy(p, "0123456789abcdef", 16);
  // Growing to 1 MiB keeps the first 16 bytes; all these blocks are released with free.
  p = static_cast<char *>(UTL_REALLOC(p, 1 << 20));
  EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
  free(p);
  void *q = UtlMalloc(1, "tag");
  EXPECT_NE(q, nullptr);
  free(q);
}

#ifndef TW_SANITIZED
// Allocation failure ends the process with status 3 and one line naming the
// whole size, also past 4 GiB.
TEST(UtlMemoryDeathTest, FailureEndsWithStatus3) {
  // Past what malloc grants: an x86 process on a 64-bit kernel may well get
  // 2 GiB - 1, so it asks for one byte more.
  const size_t huge = static_cast<size_t>(-1) / 2 + (sizeof(void *) == 4 ? 1 : 0);
  const std::string sizeText = std::to_string(huge);
  // The text names the whole size in decimal, so a size cut to 32 bits would not match.
  EXPECT_EXIT(UtlMalloc(huge, "bigtag"), testing::ExitedWithCode(3),
              "malloc failure allocating " + sizeText + " bytes: bigtag\n");
  EXPECT_EXIT(UtlMallocFileLine(huge, 42, "twthing"), testing::ExitedWithCode(3),
              "malloc failure allocating " + sizeText + " bytes from twthing line 42\n");
  // A null file name prints as blanks, hence the three spaces before "line".
  EXPECT_EXIT(UtlMallocFileLine(huge, 7, nullptr), testing::ExitedWithCode(3),
              "malloc failure allocating " + sizeText + " bytes from   line 7\n");
  // Reallocating from a null pointer reports as a realloc failure with its own wording.
  EXPECT_EXIT(UtlReallocFileLine(nullptr, huge, 9, "tw"), testing::ExitedWithCode(3),
              "realloc failure allocating " + sizeText + " bytes from tw line 9\n");
}
#endif

}  // namespace
