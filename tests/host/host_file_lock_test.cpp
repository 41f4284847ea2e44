// Byte-range locks: two streams of one process conflict as two handles do.
#include "host_file_lock.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// One file opened twice by this process, as two independent streams.
class TwoStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.write("locked", std::string(100, 'x'));
    a_ = fopen(path_.c_str(), "r+");
    b_ = fopen(path_.c_str(), "r+");
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    HostErrorClear(&err_);
  }
  void TearDown() override {
    if (a_ != nullptr) fclose(a_);
    if (b_ != nullptr) fclose(b_);
  }

  ScratchDir dir_;
  std::string path_;
  FILE *a_ = nullptr;
  FILE *b_ = nullptr;
  HostError err_;
};

TEST_F(TwoStreams, ConflictsFollowKindAndRange) {
  struct Case {
    const char *what;
    bool firstExclusive;
    int64_t firstOffset, firstLength;
    bool secondExclusive;
    int64_t secondOffset, secondLength;
    int expected;
  } cases[] = {
      {"exclusive against exclusive", true, 0, 10, true, 5, 10, 0},
      {"exclusive against shared", true, 0, 10, false, 5, 10, 0},
      {"shared against exclusive", false, 0, 10, true, 9, 1, 0},
      {"shared against shared", false, 0, 10, false, 0, 10, 1},
      {"disjoint ranges", true, 0, 10, true, 10, 10, 1},
      {"length 0 reaches every later offset", true, 50, 0, true, int64_t{1} << 40, 1, 0},
      {"length 0 starts at its offset", true, 50, 0, true, 0, 50, 1},
      {"a range up to the largest offset", true, 10, INT64_MAX, true, INT64_MAX - 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(HostLockFile(a_, c.firstExclusive, c.firstOffset, c.firstLength, 0, &err_), 1)
        << err_.message;
    EXPECT_EQ(HostLockFile(b_, c.secondExclusive, c.secondOffset, c.secondLength, 0, &err_),
              c.expected)
        << err_.message;
    if (c.expected == 1) {
      EXPECT_EQ(HostUnlockFile(b_, c.secondOffset, c.secondLength, &err_), 1);
    }
    EXPECT_EQ(HostUnlockFile(a_, c.firstOffset, c.firstLength, &err_), 1);
  }
}

TEST_F(TwoStreams, TimeOutsZeroAndHundredMilliseconds) {
  ASSERT_EQ(HostLockFile(a_, 1, 0, 10, 0, &err_), 1);
  struct Case {
    int timeoutMs;
    int64_t atLeastMs, atMostMs;
  } cases[] = {
      // The lock is never released: each wait ends by its time-out.  The
      // upper bounds only catch a wait that does not end; they are far
      // beyond any machine's time.
      {0, 0, 10000},
      {100, 95, 10000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timeoutMs);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(HostLockFile(b_, 1, 0, 10, c.timeoutMs, &err_), 0);
    const int64_t took = MsSince(start);
    EXPECT_GE(took, c.atLeastMs);
    EXPECT_LE(took, c.atMostMs);
  }
}

TEST_F(TwoStreams, PollingAndWaitingSeeTheRelease) {
  // The polling wait's time-out is far beyond the releaser's pause on any
  // machine; the release comes at least 50 ms after the start.
  for (const int timeoutMs : {60000, -1}) {
    SCOPED_TRACE(timeoutMs);
    ASSERT_EQ(HostLockFile(a_, 1, 0, 10, 0, &err_), 1);
    const Clock::time_point start = Clock::now();
    std::thread releaser([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      HostError e;
      HostErrorClear(&e);
      HostUnlockFile(a_, 0, 10, &e);
    });
    EXPECT_EQ(HostLockFile(b_, 1, 0, 10, timeoutMs, &err_), 1);
    const int64_t took = MsSince(start);
    releaser.join();
    EXPECT_GE(took, 50);
    EXPECT_EQ(HostUnlockFile(b_, 0, 10, &err_), 1);
  }
}

// With process-wide record locks, closing any descriptor of the file would
// drop every lock the process holds on it.
TEST_F(TwoStreams, ClosingAnotherStreamKeepsTheLock) {
  ASSERT_EQ(HostLockFile(a_, 1, 0, 10, 0, &err_), 1);
  FILE *third = fopen(path_.c_str(), "r");
  ASSERT_NE(third, nullptr);
  fclose(third);
  EXPECT_EQ(HostLockFile(b_, 1, 0, 10, 0, &err_), 0);
  fclose(a_);
  a_ = nullptr;  // closing the holder's stream releases its locks
  EXPECT_EQ(HostLockFile(b_, 1, 0, 10, 0, &err_), 1);
}

TEST_F(TwoStreams, Failures) {
  FILE *writeOnly = fopen(path_.c_str(), "a");
  ASSERT_NE(writeOnly, nullptr);
  struct Case {
    const char *what;
    FILE *stream;
    bool exclusive;
    int64_t offset, length;
    int errCode;
    const char *text;
  } cases[] = {
      {"shared lock on a stream not open for reading", writeOnly, false, 0, 10, 20006,
       "LockFileEx() failed with error 6: Bad file descriptor"},
      {"negative offset", a_, true, -1, 10, 20087,
       "LockFileEx() failed with error 87: Invalid argument"},
      {"negative length", a_, true, 0, -10, 20087,
       "LockFileEx() failed with error 87: Invalid argument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HostErrorClear(&err_);
    EXPECT_EQ(HostLockFile(c.stream, c.exclusive, c.offset, c.length, 0, &err_), -1);
    EXPECT_EQ(err_.errCode, c.errCode);
    EXPECT_STREQ(HostErrorText(&err_), c.text);  // complete: nothing is appended
  }
  fclose(writeOnly);

  HostErrorClear(&err_);
  EXPECT_EQ(HostLockFile(nullptr, 1, 0, 10, 0, &err_), -1);
  EXPECT_NE(std::string(err_.message).find("Invalid file handle"), std::string::npos);
  HostErrorClear(&err_);
  EXPECT_EQ(HostUnlockFile(nullptr, 0, 10, &err_), -1);
  EXPECT_NE(std::string(err_.message).find("Invalid file handle"), std::string::npos);
  HostErrorClear(&err_);
  EXPECT_EQ(HostUnlockFile(a_, -5, 10, &err_), -1);
  EXPECT_STREQ(HostErrorText(&err_), "UnlockFileEx() failed with error 87: Invalid argument");
}

}  // namespace
