// The local-node test: loopback names, this host's names, addresses that
// can or cannot be bound here, and a host of another site that shares this
// host's short name.
#include "net_local_node.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/host_names.h"

namespace {

// The buffer starts zeroed and gethostname is given one byte less than its size, so the last byte
// stays NUL even when the name is cut. Everything before the first dot is kept, so "db1.site-a"
// gives "db1"; with no dot, find returns npos and substr keeps the whole name.
std::string shortHostName() {
  char name[256] = "";
  gethostname(name, sizeof name - 1);
  std::string s(name);
  return s.substr(0, s.find('.'));
}

TEST(NetIsLocalNode, NamesAndAddresses) {
  struct Case {
    std::string host;
    // The exact value NetIsLocalNode must return: 1 for this host, 0 for another.
    int local;
  };
  const std::string me = shortHostName();
  const Case cases[] = {
      {"localhost", 1},
      {"127.0.0.1", 1},
      {"::1", 1},
      {"", 1},
      {".", 1},
      {me, 1},
      {me + ".any.suffix.invalid", 1},
      {"127.0.0.2", 1},
      {"192.0.2.1", 0},
      {"2001:db8::1", 0},
      {"no-such-host-" + me + ".invalid", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(NetIsLocalNode(c.host.c_str()), c.local);
    EXPECT_EQ(NetIsLocalNode(c.host.c_str()), c.local) << "the cached answer";
  }
  // A null host is answered as this host, the same as the empty string.
  EXPECT_EQ(NetIsLocalNode(nullptr), 1);
}

// Threads of the thread-safe library ask at the same time; the cache and
// the last local name are shared under one lock.
TEST(NetIsLocalNode, ThreadsAskingAtOnceGetTheSameAnswers) {
  const std::string me = shortHostName();
  std::vector<std::thread> threads;
  // Atomic because all four threads count their misses into it at the same time.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string host = "127.0.0." + std::to_string(1 + (i + t) % 9);
        if (NetIsLocalNode(host.c_str()) != 1) ++wrong;
        if (NetIsLocalNode("192.0.2.7") != 0) ++wrong;
        if (NetIsLocalNode(me.c_str()) != 1) ++wrong;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Returns 0 on a match and 1 on a miss, so the checks can be added up into a failure count that
// serves as the child's exit code.
int expectLocal(const char *host, int local) {
  int got = NetIsLocalNode(host);
  if (got == local) return 0;
  fprintf(stderr, "NetIsLocalNode(%s) = %d, expected %d\n", host, got, local);
  return 1;
}

TEST(NetIsLocalNodeDeathTest, AHostOfAnotherSiteWithTheSameShortNameIsRemote) {
  // The test is skipped, not failed, where the machine does not allow the namespaces.
  if (!HostNamespacesAllowed()) GTEST_SKIP() << "this machine forbids mount and UTS namespaces";
  // db1.site-b maps to a non-loopback address and db1.site-c to loopback, while this host is named
  // db1.site-a. So db1.site-b shares the short name db1 but must still be remote. It is asked
  // first and last so that the cached answer is checked too.
  const char *hosts = "127.0.0.1 localhost\n192.0.2.1 db1.site-b\n127.0.0.1 db1.site-c\n";
  EXPECT_EXIT(_exit(RunWithHostNames("db1.site-a", hosts,
                                     [] {
                                       return expectLocal("db1.site-b", 0) + expectLocal("db1", 1) +
                                              expectLocal("db1.site-a", 1) +
                                              expectLocal("db1.site-c", 1) +
                                              expectLocal("db1.site-b", 0);
                                     })),
              testing::ExitedWithCode(0), "");
}

TEST(NetIsLocalNodeDeathTest, AnUnresolvableNameIsNotCached) {
  if (!HostNamespacesAllowed()) GTEST_SKIP() << "this machine forbids mount and UTS namespaces";
  EXPECT_EXIT(_exit(RunWithHostNames("db1", "127.0.0.1 localhost\n",
                                     [] {
                                       // The first answer, 0, is given while no hosts line names
                                       // the host. The later answer of 1 is only possible if that
                                       // 0 was not cached.
                                       int failures = expectLocal("twnode-later.test", 0);
                                       FILE *hosts = fopen("/etc/hosts", "a");
                                       // If /etc/hosts cannot be opened for appending, that counts
                                       // as one more failure rather than a skipped check.
                                       if (hosts == nullptr) return failures + 1;
                                       fputs("127.0.0.3 twnode-later.test\n", hosts);
                                       fclose(hosts);
                                       return failures + expectLocal("twnode-later.test", 1);
                                     })),
              testing::ExitedWithCode(0), "");
}

}  // namespace
