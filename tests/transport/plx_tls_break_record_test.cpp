// A break over TLS whose record the socket did not take although poll()
// said it was writable (a socket that cannot get memory).  The TLS library
// has sealed the byte's record by then and holds it; a write of other bytes
// would send it and count its byte as the first of its own, so that the
// peer got the break byte in place of the command's first byte.  The
// record must go out whole, from the break's own byte, before any other:
//   - a later write sends the break byte and then every byte of its own;
//   - a second break while the first is still held seals no second record;
//   - a second break that finds the first's record taken goes out after it;
//   - a held record that then fails for good fails the next write;
//   - a new handshake that the peer asks for while the record is held
//     starts only once the record has gone, and the command follows it: a
//     hello sent ahead of the record would come under a later sequence
//     number than the peer expects, and end the connection.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "common/refusing_write_bio.h"
#include "plx_conn_io.h"
#include "plx_ssl_state.h"
#include "support/peer_link.h"
#include "support/tls_stall_peer.h"

namespace plx_tls_break_record_test {
namespace {

using refusing_write_bio::Gate;
using refusing_write_bio::RefuseWrites;

const std::string kCommand = "ABC";

class TlsBreakRecordTest : public PeerLinkTest {
 protected:
  void SetUp() override { startTls(); }

  // Connects over TLS to peer (released: it reads all that comes) and puts
  // a gate in front of the connection's writes.
  Gate *connect(TlsStallPeer &peer, int refusals, bool thenFail = false) {
    peer.release();
    if (connectTlsTo(peer.port()) < 0) return nullptr;
    Gate *gate = RefuseWrites(s->netConnection.sslState->connection, refusals, thenFail);
    if (gate == nullptr) ADD_FAILURE() << "no gate in front of the connection's writes";
    return gate;
  }

  int sendBreak(uint8_t byte) {
    HostError err;
    HostErrorClear(&err);
    const int status = PlxSendBreakStatus(s, byte, &err);
    EXPECT_GE(status, 0) << HostErrorText(&err);
    return status;
  }

  int64_t writeCommand(HostError *err) {
    HostErrorClear(err);
    return PlxConnWrite(s, reinterpret_cast<const uint8_t *>(kCommand.data()), kCommand.size(),
                        err);
  }

  // The command's write, from a thread of its own: it may wait for the peer
  // (through a new handshake first), and one that waits for ever is freed by
  // the end of the connection instead of hanging the suite.
  int64_t writeCommandInTime(HostError *err) {
    std::atomic<bool> done{false};
    int64_t wrote = -2;
    std::thread writer([&] {
      wrote = writeCommand(err);
      done = true;
    });
    const bool inTime = peer_wait::Until([&] { return done.load(); });
    if (!inTime) shutdown(s->netConnection.socket, SHUT_RDWR);
    writer.join();
    EXPECT_TRUE(inTime) << "the command's write waited for ever";
    return wrote;
  }

  // Reads the peer's request for a new handshake as a poll does, without
  // waiting.  The request comes while the break's record is held; it must
  // neither fail the connection nor send anything ahead of the record.  No
  // reply is there to read.
  void readRenegotiationRequest(const TlsStallPeer &peer) {
    struct pollfd p = {s->netConnection.socket, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, peer_wait::kMs), 1) << "no request came; " << peer.failure();
    uint8_t in[64];
    HostError err;
    HostErrorClear(&err);
    EXPECT_EQ(PlxConnReadNow(s, in, sizeof in, &err), -1);
    EXPECT_NE(err.errFlags & HOST_ERRFLAG_WOULDBLOCK, 0u) << HostErrorText(&err);
  }
};

struct Break {
  uint8_t byte;
  int status;  // what the break answers
};

struct BreakCase {
  const char *name;
  int refusals;  // the socket's first writes answered "retry"
  std::vector<Break> breaks;
  std::string wire;  // what the peer reads
  // The peer asks for a new handshake (TLS 1.2), which the client reads
  // after the breaks, and before the command, which then makes the
  // handshake before it is written.
  bool renegotiation = false;
};

TEST_F(TlsBreakRecordTest, ARefusedBreakRecordGoesOutWholeBeforeTheNextCommand) {
  const BreakCase cases[] = {
      // Sealed, the break counts as sent.
      {"soft break", 1, {{PLX_MSG_SOFT_BREAK, 1}}, "\x05" + kCommand},
      {"hard break", 1, {{PLX_MSG_HARD_BREAK, 1}}, "\x04" + kCommand},
      // The second break cannot send the first's record either: it is not
      // written, and its byte must not take the first's place.
      {"second break while the first is held",
       2,
       {{PLX_MSG_SOFT_BREAK, 1}, {PLX_MSG_HARD_BREAK, 0}},
       "\x05" + kCommand},
      {"second break once the socket takes the first",
       1,
       {{PLX_MSG_SOFT_BREAK, 1}, {PLX_MSG_HARD_BREAK, 1}},
       "\x05\x04" + kCommand},
      // The read that meets the request must send nothing ahead of the
      // record (the TLS library puts the handshake off while a record is
      // unsent); the command's write finishes the record, then makes the
      // handshake, then sends the command.
      {"the peer asks for a new handshake while the record is held",
       1,
       {{PLX_MSG_SOFT_BREAK, 1}},
       "\x05" + kCommand,
       true},
  };
  for (const BreakCase &c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    TlsStallPeer peer(c.renegotiation);
    Gate *gate = connect(peer, c.refusals);
    ASSERT_NE(gate, nullptr);
    for (const Break &b : c.breaks) EXPECT_EQ(sendBreak(b.byte), b.status);
    EXPECT_EQ(gate->refused, c.refusals) << "the socket refused fewer writes than asked";
    if (c.renegotiation) readRenegotiationRequest(peer);
    HostError err;
    EXPECT_EQ(writeCommandInTime(&err), static_cast<int64_t>(kCommand.size()))
        << HostErrorText(&err);
    // Else the row would pass without the peer's request ever being met.
    EXPECT_EQ(SSL_total_renegotiations(s->netConnection.sslState->connection),
              c.renegotiation ? 1 : 0);
    PlxCloseConnection(s);  // the peer reads until the connection ends
    peer.waitReceived(c.wire.size() + 1);
    EXPECT_EQ(peer.received(), c.wire);
    EXPECT_EQ(peer.failure(), "");
  }
}

// The held record cannot go out at all: the next write says so, and sends
// nothing of its own.
TEST_F(TlsBreakRecordTest, AHeldBreakRecordThatFailsForGoodFailsTheNextWrite) {
  TlsStallPeer peer(false);
  Gate *gate = connect(peer, 1, true);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(sendBreak(PLX_MSG_SOFT_BREAK), 1);
  HostError err;
  EXPECT_EQ(writeCommand(&err), -1);
  EXPECT_EQ(err.errFlags & (HOST_ERRFLAG_WOULDBLOCK | HOST_ERRFLAG_EINTR), 0u) << err.errFlags;
  PlxCloseConnection(s);
  peer.waitReceived(1);
  EXPECT_EQ(peer.received(), "");
}

}  // namespace
}  // namespace plx_tls_break_record_test
