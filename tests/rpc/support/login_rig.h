// A stand-in launcher and session process on loopback for login tests: the
// launcher answers the port of the session process (or a port text that
// keeps the launcher's connection, which the session process then serves),
// and the session process plays the login's side as configured.
#ifndef TW_TESTS_RPC_LOGIN_RIG_H
#define TW_TESTS_RPC_LOGIN_RIG_H

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "launcher_peer.h"
#include "peer_login.h"
#include "peer_server.h"
#include "peer_session.h"

namespace rpc_test {

struct LoginRigOptions {
  peer::PeerLoginConfig login;
  // The port text the launcher answers; unset: the session process's port.
  // "", "0" and texts beginning with "0" keep the launcher's connection.
  std::optional<std::string> launcherPort;
  // Set: the launcher answers "ERROR  " and this text.
  std::optional<std::string> launcherError;
};

class LoginRig {
 public:
  explicit LoginRig(LoginRigOptions options = {});
  ~LoginRig();
  LoginRig(const LoginRig &) = delete;
  LoginRig &operator=(const LoginRig &) = delete;

  // The service NRS that reaches this launcher ("!@127.0.0.1#nexil:<port>!vellnetobject").
  std::string serviceNrs() const;
  // TwkInit and TwkSetNet with serviceNrs().
  void configureClient();
  // Waits until the session process has served its connection (or gave up).
  void waitServed();
  // Empty when the session process saw no protocol fault and no failure.
  std::string problems();

  LoginRigOptions options;
  peer::PeerSession session;
  peer::PeerLogin login;
  std::unique_ptr<peer::Server> vell;
  std::unique_ptr<peer::Launcher> launcher;

 private:
  bool kept_ = false;
  std::atomic<bool> vellConnected_{false};
  bool waited_ = false;
};

}  // namespace rpc_test

#endif
