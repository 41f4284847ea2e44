#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pearson_hash.h"

namespace {

// The permutation as the hash exposes it: a one-byte text c hashes to
// T[c+2] << 16 | T[c+1] << 8 | T[c], so the low lanes give T[1..255] and the
// middle lane of byte 255 gives T[0].
std::array<int, 256> tableFromHashes() {
  std::array<int, 256> t{};
  for (int c = 1; c < 256; ++c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    t[c] = static_cast<int>(PearsonHashString(text) & 0xff);
  }
  const char last[2] = {static_cast<char>(255), '\0'};
  t[0] = static_cast<int>((PearsonHashString(last) >> 8) & 0xff);
  return t;
}

TEST(PearsonHash, TableIsThePublishedPermutation) {
  const std::array<int, 256> t = tableFromHashes();
  const int first[16] = {1, 87, 49, 12, 176, 178, 102, 166, 121, 193, 6, 84, 249, 230, 44, 163};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t[i], first[i]) << i;
  // Spot values through the rest of the table.
  const std::pair<int, int> spots[] = {{16, 14},   {63, 235}, {94, 0},   {127, 10},  {128, 138},
                                       {170, 225}, {200, 29}, {240, 51}, {254, 184}, {255, 209}};
  for (const auto &[index, value] : spots) EXPECT_EQ(t[index], value) << index;
  std::array<bool, 256> seen{};
  for (int v : t) {
    ASSERT_FALSE(seen[v]) << v;
    seen[v] = true;
  }
}

TEST(PearsonHash, OneByteTextsUseThreeConsecutiveEntries) {
  const std::array<int, 256> t = tableFromHashes();
  for (int c = 1; c < 256; ++c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    const uint32_t expected =
        static_cast<uint32_t>(t[(c + 2) % 256] * 65536 + t[(c + 1) % 256] * 256 + t[c]);
    EXPECT_EQ(PearsonHashString(text), expected) << c;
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
