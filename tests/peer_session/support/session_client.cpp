/*
 * Connects one TCP socket to a loopback port, writes commands composed with the peer's writer and
 * feeds every received chunk to the peer's reader, keeping the raw bytes and each read's size for
 * later checks. The socket, the reader, the sequence counter and the swap flag are shared by all
 * methods. A command is made by begin(), filled through `out`, then sent. setSwapped() should come
 * before begin(), since each begin() takes the writer's mode from the flag.
 */
#include "support/session_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace peer_test {

SessionClient::SessionClient(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect is only recorded as a test failure; fd_ stays set and later sends and reads
  // fail on it.
  EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
}

SessionClient::~SessionClient() {
  close();
}

void SessionClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting fd_ keeps the destructor from closing a descriptor twice after an explicit close().
  fd_ = -1;
}

void SessionClient::setSwapped(bool swapped) {
  swapped_ = swapped;
  in_.setMode(peer::PeerDecodeMode{swapped, false});
}

void SessionClient::begin(uint8_t code) {
  // Each begin() replaces the writer, dropping anything composed but not sent; the pre-increment
  // gives the first command sequence 1.
  out = peer::PeerWriter(peer::PeerWriteMode{swapped_, false});
  out.command(++seq_, code);
}

std::vector<uint8_t> SessionClient::send() {
  std::vector<uint8_t> bytes = out.take();
  sendRaw(bytes);
  return bytes;
}

void SessionClient::sendRaw(const std::vector<uint8_t> &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; the loop covers partial
    // sends.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "send failed: " << errno;
    done += size_t(n);
  }
}

bool SessionClient::fill(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  uint8_t buf[65536];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  // End of stream (0) and a receive error both count as no data.
  if (n <= 0) return false;
  raw_.insert(raw_.end(), buf, buf + n);
  readSizes_.push_back(size_t(n));
  in_.feed(buf, size_t(n));
  return true;
}

peer::PeerEvent SessionClient::next() {
  peer::PeerEvent ev;
  for (;;) {
    peer::PeerStatus st = in_.next(ev);
    if (st == peer::PeerStatus::ok) return ev;
    if (st == peer::PeerStatus::malformed) {
      ADD_FAILURE() << "reply cannot be framed: " << in_.error();
      return ev;
    }
    // More bytes are read only when the reader cannot yet frame an event, waiting up to 30 seconds
    // each time.
    if (!fill(30000)) {
      ADD_FAILURE() << "no more reply after " << raw_.size() << " bytes";
      return ev;
    }
  }
}

peer::PeerEvent SessionClient::nextReal() {
  for (;;) {
    peer::PeerEvent ev = next();
    // A failure ends the loop, so a failing next() cannot spin forever.
    if (ev.kind != peer::PeerEventKind::signal || ::testing::Test::HasFailure()) return ev;
  }
}

peer::PeerErrorRecord SessionClient::readErrorRecord() {
  peer::PeerErrorRecordReader rec;
  std::string why;
  for (int i = 0; i < 8 && !::testing::Test::HasFailure(); i++) {
    peer::PeerEvent ev = nextReal();
    EXPECT_EQ(ev.kind, peer::PeerEventKind::item);
    peer::PeerStatus st = rec.add(ev.item, &why);
    EXPECT_NE(st, peer::PeerStatus::malformed) << why;
  }
  return rec.record();
}

int SessionClient::readToEnd() {
  uint8_t buf[4096];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) {
      ADD_FAILURE() << "the stream did not end";
      return -1;
    }
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Bytes that arrived before the end are still fed to the reader.
    if (n == 0) return 0;
    if (n < 0) return errno;
    raw_.insert(raw_.end(), buf, buf + n);
    readSizes_.push_back(size_t(n));
    in_.feed(buf, size_t(n));
  }
}

bool SessionClient::anythingWithin(int ms) {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

}  // namespace peer_test
