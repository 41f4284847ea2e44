// The stand-in session process's side of a password login and of the
// requests that belong to it: the connect line, request 0 (read in the
// client's initial byte order), the first reply, TLS with SRP, request 177,
// the final reply, the declaration of client actions (request 75) and the
// logout (request 36).
//
// It checks what the client sends against what the test told it to expect
// and logs every departure as a protocol fault (also on standard error);
// tests assert that faults() is empty.
//
//   peer::PeerSession session;
//   peer::PeerLoginConfig cfg;
//   cfg.user = "alice"; cfg.password = "secret";
//   peer::PeerLogin login(session, cfg);
//   peer::Server server(login.script());
//   ... the client connects to server.port() and logs in ...
//   EXPECT_EQ(login.faults(), std::vector<std::string>{});
#ifndef TW_PEER_LOGIN_H
#define TW_PEER_LOGIN_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "peer_error_record.h"
#include "peer_server.h"
#include "peer_session.h"

namespace peer {

// Bits of the first reply's capability word.
inline constexpr uint32_t kPeerCapByteOrder = 0x1;  // the peer's byte order differs
inline constexpr uint32_t kPeerCapSrp = 0x2;        // the password is checked by SRP
// Bits of the final reply.
inline constexpr uint32_t kPeerFinalWarning = 0x4;
inline constexpr uint32_t kPeerFinalSuccess = 0x8;
inline constexpr uint32_t kPeerFinalKeepTls = 0x10;
inline constexpr uint32_t kPeerFinalReadOnly = 0x20;

struct PeerLoginConfig {
  // A direct connection begins with the connect line "PlainText:vell"; one
  // handed over by the launcher does not.
  bool connectLine = true;
  std::string connectReply = "Text=Ready\n";

  // What the client must send.  Empty optional texts are not checked.
  std::string user = "tarnwell";
  std::string password = "swordfish";  // the user's password (SRP, or request 177)
  std::optional<std::string> holtNrs;
  std::optional<std::string> vellService;
  std::string cacheName;
  uint32_t flags = 0x200;  // request 0's flag word, exactly
  // A second flag word taken as well (a client whose options change one
  // bit of it, as the interpreter's banner option does).
  std::optional<uint32_t> otherFlags;
  int32_t haltOnError = -1;
  int32_t passwordKind = 0;
  // The client runs in this process (its id is checked exactly); otherwise
  // any positive id, or -1, is taken.
  bool clientInThisProcess = true;
  // Request 177 carries the password (no SRP check, not passwordless).
  std::optional<bool> passwordIn177;  // unset: derived from the capability bits

  // The first reply.
  uint32_t capabilities = kPeerCapSrp;
  uint32_t objRepHdrSize = 40;
  bool firstWarning = false;
  std::optional<PeerErrorRecord> firstWarningRecord;  // absent: category 1
  int32_t vellProcessId = 4711;
  int32_t loginSignalCount = 0;
  // The SRP password the peer uses when it does not check the user's.
  std::string defaultSrpPassword = "mangowhip";
  TlsConfig tls;  // mode, user and password are filled in

  // The final reply.
  uint32_t finalFlags = kPeerFinalSuccess | kPeerFinalKeepTls;
  std::optional<PeerErrorRecord> finalWarningRecord;  // with kPeerFinalWarning; absent: category 1

  // The first refuseLogins logins are answered with this error packet
  // (a session error such as 4053, logins suspended) instead of the reply.
  int refuseLogins = 0;
  PeerErrorRecord refusal;
  // A login whose flags ask for no password (0x80, besides the flags
  // above) is answered with this error packet instead of the reply, as a
  // session process that allows no such login answers it.
  std::optional<PeerErrorRecord> passwordlessRefusal;

  // As a session process that a user runs by hand (the stand-in programs):
  // a login whose user is not `user`, or whose password is wrong, is
  // refused as a session process refuses it (the TLS-SRP handshake fails;
  // a password in request 177 is answered without the success bit), and is
  // kept in refusals(), neither as a protocol fault nor as a failure of the
  // session.  Off, a user other than the one the client was given is the
  // client's fault, and a failed handshake a failure.
  bool refuseWrongCredentials = false;

  // Request 75: names the peer refuses (answers that it has one already).
  std::set<std::string> refusedActions;

  // Where the peer falls silent instead of going on, reading and dropping
  // what the client sends until it closes the connection: only a client
  // that gives up by itself ends such a session.
  enum class Silence { kNever, kHandshake, kCloseNotify, kDeclareReply };
  Silence silence = Silence::kNever;
};

class PeerLogin {
 public:
  PeerLogin(PeerSession &session, PeerLoginConfig config);

  // The connect line (when configured), then the session.
  Server::Script script();
  // A connection whose connect exchange is done elsewhere (the launcher's).
  void serveAfterConnect(Conn &conn);

  std::vector<std::string> faults() const;
  // The logins refused, each with why: the refuseLogins ones, those without
  // a password, and (refuseWrongCredentials) those with a wrong user or
  // password.
  std::vector<std::string> refusals() const;
  // Request 75 as received: name, argument count, flags.
  struct Declared {
    std::string name;
    int32_t argCount;
    int32_t flags;
  };
  std::vector<Declared> declared() const;
  int logouts() const;
  // The logins whose final reply carried the success bit.
  int successes() const;
  // What request 177 carried.
  std::vector<PeerItem> finishItems() const;

 private:
  void fault(const std::string &what);
  void refuse(const std::string &why);
  void onLogin(const PeerCommand &cmd, PeerReply &reply);
  void onFinish(const PeerCommand &cmd, PeerReply &reply);
  void onDeclare(const PeerCommand &cmd, PeerReply &reply);
  void onLogout(const PeerCommand &cmd, PeerReply &reply);
  bool readConnectLine(Conn &conn);

  PeerSession &session_;
  PeerLoginConfig config_;
  mutable std::mutex mutex_;
  std::vector<std::string> faults_;
  std::vector<std::string> refusals_;
  std::vector<Declared> declared_;
  std::vector<PeerItem> finishItems_;
  int logouts_ = 0;
  int successes_ = 0;
  int refused_ = 0;
};

}  // namespace peer

#endif
