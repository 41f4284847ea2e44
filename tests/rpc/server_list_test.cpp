// The launcher queries of applications: find, list and clean against the
// stand-in launcher on another host (a network namespace of its own), and
// the ping outcomes against listeners on this host.
#include "twk_server_list.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_peer.h"
#include "ssl_library.h"
#include "support/net_namespace.h"

namespace server_list_test {

// Upper bound, in milliseconds, for waiting until the launcher has served the requests.
constexpr int kWaitMs = 10000;

using peer::LauncherListing;
using peer::LauncherListingEntry;

// Every argument of every call of the callback, as texts.
struct Call {
  std::vector<std::string> args;
};
// Shared with the plain-function callback, which can carry no state of its own. SetUp clears it
// for every test.
std::vector<Call> g_calls;
// Zero means never stop. Otherwise the callback answers 0 once this many calls are recorded.
int g_stopAfter = 0;

// Records all fourteen arguments as text. Answering 1 continues; with g_stopAfter 1, the first
// call leaves size 1, 1 < 1 fails, and it answers 0.
int record(const char *hostText, const char *node, int running, const char *kindName, int port,
           int processId, const char *label1, const char *label2, const char *label3,
           const char *s1, const char *s2, const char *s3, const char *s4, const char *s5) {
  g_calls.push_back(Call{{hostText, node, std::to_string(running), kindName, std::to_string(port),
                          std::to_string(processId), label1, label2, label3, s1, s2, s3, s4, s5}});
  return g_stopAfter == 0 || static_cast<int>(g_calls.size()) < g_stopAfter ? 1 : 0;
}

// The listing entries are expected to yield three fixed labels and five strings of the form
// "string i of <name>".
std::vector<std::string> expectedArgs(const std::string &name, const std::string &node, int running,
                                      const char *kind, int port, int pid) {
  std::vector<std::string> args{name,
                                node,
                                std::to_string(running),
                                kind,
                                std::to_string(port),
                                std::to_string(pid),
                                "label one",
                                "label two",
                                "lbl3"};
  for (int i = 1; i <= 5; ++i) args.push_back("string " + std::to_string(i) + " of " + name);
  return args;
}

// Status bytes: 9 runs, 1 is not found, 3 is listed without running, 2
// exists and is not listed.
const std::string kListing = LauncherListingEntry("vellA", 9, 4, 50377, 4242, 17) +
                             LauncherListingEntry("stopped", 1, 4, 50378, -1, 18) +
                             LauncherListingEntry("cacheB", 3, 3, 50379, 77, 19);

class ServerQueries : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_stopAfter = 0;
    // TLS state must be up before any launcher query.
    ASSERT_EQ(SslStateInit(), 1);
    ns_ = std::make_unique<PeerNamespace>();
    // Without a namespace of its own, the launcher cannot sit on another host, so the test is
    // skipped.
    if (!ns_->start()) GTEST_SKIP() << "no network namespace: " << ns_->error();
  }
  void TearDown() override {
    // The launcher port lives in the environment, so it is removed to keep later tests from
    // finding it.
    unsetenv("TARNWELL_NRS_ALL");
    // The launcher is destroyed inside the peer namespace, where it was created.
    if (launcher_ != nullptr) ns_->runInPeer([this] { launcher_.reset(); });
    ns_.reset();
  }

  // The exports take no launcher name: the environment's is used.
  void startLauncher(peer::LauncherConfig config) {
    config.bindAddress = PeerNamespace::kPeerAddress;
    // The launcher must be created inside the namespace so that it binds there; only its port is
    // read afterwards.
    ns_->runInPeer([&] { launcher_ = std::make_unique<peer::Launcher>(config); });
    useLauncherPort(std::to_string(launcher_->port()));
  }
  static void useLauncherPort(const std::string &port) {
    // The last argument 1 overwrites any port a previous step set.
    setenv("TARNWELL_NRS_ALL", ("#nexil:" + port).c_str(), 1);
  }

  static peer::LauncherConfig answering(const std::string &cleanReply) {
    peer::LauncherConfig config;
    // Requests are matched in order. The clean request also contains "-n vellA", so "-c " must be
    // tested first, and the catch-all "-n " must come after the named services.
    config.answer = [cleanReply](const std::string &request) {
      peer::LauncherAnswer a = peer::LauncherDefaultAnswer(request);
      auto has = [&](const char *text) { return request.find(text) != std::string::npos; };
      auto one = [](const char *name, uint8_t status) {
        return LauncherListing(LauncherListingEntry(name, status, 4, 50377, 4242, 17));
      };
      if (has("#cmd!twlist -c ")) {
        a.reply = cleanReply;
      } else if (has("#cmd!twlist -n vellA")) {
        a.reply = one("vellA", 9);
      } else if (has("#cmd!twlist -n idle3")) {
        a.reply = one("idle3", 3);
      } else if (has("#cmd!twlist -n idle2")) {
        a.reply = one("idle2", 2);
      } else if (has("#cmd!twlist -n ")) {
        a.reply = LauncherListing("");
      } else if (has("#cmd!twlist")) {
        a.reply = LauncherListing(kListing);
      } else if (has("#cmd!resolveHostId")) {
        // The reply text ends in a NUL byte.
        a.reply = std::string("SUCCESS  4711") + '\0';
      }
      return a;
    };
    return config;
  }

  std::unique_ptr<PeerNamespace> ns_;
  std::unique_ptr<peer::Launcher> launcher_;
  const std::string host_ = PeerNamespace::kPeerAddress;
};

