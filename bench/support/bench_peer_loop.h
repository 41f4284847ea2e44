// What the benchmarks whose peer is a small loop over the stand-in peer's
// reader share: the peer forked into its own process with the library's
// and the raw client's connections, the loop that decodes what each
// connection sends, and the raw client's round trips.
#ifndef TW_BENCH_PEER_LOOP_H
#define TW_BENCH_PEER_LOOP_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "peer_codec.h"

// Forks the peer process, serve(listenFd) on a fresh loopback port (serve
// never returns), and connects the library's and the raw client's
// connections to it (Nagle's algorithm off when noDelay).  Answers the
// peer's pid, or -1 when a step failed: no peer is then left running and
// no socket open.
pid_t BenchForkPeer(void (*serve)(int listenFd), bool noDelay, int *libFd, int *rawFd);

// The end of the run: closes rawFd and reaps the peer, which ends once both
// connections have closed (the caller closes the library's first); when
// !ok the peer is killed first, as it may wait for requests that never
// come.
void BenchEndPeer(pid_t peer, int rawFd, bool ok);

// An event of connection conn (of BenchServeEvents' connections), whose
// socket is fd.
using BenchPeerHandler = std::function<void(size_t conn, int fd, const peer::PeerEvent &ev)>;

// The peer process's loop: accepts `connections` connections on listenFd
// (Nagle's algorithm off when noDelay), feeds what each sends to a reader of
// its own and hands every event to handle, keeping no packets, until every
// connection has closed; then ends the process.  The handler ends the
// process itself (_exit) on a request it cannot answer.
[[noreturn]] void BenchServeEvents(int listenFd, size_t connections, bool noDelay,
                                   const BenchPeerHandler &handle);

// Writes request and reads the whole reply of sink's size into sink; false
// when the connection fails first.
bool BenchRoundTrip(int fd, const std::vector<uint8_t> &request, std::vector<uint8_t> &sink);

#endif
