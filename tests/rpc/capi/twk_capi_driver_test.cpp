// Runs the C program's cases (twk_capi_test.c) against the shared library.
#include <gtest/gtest.h>

#include <cstdint>

#include "twk_oop_type.h"

extern "C" {
// Most out-parameters are preset to a value other than the expected one, so a parameter the C side
// never writes fails its check.
int capiJumpOnFailure(int *number, int *stackLeft);
int capiInnerLevelFirst(int *landedInA, int *aStillPushed);
int capiTwentyOneLevels(int *number, int *innermostGone, int *afterPop);
int capiPopUnknown(int *number);
OopType capiDisabledLevel(int *previous, int *number, int *reenabled);
OopType capiExecuteStr(void);
OopType capiExecuteStr__(void);
int64_t capiFetchBytes(void);
int capiLastError(void);
void capiSessionState(int *id, int *maxId, int *inUse0, int *inUseMaxPlus1, int *inProgress);
}

namespace {

TEST(CApiTest, FailingCallJumpsToTheApplicationsBufferAndPopsIt) {
  int number = 0, stackLeft = 1;
  EXPECT_EQ(capiJumpOnFailure(&number, &stackLeft), 1);
  EXPECT_EQ(number, 4100);
  EXPECT_EQ(stackLeft, 0);
}

TEST(CApiTest, InnermostLevelIsTakenAndTheOuterStays) {
  int landedInA = 0, aStillPushed = 0;
  EXPECT_EQ(capiInnerLevelFirst(&landedInA, &aStillPushed), 1);
  EXPECT_EQ(landedInA, 0);
  EXPECT_EQ(aStillPushed, 1);
}

TEST(CApiTest, TwentyLevelsFitTheTwentyFirstIsRefused) {
  int number = 0, innermostGone = 0, afterPop = -1;
  // The 21st push is refused with 2210 and jumps; the jump pops the 20th buffer, so popping it
  // again gives 2209, while popping the first level still finds it and gives 0.
  EXPECT_EQ(capiTwentyOneLevels(&number, &innermostGone, &afterPop), 1);
  EXPECT_EQ(number, 2210);
  EXPECT_EQ(innermostGone, 2209);
  EXPECT_EQ(afterPop, 0);
}

TEST(CApiTest, PoppingAnUnknownBufferIs2209) {
  int number = 0;
  EXPECT_EQ(capiPopUnknown(&number), 1);
  EXPECT_EQ(number, 2209);
}

TEST(CApiTest, DisabledLevelLetsTheCallReturnItsFailureValue) {
  // Disabling the level answers the previous setting 1, the call then returns OOP_NIL instead of
  // jumping, and re-enabling answers the setting 0.
  int previous = -1, number = 0, reenabled = -1;
  EXPECT_EQ(capiDisabledLevel(&previous, &number, &reenabled), OOP_NIL);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(number, 4100);
  EXPECT_EQ(reenabled, 0);
}

TEST(CApiTest, FailureValuesWithoutAnErrorJump) {
  // Each error is read right after its call, so every check sees its own 4100 rather than one left
  // by an earlier call.
  EXPECT_EQ(capiExecuteStr(), OOP_NIL);
  EXPECT_EQ(capiLastError(), 4100);
  EXPECT_EQ(capiExecuteStr__(), OOP_ILLEGAL);
  EXPECT_EQ(capiLastError(), 4100);
  EXPECT_EQ(capiFetchBytes(), -1);
  EXPECT_EQ(capiLastError(), 4100);
  EXPECT_EQ(capiLastError(), 0);  // TwkErr cleared it
}

TEST(CApiTest, SessionExportsWithNoSession) {
  int id = -1, maxId = 0, inUse0 = -1, inUseMax = -1, inProgress = -1;
  // Session 0 and one past the maximum both report not in use.
  capiSessionState(&id, &maxId, &inUse0, &inUseMax, &inProgress);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(maxId, 3);
  EXPECT_EQ(inUse0, 0);
  EXPECT_EQ(inUseMax, 0);
  EXPECT_EQ(inProgress, 0);
}

}  // namespace
