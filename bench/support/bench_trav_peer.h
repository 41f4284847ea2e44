// The traversal benchmarks' peer: a forked responder that answers every
// traversal (119) with kBenchTravReplies replies of ~1 MB of object reports,
// the last one marked final, and every continuation (38) with the next; and
// what both traversal benchmarks do around it: the raw client's
// round trips, the buffer, the counting of reports and the rounds.
#ifndef TW_BENCH_TRAV_PEER_H
#define TW_BENCH_TRAV_PEER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "twk_trav_buf.h"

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

// A traversal buffer of kBenchTravBufferBytes, aligned, inside words.
TwkTravBufType *BenchTravBuffer(std::vector<uint64_t> &words);

// The object reports the buffer holds.
size_t BenchTravReportsIn(const TwkTravBufType *b);

// The benchmark's rounds: the library's whole traversal (library answers
// the reports it received, 0 on failure) and the same requests' round trips
// over the raw socket rawFd, the side that goes first alternating by round;
// then the reports and MB per second of each side from its median time, and
// the median of the ratios library / raw.  Answers 0, or 1 when a side
// failed.
int BenchTravRounds(int rounds, const std::function<size_t()> &library, int rawFd);

#endif
