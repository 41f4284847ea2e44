// Polling for signals against a stand-in driven by hand from the test's own
// thread: each reply is written before the call that reads it, signal bytes
// and the end of the stream are put on the connection when the test says,
// and what the client sent is read back afterwards.  Nothing waits on a
// clock: the test waits only for the client's socket to become readable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "peer_writer.h"
#include "plx_session.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_messages.h"

namespace signal_poll_test {

using Codes = std::vector<uint8_t>;
using rpc_test::TakeErrorNumber;

class HandPeer {
 public:
  HandPeer() {
    rpc_test::ResetCallState();
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 1) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
      return;
    }
    const int client = rpc_test::ConnectLoopback(ntohs(addr.sin_port));
    serverFd_ = accept(listenFd_, nullptr, nullptr);
    id = TwkSupAttachConnectedSession(client, 0, 0);
  }
  ~HandPeer() {
    if (id > 0 && TwkSupValidInUse(id)) TwkSupReleaseSession(id);
    TwkSupSetCurrentSession(0);
    if (serverFd_ >= 0) close(serverFd_);
    if (listenFd_ >= 0) close(listenFd_);
  }

  void write(const peer::PeerWriter &w) {
    const std::vector<uint8_t> &b = w.bytes();
    ASSERT_EQ(::write(serverFd_, b.data(), b.size()), ssize_t(b.size()));
  }
  void result() {
    peer::PeerWriter w;
    w.result();
    write(w);
  }
  void boolean(bool v) {
    peer::PeerWriter w;
    w.boolItem(v ? 1 : 0);
    write(w);
  }
  // Waits (without a time limit that matters) until the client's socket has
  // something to read.
  void awaitClientReadable() {
    pollfd p = {TwkSupCurrentSlot()->transport->netConnection.socket, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
  }
  // The request codes the client sent since the last call (commands of a
  // header alone).  A send on loopback is queued at the receiver before it
  // returns, so what the client sent is all here.
  Codes sent() {
    Codes codes;
    uint8_t buf[256];
    for (;;) {
      const ssize_t n = recv(serverFd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      pending_.insert(pending_.end(), buf, buf + n);
    }
    while (pending_.size() >= 4) {
      EXPECT_EQ(pending_[0], 7) << "not a command header";
      codes.push_back(pending_[3]);
      pending_.erase(pending_.begin(), pending_.begin() + 4);
    }
    return codes;
  }
  void endStream() { shutdown(serverFd_, SHUT_WR); }

  int id = 0;

 private:
  int listenFd_ = -1;
  int serverFd_ = -1;
  std::vector<uint8_t> pending_;
};

TEST(SignalPoll, QuietSignalBytesLoginSignalsAndForcedPolls) {
  HandPeer peer;
  ASSERT_GT(peer.id, 0);

  // The first poll asks for the signal socket (131), which counts as a
  // signal: 110 follows.
  peer.result();
  peer.boolean(false);
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), (Codes{131, 110}));

  // Nothing shows: no request.
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), Codes{});

  // Forced: 110 always.
  peer.boolean(true);
  EXPECT_EQ(TwkPollForSignal(), 1);
  EXPECT_EQ(peer.sent(), Codes{110});

  // A signal byte on the connection.  The reply to 110 comes after it; the
  // transport notes the byte it skips, so the next poll asks once more.
  {
    peer::PeerWriter w;
    w.signal(12);
    w.boolItem(1);
    peer.write(w);
  }
  peer.awaitClientReadable();
  EXPECT_EQ(TwkPollForSignal_(0), 1);
  EXPECT_EQ(peer.sent(), Codes{110});
  peer.boolean(false);
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), Codes{110});
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), Codes{});

  // A login signal count not yet seen.
  PlxSession *t = TwkSupCurrentSlot()->transport;
  t->loginSignalCount = 2;
  t->loginSignalSeen = 0;
  peer.boolean(true);
  EXPECT_EQ(TwkPollForSignal_(0), 1);
  EXPECT_EQ(peer.sent(), Codes{110});
  EXPECT_EQ(t->loginSignalSeen, 2);
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), Codes{});
  EXPECT_EQ(TakeErrorNumber(), 0);
}

// A request that fails answers true: "a signal or an error arrived".
TEST(SignalPoll, AFailedRequestAnswersTrue) {
  HandPeer peer;
  ASSERT_GT(peer.id, 0);
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.number = 6001;
  rec.message = "signalled";
  peer.result();
  peer::PeerWriter w;
  w.errorPacket(rec);
  peer.write(w);
  EXPECT_EQ(TwkPollForSignal(), 1);
  EXPECT_EQ(TakeErrorNumber(), 6001);
  EXPECT_EQ(peer.sent(), (Codes{131, 110}));
}

// The end of the stream is readable: the poll asks, the request fails with
// the lost connection, and the answer is true.
TEST(SignalPoll, AClosedConnection) {
  HandPeer peer;
  ASSERT_GT(peer.id, 0);
  peer.result();
  peer.boolean(false);
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(peer.sent(), (Codes{131, 110}));
  peer.endStream();
  peer.awaitClientReadable();
  EXPECT_EQ(TwkPollForSignal_(0), 1);
  EXPECT_EQ(TakeErrorNumber(), 4137);
}

// With a call outstanding nothing is sent, not even the request for the
// signal socket, and the answer is 0.
TEST(SignalPoll, ACallOutstandingSendsNothing) {
  HandPeer peer;
  ASSERT_GT(peer.id, 0);
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  ASSERT_EQ(slot->signalSocket, -1);
  slot->opcodeInProgress = 119;
  PlxSession *t = slot->transport;
  t->signalReceived = 1;
  EXPECT_EQ(TwkPollForSignal_(0), 0);
  EXPECT_EQ(TwkPollForSignal_(1), 0);
  EXPECT_EQ(TwkPollForSignal(), 0);
  EXPECT_EQ(peer.sent(), Codes{});
  EXPECT_EQ(slot->signalSocket, -1);
  EXPECT_EQ(TakeErrorNumber(), 0);
  // The signal noted before is still there once the call is over.
  slot->opcodeInProgress = -1;
  peer.result();
  peer.boolean(true);
  EXPECT_EQ(TwkPollForSignal_(0), 1);
  EXPECT_EQ(peer.sent(), (Codes{131, 110}));
}

}  // namespace signal_poll_test
