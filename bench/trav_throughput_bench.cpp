// Traversal throughput: 100 MB of object reports brought back by
// TwkTraverseObjs and TwkMoreTraversal into a 1 MB buffer, next to a raw
// socket that writes the same request bytes and reads the same reply bytes
// from the same peer, in one run; the two alternate, each in turn first.
// Prints reports per second and MB/s of both (from the median times), and
// the median of the ratios library / raw.
//
// The peer runs in its own process and records nothing: a small loop over
// the stand-in peer's reader answers request 119 and each request 38 with a
// buffer of reports built once, the last of a traversal with status 1.
// Built, never run by the test suite.
#include <cstdio>
#include <vector>

#include "bench_loopback.h"
#include "bench_peer_loop.h"
#include "bench_trav_peer.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"
#include "twk_traversal.h"

namespace {

constexpr int kRounds = 5;

// The whole traversal through the library; answers the reports received,
// or 0 on failure.
size_t libraryTraversal(TwkTravBufType *b) {
  const OopType root = 0x101;
  size_t reports = 0;
  BoolType done = TwkTraverseObjs(&root, 1, b, 0);
  for (int replies = 1;; replies++) {
    TwkErrorSType err;
    if (TwkErr(&err) != 0 || replies > kBenchTravReplies) return 0;
    reports += BenchTravReportsIn(b);
    if (done) return reports;
    done = TwkMoreTraversal(b);
  }
}

}  // namespace

int main() {
  int libFd = -1, rawFd = -1;
  const pid_t child = BenchForkPeer(BenchTravServePeer, false, &libFd, &rawFd);
  if (child < 0) {
    fprintf(stderr, "no connection to the peer\n");
    return 1;
  }
  TwkSupInitCallState();
  if (TwkSupAttachConnectedSession(libFd, 0, 0) == 0) {
    fprintf(stderr, "no connection to the peer\n");
    BenchEndPeer(child, rawFd, false);
    return 1;
  }

  std::vector<uint64_t> words;
  TwkTravBufType *b = BenchTravBuffer(words);
  const int status = BenchTravRounds(
      kRounds, [&] { return libraryTraversal(b); }, rawFd);
  TwkSupReleaseSession(TwkSupCurrentId());
  BenchEndPeer(child, rawFd, status == 0);
  return status;
}
