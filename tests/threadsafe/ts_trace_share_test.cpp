// With transport tracing on, every session of the process writes into the
// trace file that the first one opened, and no logout closes it.  Runs in a
// child: the shared file stays for the life of the process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/ts_peer_rig.h"
#include "ts_session.h"

namespace ts_trace_share_test {

using ts_test::CleanRecord;

TwkSession *idleSession() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  TwkErrorSType err = CleanRecord();
  return TsAttachConnectedSession(fds[0], 0, 0, &err);
}

int sharedTraceChild() {
  char dir[] = "/tmp/tstraceXXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 10;
  setenv("TW_PLX_DEBUG", "1", 1);
  TwkSession *a = idleSession();
  TwkSession *b = idleSession();
  if (a == nullptr || b == nullptr) return 11;
  FILE *f = a->transport.netConnection.traceFile;
  if (f == nullptr || b->transport.netConnection.traceFile != f) return 12;
  if (a->transport.ownsTraceFile != 0 || b->transport.ownsTraceFile != 0) return 13;
  TwkErrorSType err = CleanRecord();
  if (TsDetachSession(a, &err) != 1) return 14;
  // Still open for the other session, and for sessions made later.
  if (fprintf(b->transport.netConnection.traceFile, "still open\n") <= 0 ||
      fflush(b->transport.netConnection.traceFile) != 0) {
    return 15;
  }
  TwkSession *c = idleSession();
  if (c == nullptr || c->transport.netConnection.traceFile != f) return 16;
  if (TsDetachSession(b, &err) != 1 || TsDetachSession(c, &err) != 1) return 17;
  if (fprintf(f, "after every logout\n") <= 0 || fflush(f) != 0) return 18;
  // One file in the folder.
  const std::string name = "twk" + std::to_string(getpid()) + "trace.log";
  FILE *check = fopen(name.c_str(), "r");
  if (check == nullptr) return 19;
  fclose(check);
  unlink(name.c_str());
  rmdir(dir);
  return 0;
}

TEST(TsTraceShareDeathTest, EverySessionWritesIntoTheFirstTraceFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(sharedTraceChild()), ::testing::ExitedWithCode(0), "");
}

}  // namespace ts_trace_share_test
