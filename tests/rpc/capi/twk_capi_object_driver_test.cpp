// Runs the C program's object cases (twk_capi_object_test.c) against the
// shared library.
#include <gtest/gtest.h>

#include <cstdint>

extern "C" {
int capiConversions(void);
int capiObjectFailures(void);
intptr_t capiOopMap(void);
}

namespace {

TEST(CApiObjectTest, ConversionsFromC) {
  EXPECT_EQ(capiConversions(), 1);
}

TEST(CApiObjectTest, ObjectCallsWithoutASessionAnswerTheirFailureValues) {
  EXPECT_EQ(capiObjectFailures(), 1);
}

TEST(CApiObjectTest, OopMapFromC) {
  EXPECT_EQ(capiOopMap(), 101);
}

}  // namespace
