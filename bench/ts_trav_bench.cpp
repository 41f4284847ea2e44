// Traversal reports per second through the thread-safe library: 100 MB of
// object reports brought back by TwkTsFetchTraversal and TwkTsMoreTraversal
// into a 1 MB buffer, next to a raw socket that writes the same request
// bytes and reads the same reply bytes from the same peer, in one run; the
// two alternate, each in turn first.  Prints reports per second and MB/s of
// both (from the median times), and the median of the ratios library / raw.
//
// The peer runs in its own process and records nothing: a small loop over
// the stand-in peer's reader answers request 119 and each request 38 with a
// buffer of reports built once, the last of a traversal with status 1.
// Built, never run by the test suite.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer_loop.h"
#include "bench_trav_peer.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr int kRounds = 5;

// The whole traversal through the library (the peer's last reply carries
// status 1); answers the reports received, or 0 on failure.
size_t libraryTraversal(TwkSession *session, TwkTravBufType *b) {
  const OopType root = 0x101;
  TwkClampedTravArgsSType args;
  args.clampSpec = 0x14;
  args.travBuff = b;
  args.level = 0;
  args.retrievalFlags = 0;
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  if (TwkTsFetchTraversal(session, &root, 1, &args, &err) < 0) return 0;
  size_t reports = BenchTravReportsIn(b);
  for (int replies = 1; replies < kBenchTravReplies; replies++) {
    const int status = TwkTsMoreTraversal(session, b, &err);
    if (status < 0) return 0;
    reports += BenchTravReportsIn(b);
    if (status == 1) return replies + 1 == kBenchTravReplies ? reports : 0;
  }
  return 0;
}

}  // namespace

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  int libFd = -1, rawFd = -1;
  const pid_t child = BenchForkPeer(BenchTravServePeer, false, &libFd, &rawFd);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *session = child > 0 ? TsAttachConnectedSession(libFd, 0, 0, &err) : nullptr;
  if (session == nullptr) {
    fprintf(stderr, "no connection to the peer\n");
    BenchEndPeer(child, rawFd, false);
    return 1;
  }

  std::vector<uint64_t> words;
  TwkTravBufType *b = BenchTravBuffer(words);
  const int status = BenchTravRounds(
      kRounds, [&] { return libraryTraversal(session, b); }, rawFd);
  TsDetachSession(session, &err);
  BenchEndPeer(child, rawFd, status == 0);
  return status;
}
