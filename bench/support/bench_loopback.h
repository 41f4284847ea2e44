// What the benchmarks that fork their own peer share: a listening socket on
// a loopback port for the peer, a client connection to it, whole reads and
// writes, the process's connected sockets, the wall clock and the median of the per-round ratios.
#ifndef TW_BENCH_LOOPBACK_H
#define TW_BENCH_LOOPBACK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// Listens on a free loopback port, with room for `backlog` waiting
// connections; answers the socket and sets *port, or -1 on failure.
int BenchListenLoopback(int backlog, uint16_t *port);

// Connects to the loopback port, with Nagle's algorithm off when `noDelay`;
// answers the socket or -1.
int BenchConnectLoopback(uint16_t port, bool noDelay = false);

// Sends all n bytes at p (no SIGPIPE when the other end has gone); false
// when the connection fails first.
bool BenchWriteAll(int fd, const uint8_t *p, size_t n);

// The raw side of a large send writes in pieces of what one gathered write
// of the library carries: 256 chunks of 16,000 bytes with their 16-byte
// headers, about 4 MB.  The size of the writes alone moves the time: one
// send() of a whole 100 MB command is slower on Linux (the call keeps the
// socket to itself while it copies, so the peer's acknowledgements wait in
// the socket's backlog and free the send buffer in bursts), and with the
// peer on another CPU 2 MB pieces took 2 to 3 times as long as 4 MB ones.
constexpr size_t kBenchRawPiece = 256 * (16000 + 16);

// Reads exactly n bytes into p; false at the end of the stream or on error.
bool BenchReadExact(int fd, uint8_t *p, size_t n);

// The wall time in seconds since `from`.
double BenchSecondsSince(std::chrono::steady_clock::time_point from);

// The median of `v`, which must not be empty.
double BenchMedian(std::vector<double> v);

// The process's connected IPv4 TCP sockets (from /proc/self/fd); empty
// when the folder cannot be read.
std::set<int> BenchConnectedSockets();

#endif
