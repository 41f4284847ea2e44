#include <gtest/gtest.h>

#include <cstdint>

#include "pearson_hash.h"

namespace {

// Entries of the permutation table published with the method.
constexpr int kPublishedStart[16] = {1,   87,  49, 12, 176, 178, 102, 166,
                                     121, 193, 6,  84, 249, 230, 44,  163};
constexpr int kPublished254 = 184;
constexpr int kPublished255 = 209;

uint32_t hashOfByte(int c) {
  const char text[2] = {static_cast<char>(c), '\0'};
  return PearsonHashString(text);
}

uint32_t lanes(int low, int middle, int high) {
  return static_cast<uint32_t>(high << 16 | middle << 8 | low);
}

// A one-byte text c starts its three lanes at T[c], T[c+1] and T[c+2] (the
// table wraps), so its hash is three published entries.
TEST(PearsonHash, OneByteTextsGiveThreePublishedEntries) {
  for (int c = 1; c + 2 < 16; ++c) {
    EXPECT_EQ(hashOfByte(c),
              lanes(kPublishedStart[c], kPublishedStart[c + 1], kPublishedStart[c + 2]))
        << c;
  }
  EXPECT_EQ(hashOfByte(254), lanes(kPublished254, kPublished255, kPublishedStart[0]));
  EXPECT_EQ(hashOfByte(255), lanes(kPublished255, kPublishedStart[0], kPublishedStart[1]));
  // Spot entries through the rest of the table, in the low lane.
  const struct {
    int index;
    int entry;
  } spots[] = {{16, 14},   {63, 235}, {94, 0},   {127, 10},  {128, 138},
               {170, 225}, {200, 29}, {240, 51}, {254, 184}, {255, 209}};
  for (const auto &spot : spots) EXPECT_EQ(hashOfByte(spot.index) & 0xff, uint32_t(spot.entry));
}

// The table is a permutation: no two one-byte texts share their low lane.
TEST(PearsonHash, OneByteTextsHaveDistinctLowLanes) {
  bool seen[256] = {};
  for (int c = 1; c < 256; ++c) {
    const uint32_t low = hashOfByte(c) & 0xff;
    EXPECT_FALSE(seen[low]) << c;
    seen[low] = true;
  }
}

TEST(PearsonHash, KnownValues) {
  struct Case {
    const char *text;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 4953144},
      {"abc", 6723039},
      {"hello world", 12318821},
      {"TwkUserActionLibMain", 7502015},
      {"\xff\x80", 2170537},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 14966064},
  };
  for (const Case &c : cases) EXPECT_EQ(PearsonHashString(c.text), c.hash) << c.text;
}

}  // namespace