TEST_F(ServerQueries, ForeachHandsEveryListedServiceToTheCallback) {
  startLauncher(answering(""));
  char errorText[64] = "stale";
  // Three services are listed, but "stopped" has status 1 (not found). Only vellA (running, 1) and
  // cacheB (listed but not running, 0) reach the callback, and the answer is that count, 2.
  EXPECT_EQ(TwkServerForeach(host_.c_str(), record, errorText, sizeof errorText), 2);
  EXPECT_STREQ(errorText, "");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].args, expectedArgs("vellA", host_, 1, "Vell", 50377, 4242));
  EXPECT_EQ(g_calls[1].args, expectedArgs("cacheB", host_, 0, "Cache", 50379, 77));

  // Answering 0 stops the listing.
  g_calls.clear();
  g_stopAfter = 1;
  // With g_stopAfter 1, the callback answers 0 after the first service, and the count stops at 1.
  EXPECT_EQ(TwkServerForeach(host_.c_str(), record, nullptr, 0), 1);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ServerQueries, ForeachWithoutACallbackAsksNoLauncher) {
  startLauncher(answering(""));
  char errorText[16] = "stale";
  EXPECT_EQ(TwkServerForeach(host_.c_str(), nullptr, errorText, sizeof errorText), 0);
  EXPECT_STREQ(errorText, "");
  // Nothing was served and nothing was recorded, so no connection was made at all.
  EXPECT_TRUE(launcher_->waitServed(0, kWaitMs));
  EXPECT_TRUE(launcher_->records().empty());
}

TEST_F(ServerQueries, ForeachFailureTextIsCutToItsBuffer) {
  useLauncherPort("1");  // nothing listens there
  char errorText[32];
  std::memset(errorText, 'x', sizeof errorText);
  // Size 12 leaves 11 characters and a NUL, which is "Could not c". Byte 12 keeps its 'x'.
  EXPECT_EQ(TwkServerForeach(host_.c_str(), record, errorText, 12), -1);
  EXPECT_STREQ(errorText, "Could not c");
  EXPECT_EQ(errorText[12], 'x');
  char whole[2048];
  EXPECT_EQ(TwkServerForeach(host_.c_str(), record, whole, sizeof whole), -1);
  // rfind with position 0 equals 0 only if the text starts with this prefix.
  EXPECT_EQ(std::string(whole).rfind("Could not connect to nexil '1' on '" + host_ + "'", 0), 0u)
      << whole;
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ServerQueries, FindAnswersWhetherTheServiceRuns) {
  startLauncher(answering(""));
  struct Case {
    const char *service;
    int answer;
    bool called;
  };
  // idle2 (status 2) is not running and is never handed to the callback. "absent" gets an empty
  // listing, so it is not found.
  const Case cases[] = {
      {"vellA", TWK_SERVER_RUNNING, true},
      {"idle3", TWK_SERVER_NOT_RUNNING, true},
      {"idle2", TWK_SERVER_NOT_RUNNING, false},
      {"absent", TWK_SERVER_NOT_FOUND, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.service);
    g_calls.clear();
    char errorText[8] = "stale";
    EXPECT_EQ(TwkServerFind(c.service, host_.c_str(), record, errorText), c.answer);
    EXPECT_STREQ(errorText, "");
    ASSERT_EQ(g_calls.size(), c.called ? 1u : 0u);
    if (c.called) {
      EXPECT_EQ(g_calls[0].args,
                expectedArgs(c.service, host_, c.answer == 1 ? 1 : 0, "Vell", 50377, 4242));
    }
  }
  // Without a callback only the answer comes back.
  EXPECT_EQ(TwkServerFind("vellA", host_.c_str(), nullptr, nullptr), TWK_SERVER_RUNNING);
}

TEST_F(ServerQueries, FindOnThisHostIsNotFoundWithoutALauncher) {
  startLauncher(answering(""));
  char errorText[8] = "stale";
  // "localhost" is this host, where nothing listens on the port in the environment. The answer is
  // still "not found", and the namespaced launcher is never asked.
  EXPECT_EQ(TwkServerFind("vellA", "localhost", record, errorText), TWK_SERVER_NOT_FOUND);
  EXPECT_STREQ(errorText, "");
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(launcher_->records().empty());
}

