// TLS writes that would block and signals that end their waits (a keyboard
// interrupt's handler does not restart calls).  The TLS library may hold
// part of such a write; only a call with the same bytes can finish it:
//   - a signal in the wait must not end the write (its caller would make
//     it again from a fresh buffer when it joins small pieces);
//   - a write made again with the same bytes from another buffer goes on;
//   - a large command of many joined pieces, written while the peer stalls
//     and a signal comes every millisecond, completes, and the session goes
//     on.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/emulation.h"
#include "common/peer_wait.h"
#include "plx_conn_io.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "support/peer_link.h"
#include "support/thread_sleep.h"
#include "support/tls_stall_peer.h"

namespace plx_tls_signal_write_test {
namespace {

// Signals that must reach a writer asleep in its wait before the peer goes
// on: one would do; more leave no doubt that one came inside the wait.
constexpr int kSignalsInWait = 20;
constexpr uint8_t kBigCode = 96;
// The socket buffer sizes of a connection that holds less than the 32,768
// bytes of one joined write (the system doubles what is asked for).
constexpr int kSmallBuffer = 4096;
constexpr uint8_t kAddCode = 97;

std::atomic<int> handled{0};

void countSignal(int) {
  handled.fetch_add(1);
}

// Sends the signal to thread and waits until its handler has run.
bool interrupt(pthread_t thread) {
  const int before = handled.load();
  if (pthread_kill(thread, SIGUSR2) != 0) return false;
  return peer_wait::Until([&] { return handled.load() > before; });
}

std::string pattern(size_t n, unsigned seed) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i++) out[i] = static_cast<char>((i * 31 + seed) % 251);
  return out;
}

class TlsSignalWriteTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    startTls();
    struct sigaction sa = {};
    sa.sa_handler = countSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the wait for the socket ends with EINTR
    ASSERT_EQ(sigaction(SIGUSR2, &sa, &previous), 0);
    installed = true;
  }
  void TearDown() override {
    PeerLinkTest::TearDown();
    if (installed) sigaction(SIGUSR2, &previous, nullptr);
  }

  // Connects over TLS to peer with a small send buffer, and writes whole
  // records until the socket takes no more for now (the peer reads nothing
  // yet).  Both ends' buffers together hold less than a joined write, so
  // that one blocks however far the fill got.  Answers what was written.
  std::string connectAndFill(const TlsStallPeer &peer) {
    const int fd = connectTlsTo(peer.port(), kSmallBuffer);
    if (fd < 0) return "";
    const std::string chunk = pattern(1024, 1);
    std::string sent;
    // A writable socket takes a whole small record at once.
    for (int i = 0; i < 100000; i++) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (poll(&p, 1, 0) != 1) return sent;
      HostError err;
      HostErrorClear(&err);
      if (PlxConnWrite(s, reinterpret_cast<const uint8_t *>(chunk.data()), chunk.size(), &err) !=
          static_cast<int64_t>(chunk.size())) {
        ADD_FAILURE() << "a fill write failed: " << HostErrorText(&err);
        return sent;
      }
      sent += chunk;
    }
    ADD_FAILURE() << "the socket never filled";
    return sent;
  }

  struct sigaction previous = {};
  bool installed = false;
};

