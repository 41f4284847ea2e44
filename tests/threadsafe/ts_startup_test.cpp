// The one-time start-up that the first session allocation performs: a
// failure is reported and tried again by the next allocation; a success is
// never repeated.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/ts_peer_rig.h"
#include "ts_session.h"

namespace ts_startup_test {

using ts_test::CleanRecord;

std::atomic<int> gSocketRuns{0};
std::atomic<int> gSslRuns{0};
std::atomic<bool> gSocketFails{false};
std::atomic<bool> gSslFails{false};

void noSockets(HostError *err) {
  HostErrorClear(err);
  HostErrorSetText(err, "no sockets today");
}

int countedSocketStartup(HostError *err) {
  gSocketRuns++;
  if (!gSocketFails) return 1;
  noSockets(err);
  return 0;
}

// Builds the expected standard-error line from the same error text that noSockets writes, so the
// two cannot drift apart.
std::string socketLine() {
  HostError err;
  noSockets(&err);
  return std::string("twkts: WinSocketStartup failed: ") + HostErrorText(&err) + "\n";
}

int countedSslInit() {
  gSslRuns++;
  return gSslFails ? 0 : 1;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = TsStartupStepsForTest();
    TsStartupStepsForTest() = {countedSocketStartup, countedSslInit};
    TsStartupForgetForTest();
    // Reset after forgetting, so each test counts from zero.
    gSocketRuns = gSslRuns = 0;
    gSocketFails = gSslFails = false;
  }
  void TearDown() override { TsStartupStepsForTest() = saved; }

  // One allocation: its record and what it wrote on standard error.
  TwkSession *allocate(TwkErrorSType *err, std::string *stderrText) {
    // Standard error is captured around the allocation so the start-up's report line can be
    // compared.
    testing::internal::CaptureStderr();
    TwkSession *s = tsSessionAlloc(err);
    *stderrText = testing::internal::GetCapturedStderr();
    return s;
  }

  TsStartupSteps saved{};
};

TEST_F(StartupTest, AFailedStartupIsReportedAndTriedAgainUntilItSucceeds) {
  struct Step {
    const char *name;
    bool socketFails;
    bool sslFails;
    int socketRuns;  // totals after this allocation
    int sslRuns;
    int number;
    const char *message;
    const char *line;
  };
  // Row 1: the socket step fails, so the TLS step never runs (1, 0). Row 2: sockets run again and
  // succeed, TLS fails (2, 1). Row 3: both succeed (3, 2). Row 4: both steps are set to fail, yet
  // the totals stay at 3 and 2 because a success is never repeated.
  const Step steps[] = {
      {"sockets fail", true, false, 1, 0, 4004, "WinSocketStartup failed", nullptr},
      {"TLS binding fails", false, true, 2, 1, 4004, "SslStateInit for libssl failed",
       "twkts: SslStateInit for libssl failed\n"},
      {"both succeed", false, false, 3, 2, 0, "", ""},
      {"never again", true, true, 3, 2, 0, "", ""},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    gSocketFails = step.socketFails;
    gSslFails = step.sslFails;
    TwkErrorSType err = CleanRecord();
    std::string line;
    TwkSession *s = allocate(&err, &line);
    // A session is returned exactly when the row expects no error number.
    EXPECT_EQ(s != nullptr, step.number == 0);
    EXPECT_EQ(gSocketRuns.load(), step.socketRuns);
    EXPECT_EQ(gSslRuns.load(), step.sslRuns);
    EXPECT_EQ(err.number, step.number);
    EXPECT_STREQ(err.message, step.message);
    // A null line in the table stands for the socket failure line built by socketLine.
    EXPECT_EQ(line, step.line != nullptr ? std::string(step.line) : socketLine());
    // A failed start-up is reported as a fatal client error.
    if (step.number != 0) {
      EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
      EXPECT_EQ(err.fatal, 1);
    }
    if (s != nullptr) {
      ASSERT_NE(tsSessionAcquire(s, &err), nullptr);
      tsSessionRetire(s);
    }
  }
}

// A record already holding a fatal error keeps it when the start-up fails.
TEST_F(StartupTest, AFailureDoesNotReplaceAnEarlierFatalError) {
  gSslFails = true;
  TwkErrorSType err = CleanRecord();
  // The preset fatal 4051 must survive: the record keeps its number, yet standard error still
  // reports the TLS failure.
  err.number = 4051;
  err.fatal = 1;
  std::string line;
  EXPECT_EQ(allocate(&err, &line), nullptr);
  EXPECT_EQ(err.number, 4051);
  EXPECT_EQ(line, "twkts: SslStateInit for libssl failed\n");
}

// Many threads allocating at once run the start-up exactly once.
TEST_F(StartupTest, ConcurrentAllocationsStartTheLibraryOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  // Eight threads race for the first allocation; all of them get a session, yet each step runs
  // only once.
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&] {
      TwkErrorSType err = CleanRecord();
      TwkSession *s = tsSessionAlloc(&err);
      if (s == nullptr) return;
      made++;
      if (tsSessionAcquire(s, &err) != nullptr) tsSessionRetire(s);
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(made.load(), 8);
  EXPECT_EQ(gSocketRuns.load(), 1);
  EXPECT_EQ(gSslRuns.load(), 1);
}

// The real steps: the installed TLS library is bound through TARNWELL_LIB.
TEST(StartupRealTest, TheFirstSessionBindsTheTlsLibrary) {
  TsStartupForgetForTest();
  TwkErrorSType err = CleanRecord();
  TwkSession *s = tsSessionAlloc(&err);
  ASSERT_NE(s, nullptr) << err.number << " " << err.message;
  ASSERT_NE(tsSessionAcquire(s, &err), nullptr);
  tsSessionRetire(s);
}

}  // namespace ts_startup_test
