// A stand-in launcher and session process on loopback for the thread-safe
// login: the launcher answers the session process's port (or a port text
// that keeps the launcher's connection), and the session process plays the
// login's side with what this library sends (cache name "TwkTs", flag 0x40,
// password kinds one above the classic ones).  One session process serves
// any number of connections, so that many threads may log in at once.
#ifndef TW_TESTS_TS_LOGIN_RIG_H
#define TW_TESTS_TS_LOGIN_RIG_H

#include <memory>
#include <optional>
#include <string>

#include "launcher_peer.h"
#include "peer_login.h"
#include "peer_server.h"
#include "peer_session.h"

namespace ts_test {

struct TsLoginRigOptions {
  peer::PeerLoginConfig login = defaultLogin();
  std::optional<std::string> launcherPort;
  std::optional<std::string> launcherError;
  static peer::PeerLoginConfig defaultLogin();
};

class TsLoginRig {
 public:
  explicit TsLoginRig(TsLoginRigOptions options = {});
  ~TsLoginRig();
  TsLoginRig(const TsLoginRig &) = delete;
  TsLoginRig &operator=(const TsLoginRig &) = delete;

  // The service text that reaches this launcher.
  std::string serviceNrs() const;
  // Empty when the session process saw no protocol fault and no failure.
  std::string problems();

  TsLoginRigOptions options;
  peer::PeerSession session;
  peer::PeerLogin login;
  std::unique_ptr<peer::Server> vell;
  std::unique_ptr<peer::Launcher> launcher;
};

}  // namespace ts_test

#endif
