#include <gtest/gtest.h>

#include <cstdint>

extern "C" int twkTsCapiProbeBadPointers(int32_t *numbers, int count);

TEST(TwkTsCapiTest, ProbesFromCRefusePointersThatNameNoSession) {
  int32_t numbers[4] = {};
  ASSERT_EQ(twkTsCapiProbeBadPointers(numbers, 4), 1);
  EXPECT_EQ(numbers[0], 4100);
  EXPECT_EQ(numbers[1], 4100);
  EXPECT_EQ(numbers[2], 4100);
  EXPECT_EQ(numbers[3], -1);
}
