// Replies held back and sent in bursts on the test's demand: the peer sends
// the bytes of a reply up to a cut, then waits until the test opens the
// gate once more before it sends the next burst.  A test that polls with a
// time-out of 0 while the rest is held back shows that the poll does not
// wait: a poll that did would hang until the gate's time-out, which ends
// the session with a failure.
#ifndef TW_PEER_BURST_H
#define TW_PEER_BURST_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "peer_session.h"

namespace peer {

class PeerGate {
 public:
  // Lets one more burst go.
  void open();
  // Waits until the gate has been opened `count` times in all; false when
  // timeoutMs passed first.
  bool waitOpened(int count, int timeoutMs);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
};

// Sends what the reply's writer holds as bursts: bytes [0, cuts[0]) at once,
// then each following piece once the gate has been opened one more time
// (the last piece runs to the end).  A gate not opened within holdMs fails
// the session ("burst held past its time-out").
void PeerSendInBursts(PeerReply &reply, const std::vector<size_t> &cuts,
                      std::shared_ptr<PeerGate> gate, int holdMs = 10000);

}  // namespace peer

#endif
