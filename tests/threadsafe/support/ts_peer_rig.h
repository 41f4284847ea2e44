// A stand-in session process on loopback with a session of the thread-safe
// library attached to it, in the state a completed login leaves.
#ifndef TW_TESTS_TS_PEER_RIG_H
#define TW_TESTS_TS_PEER_RIG_H

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/connect_loopback.h"
#include "common/session_error_record.h"
#include "peer_server.h"
#include "peer_session.h"
#include "ts_session.h"

namespace ts_test {

using ::ConnectLoopback;

class TsPeerRig {
 public:
  // tls: the connection runs inside anonymous TLS from the start.
  explicit TsPeerRig(bool bigEndian = false, bool fullCompression = false, bool tls = false);
  ~TsPeerRig();
  TsPeerRig(const TsPeerRig &) = delete;
  TsPeerRig &operator=(const TsPeerRig &) = delete;

  // Scripts go into session before start(), which connects and attaches.
  void start();
  // Logs the session out (when still live) and waits for the peer.
  void finish();

  peer::PeerSession session;
  std::unique_ptr<peer::Server> server;
  TwkSession *ts = nullptr;
  bool bigEndian;
  bool fullCompression;
  bool tls;

 private:
  bool finished_ = false;
};

// One request through the call shape: begin, items, finish, then the reply
// readers.  Answers whether it completed; err receives the failure.
bool Call(TwkSession *session, TwkErrorSType *err, int code,
          const std::function<void(TsTransport *)> &items,
          const std::function<void(TsTransport *)> &reply);

// A request code that no export sends, for a test's own requests through
// Call: the stand-in answers it only as the test scripts it.
inline constexpr int kTestRequest = 50;

using ::SessionErrorRecord;

// Expects that the session process received exactly one command, of code
// with items of kinds in that order; answers it, or nothing when there was
// not exactly one.
std::optional<peer::PeerCommand> ExpectOneCommand(const peer::PeerSession &session, int code,
                                                  const std::vector<peer::ArgKind> &kinds);

// An error record as a caller leaves it before a call: no error.
TwkErrorSType CleanRecord();

// Open descriptors of the process.
int OpenDescriptors();

}  // namespace ts_test

#endif
