/*
 * Joins a loopback launcher to a session-process server for login tests. The server runs the
 * configured login script on each connection and records that it was reached. The launcher answers
 * a port text built from the options, which either points at the server or keeps the launcher's
 * own connection, served by the same login. configureClient points the client at the launcher, and
 * problems() waits for serving before it collects the login's faults.
 */
#include "support/login_rig.h"

#include <gtest/gtest.h>

#include "common/login_peers.h"
#include "twk_init.h"
#include "twk_login.h"

namespace rpc_test {

LoginRig::LoginRig(LoginRigOptions options_)
    : options(std::move(options_)),
      session(LoginTestSessionConfig()),
      login(session, options.login) {
  vell = std::make_unique<peer::Server>([this](peer::Conn &conn) {
    vellConnected_.store(true);
    login.script()(conn);
  });
  const std::string vellPort = std::to_string(vell->port());
  kept_ = LoginTestKeepsConnection(options.launcherPort);
  peer::LauncherConfig lc;
  lc.answer = [this, vellPort](const std::string &) {
    return LoginTestLauncherAnswer(options.launcherError, options.launcherPort, vellPort,
                                   [this](peer::Conn &conn) { login.serveAfterConnect(conn); });
  };
  launcher = std::make_unique<peer::Launcher>(lc);
}

LoginRig::~LoginRig() {
  launcher->stop();
  vell->stop();
}

std::string LoginRig::serviceNrs() const {
  return "!@127.0.0.1#nexil:" + std::to_string(launcher->port()) + "!vellnetobject";
}

void LoginRig::configureClient() {
  ASSERT_EQ(TwkInit(), 1);
  char err[1024] = "";
  ASSERT_EQ(TwkSetNetEx_(nullptr, nullptr, nullptr, serviceNrs().c_str(), 0, err, sizeof err), 1)
      << err;
}

// This waits at most once. A kept connection waits on the launcher; otherwise it waits on the
// server only if something reached it, so a failed login returns at once.
void LoginRig::waitServed() {
  if (waited_) return;
  waited_ = true;
  if (kept_) {
    EXPECT_TRUE(launcher->waitServed(1, 10000));
  } else if (vellConnected_.load()) {
    EXPECT_TRUE(vell->waitDone(10000));
  }
}

std::string LoginRig::problems() {
  waitServed();
  return LoginTestProblems(session, login);
}

}  // namespace rpc_test
