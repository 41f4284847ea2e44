// The cost of a poll that finds nothing: TwkNbEnd_ on a call whose reply
// never comes, next to one raw poll(2) with a time-out of 0 on the same
// socket, in the same run.  The session process is the shared responder set
// up never to answer (it records nothing).  Wall time, the two alternated and
// repeated, medians and spreads; the ratio is poll(2) time / TwkNbEnd_ time.
//
// Usage: nb_poll_bench [runs]   (default 9)
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench_measure.h"
#include "bench_responder.h"
#include "rpc_session_table.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace {

constexpr int kPolls = 200000;  // per run

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 9);
  BenchResponder responder;
  if (!BenchStartResponder(&responder)) {
    perror("listen");
    return 1;
  }
  TwkSupInitCallState();
  const int fd = BenchConnectResponder(responder, 0, {});  // never answers
  const int id = fd >= 0 ? TwkSupAttachConnectedSession(fd, 0, 0) : 0;
  if (id == 0) {
    fprintf(stderr, "no session\n");
    BenchStopResponder(&responder);
    return 1;
  }
  TwkNbExecuteStr("3+4", OOP_NIL);
  int libAnswers = 0, rawAnswers = 0;
  BenchSide lib{[&] {
                  int32_t result;
                  libAnswers += TwkNbEnd_(&result);
                },
                [&] { return libAnswers == 0 && TwkCallInProgress() == 1; }};
  BenchSide raw{[&] {
                  pollfd p = {fd, POLLIN, 0};
                  rawAnswers += poll(&p, 1, 0);
                },
                [&] { return rawAnswers == 0; }};
  const BenchRow row = BenchMeasure("a poll that finds nothing", runs, kPolls, lib, raw);
  TwkSupReleaseSession(id);
  BenchStopResponder(&responder);
  printf("non-blocking calls: TwkNbEnd_ against one poll(2) on the same socket\n");
  return BenchPrintTable({row}, runs, "poll(2)") ? 0 : 1;
}
