// The traversal benchmarks' peer: a forked responder that answers every
// traversal (119) with kBenchTravReplies replies of ~1 MB of object reports,
// the last one marked final, and every continuation (38) with the next.
#ifndef TW_BENCH_TRAV_PEER_H
#define TW_BENCH_TRAV_PEER_H

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kBenchTravBufferBytes = 1 << 20;
constexpr int kBenchTravReplies = 100;  // 100 x ~1 MB of reports

// The body of one reply: as many reports as fit in the buffer; *count gets
// their number.
std::vector<uint8_t> BenchTravReportsBody(size_t *count);

// One reply packet carrying body with the given status (1: the last).
std::vector<uint8_t> BenchTravReply(const std::vector<uint8_t> &body, uint32_t status);

// The peer's process: accepts two connections on listenFd and answers 119
// (5 items) and 38 (1 item) on both until both close.  Never returns.
[[noreturn]] void BenchTravServePeer(int listenFd);

#endif
