// The debugger connection: the argument and lookup paths of
// TwkDebugConnectToVell, its connection steps against a stand-in debug
// service, and request 191 on an attached session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <memory>
#include <stdexcept>
#include <vector>

#include "launcher_peer.h"
#include "plx_session.h"
#include "rpc_debug_connect.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_session.h"
#include "twk_x509_login.h"

namespace debug_connect_test {

using rpc_test::PeerRig;
using rpc_test::TakeError;
using rpc_test::TakeErrorNumber;

// A debug service with config on the IPv6 loopback, or null (the reason in
// *why) where this machine has none.
std::unique_ptr<peer::Launcher> ipv6Service(peer::LauncherConfig config, std::string *why) {
  config.bindAddress = "::1";
  try {
    return std::make_unique<peer::Launcher>(config);
  } catch (const std::exception &e) {
    *why = e.what();
    return nullptr;
  }
}

class DebugConnectTest : public ::testing::Test {
 protected:
  // TwkInit loads the TLS library that the connection needs.
  void SetUp() override {
    TwkInit();
    rpc_test::ResetCallState();
  }
};

TEST_F(DebugConnectTest, AProcessIdBelowOneIsRefusedWithALineAndNoSession) {
  for (int pid : {0, -7}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(TwkDebugConnectToVell(pid), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error, TwkConnectToDebugPort processId arg must be > 0");
    EXPECT_EQ(TwkGetSessionId(), 0);
    EXPECT_EQ(TwkSessionInUse(1), 0);
    EXPECT_EQ(TakeErrorNumber(), 0);
  }
}

// The local service lookup resolves only numeric service names: the named
// debug service of a session process is never found here.
TEST_F(DebugConnectTest, TheNamedDebugServiceIsNotFound) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TwkDebugConnectToVell(static_cast<int>(getpid())), 0);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("Error, Find service failed ", 0), 0u) << out;
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(1), 0);
  EXPECT_EQ(TakeErrorNumber(), 0);
}

// The steps after the lookup: a connect exchange with the service on "::1",
// then anonymous TLS, into a new current session.
TEST_F(DebugConnectTest, ConnectsToADebugServiceThroughAnonymousTls) {
  std::string why;
  const std::unique_ptr<peer::Launcher> service = ipv6Service({}, &why);
  if (!service) GTEST_SKIP() << "no IPv6 loopback here: " << why;
  const std::string port = std::to_string(service->port());
  std::string failure;
  if (rpcDebugConnectToPort(port.c_str()) != 1) failure = TakeError().message;
  ASSERT_EQ(failure, "");
  const int id = TwkGetSessionId();
  ASSERT_GT(id, 0);
  EXPECT_EQ(TwkSupCurrentSlot()->transport->netConnection.sslOn, 1);
  EXPECT_EQ(TakeErrorNumber(), 0);
  // The service's TLS is up once the client's handshake returned; the
  // client leaving ends the connection.
  TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  ASSERT_TRUE(service->waitServed(1, 10000));
  const std::vector<peer::LauncherRecord> records = service->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].connectLine, "StartTls-Anon:vell");
  service->stop();
}

TEST_F(DebugConnectTest, AServiceNotReadyFailsWith4137AndReleasesTheSession) {
  peer::LauncherConfig config;
  config.replyLine = "Anon=Full\n";
  std::string why;
  const std::unique_ptr<peer::Launcher> service = ipv6Service(config, &why);
  if (!service) GTEST_SKIP() << "no IPv6 loopback here: " << why;
  const std::string port = std::to_string(service->port());
  EXPECT_EQ(rpcDebugConnectToPort(port.c_str()), 0);
  const TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 4137);
  const std::string message = err.message;
  EXPECT_NE(message.find("rpcLogin2 NetConnect failed, rejectCode 3 Full"), std::string::npos)
      << message;
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(1), 0);
  service->stop();
}

struct StartCase {
  const char *name;
  int32_t answer;
};

class StartDebugServiceTest : public ::testing::TestWithParam<StartCase> {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
};

TEST_P(StartDebugServiceTest, Request191) {
  const StartCase c = GetParam();
  PeerRig rig(false);
  rig.session.on(191, 2, [&](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    EXPECT_EQ(cmd.items[0].kind, peer::ArgKind::canonInt);
    EXPECT_EQ(cmd.items[0].scalar, 37000u);
    EXPECT_EQ(cmd.items[1].kind, peer::ArgKind::u64);
    EXPECT_EQ(cmd.items[1].scalar, 0x1122334455667788u);
    r.out.int32(c.answer);
  });
  rig.start();
  const int id = TwkGetSessionId();
  TwkSupCurrentSlot()->transport->loggedIn = 0;
  EXPECT_EQ(TwkDebugStartDebugService(0x1122334455667788u), c.answer == 1 ? 1 : 0);
  EXPECT_EQ(TakeErrorNumber(), 0);
  if (c.answer == 1) {
    EXPECT_EQ(TwkGetSessionId(), id);
    EXPECT_EQ(TwkSupCurrentSlot()->transport->loggedIn, 1);
    EXPECT_EQ(TwkSupCurrentSlot()->opcodeInProgress, -1);
  } else {
    EXPECT_EQ(TwkGetSessionId(), 0);
    EXPECT_EQ(TwkSessionInUse(id), 0);
  }
  rig.finish();
  EXPECT_EQ(rig.session.commands().size(), 1u);
  EXPECT_EQ(rig.session.failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, StartDebugServiceTest,
                         ::testing::Values(StartCase{"accepted", 1}, StartCase{"refused", 0}),
                         [](const ::testing::TestParamInfo<StartCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(DebugConnectTest, StartingTheServiceWithoutARemoteSessionFailsWith4100) {
  EXPECT_EQ(TwkDebugStartDebugService(1), 0);
  const TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 4100);
  const std::string message = err.message;
  EXPECT_NE(message.find("TwkDebugStartDebugService illegal in linked session"), std::string::npos)
      << message;
}

}  // namespace debug_connect_test
