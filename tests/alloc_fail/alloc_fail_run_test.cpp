// The run itself, over a sequence of its own with no library under it: it
// must fail every N, name each planted fault at its own N (also where a
// child had run other Ns before it), run the Ns a faulty child left, and
// fail each allocation that only the first run in a child makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_fail_run.h"
#include "alloc_interpose.h"

namespace {

constexpr int64_t kBlocks = 100;
// The block the sequence takes only the second time it runs in a process
// (the run's start-up was the first), before block kOnceAfter.
constexpr int64_t kOnceAfter = 50;
constexpr int64_t kWrongAnswerN = 20;
constexpr int64_t kAbortN = 30;
constexpr int64_t kLeakN = 45;

int gRunsInProcess = 0;
void *gOnce = nullptr;
void *volatile gLeaked = nullptr;

void plantedSequence(uint16_t, int64_t failAt, AllocFailNote &note) {
  gRunsInProcess++;
  std::vector<void *> blocks;
  blocks.reserve(kBlocks);
  AllocFailArm(failAt);
  for (int64_t i = 0; i < kBlocks; i++) {
    if (i == kOnceAfter && gRunsInProcess == 2) gOnce = malloc(32);
    void *block = malloc(static_cast<size_t>(16 + i));
    if (block != nullptr) blocks.push_back(block);
  }
  for (void *block : blocks) free(block);
  AllocFailDisarm();
  if (failAt == kWrongAnswerN) note.set("the planted wrong answer");
  if (failAt == kAbortN) abort();
  if (failAt == kLeakN) {
    gLeaked = malloc(24);
    gLeaked = nullptr;
  }
}

TEST(AllocFailRunTest, EveryNRunsAndEachPlantedFaultIsNamedAtItsN) {
  AllocFailPlan plan;
  plan.peerProgram = TW_ALLOC_FAIL_PEER;
  plan.client = "classic";
  plan.stride = 1;
  plan.startUp = [](uint16_t port, AllocFailNote &note) { plantedSequence(port, 0, note); };
  plan.sequence = plantedSequence;
  const AllocFailReport r = AllocFailRunAll(plan);

  std::vector<int64_t> planted = {kWrongAnswerN, kAbortN};
#if defined(TW_ALLOC_FAIL_ASAN)
  planted.push_back(kLeakN);
#endif
  // One line for each kind of fault (in no particular order).
  ASSERT_EQ(r.faults.size(), planted.size());
  for (const int64_t n : planted) {
    const std::string start = "N=" + std::to_string(n) + " (and 0 more like it)";
    const std::string *found = nullptr;
    for (const std::string &f : r.faults) {
      if (f.compare(0, start.size(), start) == 0) found = &f;
    }
    ASSERT_NE(found, nullptr) << start;
    // Each came in a child that had run the Ns before it.
    EXPECT_NE(found->find("first; TW_ALLOC_FAIL_N=" + std::to_string(n)), std::string::npos)
        << *found;
    const char *what = n == kWrongAnswerN ? "the planted wrong answer"
                       : n == kAbortN     ? "killed by signal 6"
                                          : "blocks leaked";
    EXPECT_NE(found->find(what), std::string::npos) << *found;
  }
  EXPECT_EQ(r.settledCount, kBlocks);
  EXPECT_EQ(r.unsettledRuns, 1);  // the block taken once
  EXPECT_EQ(r.lastN, kBlocks + 1);
  // Every N of the settled sequence, and the one of the first run alone,
  // but the faulty ones.
  EXPECT_EQ(r.runs, kBlocks + 1 - static_cast<int64_t>(planted.size()));
  EXPECT_EQ(r.returned, r.runs);
  // In a few children, not one for each N.
  EXPECT_LT(r.children, 10);
  free(gOnce);
}

}  // namespace
