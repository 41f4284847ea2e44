// Library start-up and shut-down: idempotent initialisation, what a
// re-initialisation resets, the TLS library that cannot be loaded, and a
// login before initialisation.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rpc_call_frame.h"
#include "rpc_init.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_settings.h"

namespace init_test {

void quietLogger(const char *) {}

std::string serviceNrs() {
  char service[256] = "";
  char holt[256] = "";
  EXPECT_EQ(TwkGetNet(holt, sizeof holt, service, sizeof service), 1) << holt << service;
  return service;
}

TEST(InitTest, SecondInitAnswersTrueAndResetsNothing) {
  ASSERT_EQ(TwkInit(), 1);
  TwkSetLogger(quietLogger);
  TwkSetAppIdent(17);
  EXPECT_EQ(TwkInit(), 1);
  EXPECT_EQ(TwkInit_(0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(TwkGetLogger(), quietLogger);
  EXPECT_EQ(TwkGetAppIdent(), 17);
}

TEST(InitTest, ShutdownAndInitAgainRestoreTheDefaults) {
  ASSERT_EQ(TwkInit(), 1);
  ASSERT_EQ(TwkSetNet("", "", nullptr, "!#nexil:other!myvell"), 1);
  EXPECT_NE(serviceNrs().find("myvell"), std::string::npos);
  TwkSetLogger(quietLogger);
  TwkSetAppIdent(5);
  TwkDllSetDbInConversion(1);
  ASSERT_EQ(TwkDbgEstablish(quietLogger), nullptr);
  TwkShutdown();
  EXPECT_FALSE(TwkSupInitialised());
  EXPECT_FALSE(TwkSupCallTraceSet());
  ASSERT_EQ(TwkInit(), 1);
  EXPECT_EQ(serviceNrs(), "!vellnetobject");
  EXPECT_EQ(TwkGetLogger(), &defaultLogger);
  EXPECT_EQ(TwkGetAppIdent(), 0);
  EXPECT_EQ(TwkDllDbInConversion(), 0);
  EXPECT_FALSE(TwkSupCallTraceSet());
  EXPECT_EQ(TwkSupContext()->flags, uint32_t(TWK_CTX_CATCH_CHANGED | TWK_CTX_NO_SESSION));
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkGetMaxSessionId(), 3);
}

TEST(InitTest, ShutdownWithoutLogoutKeepsSessionsUntilTheNextInit) {
  ASSERT_EQ(TwkInit(), 1);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const int id = TwkSupAttachConnectedSession(fds[0], 0, 0);
  ASSERT_GT(id, 0);
  TwkShutdown_(0);
  EXPECT_EQ(TwkSessionInUse(id), 1);
  ASSERT_EQ(TwkInit(), 1);
  EXPECT_EQ(TwkSessionInUse(id), 0);
  close(fds[1]);
}

TEST(InitDeathTest, ShutdownBeforeInitDoesNothing) {
  EXPECT_EXIT(
      {
        TwkShutdown_(0);  // the forked child starts uninitialised from here
        TwkShutdown();
        std::exit(TwkSupInitialised() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InitDeathTest, LoginBeforeInitEndsTheProcess) {
  EXPECT_DEATH(
      {
        TwkShutdown_(0);
        (void)TwkLogin("tarnwell", "swordfish");
      },
      "TwkLogin called before TwkInit(.|\n)*UTL_GUARANTEE failed");
}

TEST(InitDeathTest, TlsLibraryThatCannotBeLoadedAnswersMinusThree) {
  // A fresh process, so that no binding of the TLS library is inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("TARNWELL_LIB");
        unsetenv("TARNWELL");
        const int rc = TwkInit_(0, 0, nullptr, nullptr, 0);
        const int again = TwkInit();
        std::exit(rc == -3 && again == 0 && !TwkSupInitialised() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A user action running on the base context (as the action runner sets it
// up): the shut-down refuses with 2264 naming the action and stops, also
// when no error jump is enabled.
TEST(InitTest, ShutdownInsideAUserActionReports2264) {
  ASSERT_EQ(TwkInit(), 1);
  TwkSupContext()->actionOop = 0x1234501;
  TwkShutdown();
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2264);
  EXPECT_EQ(err.argCount, 1);
  EXPECT_EQ(err.args[0], 0x1234501u);
  EXPECT_TRUE(TwkSupInitialised());
  TwkSupContext()->actionOop = OOP_NIL;
  ASSERT_EQ(TwkInit(), 1);
}

}  // namespace init_test
