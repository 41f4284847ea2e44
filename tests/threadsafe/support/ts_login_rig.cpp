/*
 * Builds a loopback login rig: a server plays the login's script, and a launcher answers with that
 * server's port, so that a login aimed at serviceNrs reaches the launcher first and then the
 * session process.
 */
#include "support/ts_login_rig.h"

#include "common/login_peers.h"

namespace ts_test {

peer::PeerLoginConfig TsLoginRigOptions::defaultLogin() {
  peer::PeerLoginConfig c;
  c.cacheName = "TwkTs";
  c.flags = 0x40;
  c.passwordKind = 1;
  return c;
}

TsLoginRig::TsLoginRig(TsLoginRigOptions options_)
    : options(std::move(options_)),
      session(LoginTestSessionConfig()),
      login(session, options.login) {
  vell = std::make_unique<peer::Server>([this](peer::Conn &conn) { login.script()(conn); });
  const std::string vellPort = std::to_string(vell->port());
  peer::LauncherConfig lc;
  // The lambda captures this and reads options when the launcher is asked, not when the rig is
  // built.
  lc.answer = [this, vellPort](const std::string &) {
    return LoginTestLauncherAnswer(options.launcherError, options.launcherPort, vellPort,
                                   [this](peer::Conn &conn) { login.serveAfterConnect(conn); });
  };
  launcher = std::make_unique<peer::Launcher>(lc);
}

TsLoginRig::~TsLoginRig() {
  launcher->stop();
  vell->stop();
}

std::string TsLoginRig::serviceNrs() const {
  return "!@127.0.0.1#nexil:" + std::to_string(launcher->port()) + "!vellnetobject";
}

std::string TsLoginRig::problems() {
  return LoginTestProblems(session, login);
}

}  // namespace ts_test
