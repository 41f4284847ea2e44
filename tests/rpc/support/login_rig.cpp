#include "support/login_rig.h"

#include <gtest/gtest.h>

#include "twk_init.h"
#include "twk_login.h"

namespace rpc_test {

namespace {

peer::PeerSessionConfig sessionConfig() {
  peer::PeerSessionConfig c;
  c.clientSwapped = true;
  c.readTimeoutMs = 5000;
  return c;
}

}  // namespace

LoginRig::LoginRig(LoginRigOptions options_)
    : options(std::move(options_)), session(sessionConfig()), login(session, options.login) {
  vell = std::make_unique<peer::Server>([this](peer::Conn &conn) {
    vellConnected_.store(true);
    login.script()(conn);
  });
  const std::string vellPort = std::to_string(vell->port());
  kept_ = options.launcherPort && (options.launcherPort->empty() || (*options.launcherPort)[0] == '0');
  peer::LauncherConfig lc;
  lc.answer = [this, vellPort](const std::string &) {
    peer::LauncherAnswer a;
    if (options.launcherError) {
      a.reply = "ERROR  " + *options.launcherError + std::string(1, '\0');
      return a;
    }
    a.reply = "SUCCESS  " + options.launcherPort.value_or(vellPort) + std::string(1, '\0');
    if (kept_) {
      a.afterReply = [this](peer::Conn &conn) { login.serveAfterConnect(conn); };
    }
    return a;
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
  std::string all = session.failure();
  for (const std::string &f : login.faults()) all += (all.empty() ? "" : "; ") + f;
  return all;
}

}  // namespace rpc_test