// A header joined with the body after it, written while the socket is
// full: the write waits, signals come into the wait, and it still waits;
// once the peer reads, it completes with all the joined bytes, once.
TEST_F(TlsSignalWriteTest, ASignalInTheWaitDoesNotEndAJoinedWrite) {
  TlsStallPeer peer(false, kSmallBuffer);
  const std::string filled = connectAndFill(peer);
  ASSERT_FALSE(HasFailure());
  const std::string header = "HEADER!!";
  const std::string body = pattern(60000, 7);
  struct iovec pieces[2] = {{const_cast<char *>(header.data()), header.size()},
                            {const_cast<char *>(body.data()), body.size()}};

  std::atomic<pid_t> writerId{0};
  std::atomic<int64_t> wrote{-2};
  std::atomic<uint32_t> flags{0};
  pthread_t writerThread{};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    writerThread = pthread_self();
    writerId = ThreadSelfId();
    started = true;
    HostError err;
    HostErrorClear(&err);
    const int64_t r = PlxConnWriteV(s, pieces, 2, &err);
    flags = err.errFlags;
    wrote = r;
  });
  int inWait = 0;
  if (peer_wait::Until([&] { return started.load(); })) {
    const peer_wait::Deadline guard;
    while (!guard.passed() && inWait < kSignalsInWait && wrote.load() == -2) {
      if (ThreadAsleep(writerId.load())) {
        if (!interrupt(writerThread)) break;
        inWait++;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  const int64_t beforePeer = wrote.load();
  peer.release();
  writer.join();

  EXPECT_EQ(inWait, kSignalsInWait);
  EXPECT_EQ(beforePeer, -2) << "the write ended while the peer read nothing, flags "
                            << flags.load();
  ASSERT_EQ(wrote.load(), 32768) << "flags " << flags.load();
  const std::string joined = (header + body).substr(0, 32768);
  EXPECT_TRUE(peer.waitReceived(filled.size() + joined.size(), peer_wait::kMs));
  EXPECT_TRUE(peer.received() == filled + joined) << "the peer got other bytes";
  EXPECT_EQ(peer.failure(), "");
}

// A write that would block after the TLS library took part of it, made
// again with the same bytes from another buffer (as a joined write's caller
// makes it), goes on and sends every byte once.
TEST_F(TlsSignalWriteTest, AWriteMadeAgainFromAnotherBufferGoesOn) {
  TlsStallPeer peer(false, kSmallBuffer);
  const std::string filled = connectAndFill(peer);
  ASSERT_FALSE(HasFailure());
  std::vector<uint8_t> first(32768);
  const std::string bytes = pattern(first.size(), 9);
  memcpy(first.data(), bytes.data(), bytes.size());
  {
    HostMutexGuard io(&s->ioLock);
    PlxSslState *state = s->netConnection.sslState;
    ASSERT_NE(state, nullptr);
    HostError err;
    HostErrorClear(&err);
    ASSERT_EQ(SocketSetNonBlocking(s->netConnection.socket, 1, &err), 1);
    const int64_t r = state->write(first.data(), static_cast<int64_t>(first.size()), &err);
    const uint32_t flags = err.errFlags;
    HostErrorClear(&err);
    SocketSetNonBlocking(s->netConnection.socket, 0, &err);
    ASSERT_EQ(r, -1);
    ASSERT_NE(flags & HOST_ERRFLAG_WOULDBLOCK, 0u);
    EXPECT_EQ(state->blockedOnWrite, 1u);
  }
  // The same bytes from elsewhere; the first buffer no longer holds them.
  std::vector<uint8_t> again(first);
  std::fill(first.begin(), first.end(), 0);
  peer.release();
  HostError err;
  HostErrorClear(&err);
  EXPECT_EQ(PlxConnWrite(s, again.data(), again.size(), &err), static_cast<int64_t>(again.size()))
      << HostErrorText(&err);
  EXPECT_TRUE(peer.waitReceived(filled.size() + bytes.size(), peer_wait::kMs));
  EXPECT_TRUE(peer.received() == filled + bytes) << "the peer got other bytes";
  EXPECT_EQ(peer.failure(), "");
}

// A large command made of many arrays, each joined with the headers around
// it, over TLS kept after the start; the peer reads nothing until signals
// have come into the writer's wait, and a signal comes every millisecond
// until the command has been answered.  Then 3 + 4 is still 7.
TEST_F(TlsSignalWriteTest, ALargeJoinedCommandCompletesUnderSignalsEveryMillisecond) {
  // Under a user-mode emulator a signal every millisecond into a thread
  // that runs emulated code leaves it too little of the processor to get
  // through thousands of joined writes in the suite's time; the two tests
  // above cover the same faults there.
  if (RunsUnderEmulation()) GTEST_SKIP() << "a signal every millisecond outruns the emulator";
  constexpr int kArrays = 1400;
  constexpr size_t kArraySize = 3000;  // past the size sent from the caller's memory
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kBigCode, kArrays, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    int32_t good = 0;
    for (size_t i = 0; i < cmd.items.size(); i++) {
      const std::string want = pattern(kArraySize, static_cast<unsigned>(i));
      const auto &got = cmd.items[i].bytes;
      if (got.size() == want.size() && memcmp(got.data(), want.data(), want.size()) == 0) good++;
    }
    r.out.int32(good);
    r.out.result();
  });
  session->on(kAddCode, 2, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    r.out.int32(cmd.items[0].asInt() + cmd.items[1].asInt());
    r.out.result();
  });
  // The peer starts TLS and then stalls until the fixture's end or the
  // release below (finishPeer sets peerGo however the body ends).
  auto go = std::make_shared<std::atomic<bool>>(false);
  peerGo = go;
  server = std::make_unique<peer::Server>([this, go](peer::Conn &c) {
    peer::TlsConfig tls;
    tls.mode = peer::TlsMode::kAnonymous;
    if (!c.startTls(tls)) return;
    while (!*go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session->serve(c);
  });
  ASSERT_GE(connectTlsTo(server->port()), 0);

  std::vector<std::string> arrays;
  for (int i = 0; i < kArrays; i++) arrays.push_back(pattern(kArraySize, static_cast<unsigned>(i)));

  const pthread_t writerThread = pthread_self();
  const pid_t writerId = ThreadSelfId();
  std::atomic<bool> stop{false};
  std::atomic<int> inWait{0};
  std::thread signaller([&, go] {
    while (!stop) {
      if (!*go && ThreadAsleep(writerId)) {
        if (interrupt(writerThread) && ++inWait >= kSignalsInWait) *go = true;
      } else {
        // Each after the last has been handled: where handling a signal
        // takes longer than the pause (an emulator), the writer must still
        // run between them.
        interrupt(writerThread);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int32_t good = -1, sum = -1;
  const int bigNumber = errorOf([&] {
    request(kBigCode, [&] {
      for (const std::string &a : arrays) {
        PlxSendByteArray(s, reinterpret_cast<const uint8_t *>(a.data()),
                         static_cast<int64_t>(a.size()));
      }
    });
    good = PlxReadInt(s);
    PlxReadResult(s);
  });
  const int addNumber = errorOf([&] {
    request(kAddCode, [&] {
      PlxSendInt32(s, 3, PlxArg::INT);
      PlxSendInt32(s, 4, PlxArg::INT);
    });
    sum = PlxReadInt(s);
    PlxReadResult(s);
  });
  stop = true;
  *go = true;
  signaller.join();

  EXPECT_GE(inWait.load(), kSignalsInWait) << "no signal came into a wait";
  EXPECT_EQ(bigNumber, 0) << lastText;
  EXPECT_EQ(good, kArrays);
  EXPECT_EQ(addNumber, 0) << lastText;
  EXPECT_EQ(sum, 7);
  finishPeer();
  EXPECT_EQ(session->failure(), "");
}

}  // namespace
}  // namespace plx_tls_signal_write_test
