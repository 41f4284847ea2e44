// A plain client socket for the peer's session tests: it composes commands
// with the peer's own writer and reads replies with the peer's own reader,
// so that the engine is checked without the client library.
#ifndef TW_TESTS_PEER_SESSION_CLIENT_H
#define TW_TESTS_PEER_SESSION_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_codec.h"

namespace peer_test {

class SessionClient {
 public:
  explicit SessionClient(uint16_t port);
  ~SessionClient();
  SessionClient(const SessionClient &) = delete;
  SessionClient &operator=(const SessionClient &) = delete;

  // The client's swap mode: how it writes and how it reads numbers.
  void setSwapped(bool swapped);
  bool swapped() const { return swapped_; }

  // A command composed in `out` after begin(); send() writes it whole and
  // answers the bytes sent.
  void begin(uint8_t code);
  peer::PeerWriter out;
  std::vector<uint8_t> send();
  void sendRaw(const std::vector<uint8_t> &bytes);

  // The next reply event (signals included); fails the test on time-out or
  // end of stream.
  peer::PeerEvent next();
  // The next event that is not a signal.
  peer::PeerEvent nextReal();
  // The items of an error record after its header.
  peer::PeerErrorRecord readErrorRecord();

  // Reads until the stream ends: answers 0 for an orderly end, else errno.
  int readToEnd();
  // Waits at most ms for anything to arrive; true when something did.
  bool anythingWithin(int ms);
  void close();

  // Everything received, and the size of each read.
  const std::vector<uint8_t> &raw() const { return raw_; }
  const std::vector<size_t> &readSizes() const { return readSizes_; }
  const peer::PeerReader &reader() const { return in_; }

 private:
  bool fill(int timeoutMs);

  int fd_ = -1;
  bool swapped_ = true;
  uint16_t seq_ = 0;
  peer::PeerReader in_{peer::PeerDecodeMode{true, false}};
  std::vector<uint8_t> raw_;
  std::vector<size_t> readSizes_;
};

}  // namespace peer_test

#endif