// A launcher that cannot be asked says nothing about the service: the
// answer is a failure, never "found, not running", and errorText (which
// carries no size) is only emptied.
TEST_F(ServerQueries, FindWhenTheLauncherFails) {
  char errorText[4] = {'a', 'b', 'c', 'd'};
  useLauncherPort("1");
  EXPECT_EQ(TwkServerFind("vellA", host_.c_str(), record, errorText), TWK_SERVER_FIND_FAILED);
  // Only the first byte is cleared. The other three keep "bcd".
  EXPECT_EQ(errorText[0], '\0');
  EXPECT_EQ(std::string(errorText + 1, 3), "bcd");

  peer::LauncherConfig refusing;
  refusing.answer = [](const std::string &) {
    peer::LauncherAnswer a;
    // The error reply comes back over TLS.
    a.replyInTls = true;
    a.reply = std::string("ERROR  busy") + '\0';
    return a;
  };
  startLauncher(refusing);
  EXPECT_EQ(TwkServerFind("vellA", host_.c_str(), record, errorText), TWK_SERVER_FIND_FAILED);
  // A name that cannot be put into the command is not asked for.
  EXPECT_EQ(TwkServerFind("vell A", host_.c_str(), record, errorText), TWK_SERVER_FIND_FAILED);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(ServerQueries, CleanAnswersFromTheReplysLastCharacter) {
  struct Case {
    const char *name;
    std::string reply;
    BoolType answer;
    const char *text;
  };
  // The last character's bit 3 decides the answer. 'X' is 0x58, with bit 3 set, so 1. 'a' is 0x61,
  // with bit 3 clear, so 0. Byte 0x01 gives 0 even though its value is 1.
  const Case cases[] = {
      {"bit 3 set", std::string("SUCCESS  X") + '\0', 1, ""},
      {"bit 3 clear", std::string("SUCCESS  a") + '\0', 0, ""},
      {"answer 1", std::string("SUCCESS  \x01") + '\0', 0, ""},
      {"an error reply", std::string("ERROR  no") + '\0', 0, "ssl call to nexil failed, no"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh launcher for each case keeps the served records starting at index 0.
    if (launcher_ != nullptr) ns_->runInPeer([this] { launcher_.reset(); });
    startLauncher(answering(c.reply));
    char errorText[64] = "stale";
    EXPECT_EQ(TwkServerClean("vellA", host_.c_str(), errorText, sizeof errorText), c.answer);
    EXPECT_STREQ(errorText, c.text);
    // The reachability probe, then the command.
    ASSERT_TRUE(launcher_->waitServed(2, kWaitMs));
    // Record 1 is the clean command, which carries both "-c" and "-n".
    EXPECT_NE(launcher_->records()[1].request.find("#cmd!twlist -c -n vellA"), std::string::npos);
  }
}

TEST_F(ServerQueries, CleanFailuresAreTexts) {
  useLauncherPort("1");
  char errorText[64] = "stale";
  EXPECT_EQ(TwkServerClean("vellA", host_.c_str(), errorText, sizeof errorText), 0);
  EXPECT_EQ(std::string(errorText), "Could not connect to nexil '1' on '" + host_ + "'");
  // An empty host name gets this text instead of a connection attempt.
  EXPECT_EQ(TwkServerClean("vellA", "", errorText, sizeof errorText), 0);
  EXPECT_STREQ(errorText, "NetInfoDestroy not supported on Linux");
  // Size 8 leaves 7 characters: "NetInfo".
  EXPECT_EQ(TwkServerClean("vellA", "", errorText, 8), 0);
  EXPECT_STREQ(errorText, "NetInfo");
}

// ---------------------------------------------------------------------------
// Ping: listeners on this host.

TEST(ServerPing, ALauncherThatAnswersReadyOrFull) {
  struct Case {
    const char *replyLine;
    int answer;
  };
  for (const Case &c : {Case{"Anon=Ready\n", TWK_PING_READY}, Case{"Anon=Full\n", TWK_PING_FULL},
                        Case{"Anon=NotFound\n", TWK_PING_FAILED}}) {
    SCOPED_TRACE(c.replyLine);
    peer::LauncherConfig config;
    config.replyLine = c.replyLine;
    // The launcher sends its reply line and closes the connection after it.
    config.closeAfterReplyLine = true;
    peer::Launcher launcher(config);
    EXPECT_EQ(TwkServerPing(launcher.port(), "127.0.0.1", 10), c.answer);
    ASSERT_TRUE(launcher.waitServed(1, kWaitMs));
    // The ping opens with this line whatever answer follows.
    EXPECT_EQ(launcher.records()[0].connectLine, "TwListPlainText:unknown");
  }
}

// A socket that is bound but not listening refuses; one that listens but
// never accepts lets the connect through and never answers its line.
TEST(ServerPing, RefusedAndTimedOut) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 on loopback gets an ephemeral port, and getsockname reads it back.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  // Bound but not listening, so the connect is refused.
  EXPECT_EQ(TwkServerPing(port, "127.0.0.1", 1), TWK_PING_FAILED);
  ASSERT_EQ(listen(fd, 4), 0);
  // After listen, the kernel completes connects into the backlog even though nothing accepts them.
  // No line ever comes back, so the ping times out.
  EXPECT_EQ(TwkServerPing(port, "127.0.0.1", 1), TWK_PING_TIMED_OUT);
  close(fd);
}

}  // namespace server_list_test
