// Replies sent in bursts on demand.
#include "peer_burst.h"

#include <chrono>

namespace peer {

// Counts each opening and wakes every waiter. Openings add up, so a waiter for count n passes at
// once if n openings came before it began to wait.
void PeerGate::open() {
  std::lock_guard<std::mutex> lock(mutex_);
  opened_++;
  changed_.notify_all();
}

bool PeerGate::waitOpened(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return opened_ >= count; });
}

// Takes all the bytes written to the reply and queues one connection write per piece, cut at the
// given offsets. Piece i first waits until the gate has been opened i times, up to holdMs.
// Example: cuts {10, 30} on 50 bytes give pieces 0–10 (sent at once), 10–30 (after one opening)
// and 30–50 (after two). A cut past the end is clamped to the size, so later pieces are empty and
// write nothing.
void PeerSendInBursts(PeerReply &reply, const std::vector<size_t> &cuts,
                      std::shared_ptr<PeerGate> gate, int holdMs) {
  const std::vector<uint8_t> bytes = reply.out.take();
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); i++) {
    const size_t to = i < cuts.size() && cuts[i] < bytes.size() ? cuts[i] : bytes.size();
    std::vector<uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                               bytes.begin() + static_cast<std::ptrdiff_t>(to));
    const int waitFor = static_cast<int>(i);
    reply.onConnection(
        [piece, gate, waitFor, holdMs](Conn &conn) {
          // A wait that times out makes the action fail, and the reply reports it with the message
          // below.
          if (waitFor > 0 && !gate->waitOpened(waitFor, holdMs)) return false;
          return piece.empty() || conn.writeAll(piece.data(), piece.size());
        },
        "burst held past its time-out, or its write failed");
    from = to;
  }
}

}  // namespace peer
