// The stand-in session process's side of a certificate login, served over
// the connection a certificate launcher hands over (TLS still on): request
// 190 with the client's private key, which must match the certificate the
// client presented; the first reply; request 177 with password kind 4; the
// final reply; the declaration of client actions after it (request 75,
// each accepted); and the logout (request 36).  Every departure of the client
// is logged as a protocol fault.
#ifndef TW_PEER_X509_LOGIN_H
#define TW_PEER_X509_LOGIN_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "peer_error_record.h"
#include "peer_session.h"

namespace peer {

struct PeerX509LoginConfig {
  // PEM of the certificate the client presented to the launcher: the key of
  // request 190 must be its private key.
  std::string clientCertPem;
  uint32_t flags = 0x4;  // request 190's flag word, exactly
  // The client runs in this process (its id is checked exactly); otherwise
  // any positive id is taken.
  bool clientInThisProcess = true;
  uint32_t capabilities = 0;
  int32_t vellProcessId = 4711;
  uint32_t finalFlags = 0x10;
  PeerErrorRecord finalWarningRecord;  // sent with final bit 0x4
};

class PeerX509Login {
 public:
  PeerX509Login(PeerSession &session, PeerX509LoginConfig config);

  std::vector<std::string> faults() const;
  size_t keySize() const;  // bytes of the last key received
  bool keyMatched() const;
  int logouts() const;
  // The names request 75 declared, in order.
  std::vector<std::string> declared() const;

 private:
  void fault(const std::string &what);
  void onLogin(const PeerCommand &cmd, PeerReply &reply);
  void onDeclare(const PeerCommand &cmd, PeerReply &reply);

  PeerX509LoginConfig config_;
  mutable std::mutex mutex_;
  std::vector<std::string> faults_;
  size_t keySize_ = 0;
  bool keyMatched_ = false;
  int logouts_ = 0;
  std::vector<std::string> declared_;
};

}  // namespace peer

#endif
