#include "support/ts_login_rig.h"

namespace ts_test {

namespace {

peer::PeerSessionConfig sessionConfig() {
  peer::PeerSessionConfig c;
  c.clientSwapped = true;
  c.readTimeoutMs = 5000;
  return c;
}

}  // namespace

peer::PeerLoginConfig TsLoginRigOptions::defaultLogin() {
  peer::PeerLoginConfig c;
  c.cacheName = "TwkTs";
  c.flags = 0x40;
  c.passwordKind = 1;
  return c;
}

TsLoginRig::TsLoginRig(TsLoginRigOptions options_)
    : options(std::move(options_)), session(sessionConfig()), login(session, options.login) {
  vell = std::make_unique<peer::Server>([this](peer::Conn &conn) { login.script()(conn); });
  const std::string vellPort = std::to_string(vell->port());
  const bool kept =
      options.launcherPort && (options.launcherPort->empty() || (*options.launcherPort)[0] == '0');
  peer::LauncherConfig lc;
  lc.answer = [this, vellPort, kept](const std::string &) {
    peer::LauncherAnswer a;
    if (options.launcherError) {
      a.reply = "ERROR  " + *options.launcherError + std::string(1, '\0');
      return a;
    }
    a.reply = "SUCCESS  " + options.launcherPort.value_or(vellPort) + std::string(1, '\0');
    if (kept) a.afterReply = [this](peer::Conn &conn) { login.serveAfterConnect(conn); };
    return a;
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
  std::string all = session.failure();
  for (const std::string &f : login.faults()) all += (all.empty() ? "" : "; ") + f;
  return all;
}

}  // namespace ts_test
