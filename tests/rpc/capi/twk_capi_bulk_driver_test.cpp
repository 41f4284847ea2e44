// Runs the C program's bulk and message cases (twk_capi_bulk_test.c)
// against the shared library.
#include <gtest/gtest.h>

extern "C" {
int capiBulkWithoutSession(void);
int capiBulkFailures(void);
}

namespace {

TEST(CApiBulkTest, SessionFreeFunctionsFromC) {
  EXPECT_EQ(capiBulkWithoutSession(), 1);
}

TEST(CApiBulkTest, CallsWithoutASessionAnswerTheirFailureValues) {
  EXPECT_EQ(capiBulkFailures(), 1);
}

}  // namespace
