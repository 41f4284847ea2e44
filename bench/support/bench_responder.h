// The responder that the benchmarks measure against: a process of its own
// (forked before the benchmark starts any thread), each connection served by
// a process of its own, TCP_NODELAY on both ends.  A connection begins with a
// setup: the request size (8 bytes), the reply size (8 bytes), the CPU that
// its process pins itself to plus 1 (8 bytes, 0: none) and the reply.  Then,
// for every request-size bytes that arrive, the reply goes back.  Nothing is
// kept of what arrives.
#ifndef TW_BENCH_RESPONDER_H
#define TW_BENCH_RESPONDER_H

#include <sys/types.h>

#include <cstdint>
#include <vector>

struct BenchResponder {
  pid_t pid = -1;
  uint16_t port = 0;
};

// Forks the responder; false when it could not listen.
bool BenchStartResponder(BenchResponder *r);
// Ends the responder and its connections' processes.
void BenchStopResponder(BenchResponder *r);

// A connection to the responder, set up for requests of requestSize bytes
// answered by reply, its process on the peer CPU of pair `pair` of the
// current placement (bench_placement.h); -1 on failure.
int BenchConnectResponder(const BenchResponder &r, uint64_t requestSize,
                          const std::vector<uint8_t> &reply, int pair = 0);

// A connection on which every request-size bytes come back as they arrived
// (no reply in the setup): the untimed check of what a side sent.
int BenchConnectEcho(const BenchResponder &r, uint64_t requestSize);

// The setup's three words before the reply.
struct BenchSetup {
  uint64_t words[3];
};
BenchSetup BenchSetupFor(uint64_t requestSize, uint64_t replySize, int pair = 0);

// The reply of one OOP, in the client's byte order, as the stand-in peer's
// writer encodes it.
std::vector<uint8_t> BenchOopReply(uint64_t oop);

// Sets TCP_NODELAY.
void BenchNoDelay(int fd);

// How the responder reads and writes one connection: the plain socket here,
// TLS in the TLS responder (bench_tls_responder.h).
struct BenchIo {
  virtual ~BenchIo() = default;
  // Some bytes (at most n): the count, 0 or less at the end.
  virtual long readSome(void *buf, size_t n) = 0;
  virtual bool writeAll(const void *buf, size_t n) = 0;
};

// The setup and the replies of one connection, as above; ends the process
// when the connection ends.
[[noreturn]] void BenchServe(BenchIo &io);

// Forks a responder whose connections (each in a process of its own) are
// served by serveConnection, which must not return.
bool BenchStartResponderWith(BenchResponder *r, void (*serveConnection)(int fd));

#endif
