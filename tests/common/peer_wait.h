// How long a test waits for the other end (the stand-in peer for the client,
// the peer for the client, one end of a socket pair for the other) to do what
// it is bound to do.  Far beyond any step's time on a loaded machine under
// emulation: only a step that never comes meets it, and a test never waits
// it out when all goes well.
#ifndef TW_TESTS_PEER_WAIT_H
#define TW_TESTS_PEER_WAIT_H

#include <chrono>
#include <thread>

namespace peer_wait {

inline constexpr int kMs = 30000;

// Waits, a millisecond at a time and at most kMs, until done() holds;
// answers whether it does.
template <typename Done>
bool Until(Done done) {
  for (int i = 0; i < kMs; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace peer_wait

#endif  // TW_TESTS_PEER_WAIT_H
