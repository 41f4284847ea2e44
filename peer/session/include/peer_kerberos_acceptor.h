// The stand-in session process's side of the Kerberos login handshake:
// requests 186 and 187 carry the client's tokens, which a GSSAPI acceptor
// takes with the keytab of the process (KRB5_KTNAME).  Each reply is go-on
// (false once the acceptor failed), the length of the acceptor's answer
// token and the token when there is one.
#ifndef TW_PEER_KERBEROS_ACCEPTOR_H
#define TW_PEER_KERBEROS_ACCEPTOR_H

#include <mutex>
#include <string>
#include <vector>

#include "peer_session.h"

namespace peer {

class PeerKerberosAcceptor {
 public:
  explicit PeerKerberosAcceptor(PeerSession &session);
  ~PeerKerberosAcceptor();
  PeerKerberosAcceptor(const PeerKerberosAcceptor &) = delete;
  PeerKerberosAcceptor &operator=(const PeerKerberosAcceptor &) = delete;

  // The client principal once the context is complete, else "".
  std::string client() const;
  // The request codes received, in order.
  std::vector<int> requests() const;
  std::string failure() const;

 private:
  void onToken(const PeerCommand &cmd, PeerReply &reply);

  mutable std::mutex mutex_;
  void *context_ = nullptr;  // gss_ctx_id_t
  std::string client_;
  std::vector<int> requests_;
  std::string failure_;
};

}  // namespace peer

#endif
