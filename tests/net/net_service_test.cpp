// Launcher service queries: reading listings, the port of a service, and
// listings, find, clean and the host-id query against a launcher that runs
// in a network namespace of its own (a remote host).
#include "net_service.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher_peer.h"
#include "net_launcher.h"
#include "plx_ssl_state.h"
#include "support/net_namespace.h"
#include "ssl_certs.h"
#include "support/ssl_env.h"
#include "support/test_certs.h"

namespace {

// The number of milliseconds waitServed may wait for the launcher to record the expected number of
// served connections.
constexpr int kServiceWaitMs = 10000;

using peer::LauncherListing;
using peer::LauncherListingEntry;

// Each callback appends one element to every vector, so element i of each vector describes the
// i-th reported entry. stopAfter 0 means the callback never asks the parse to stop.
struct Seen {
  std::vector<std::string> names;
  std::vector<int> indexes;
  std::vector<uint16_t> ports;
  std::vector<std::string> nodes, peers, string5;
  std::vector<uint64_t> hostIds;
  int stopAfter = 0;
};

// Returns 1 to keep the parse going and 0 to stop it. With stopAfter 1, the first call has index
// 1, so 1<1 is false and 0 is returned; the parse then reports one entry.
int remember(int index, const char *name, int status, NetServiceEntry *entry, void *arg) {
  auto *seen = static_cast<Seen *>(arg);
  seen->indexes.push_back(index);
  seen->names.push_back(name);
  seen->ports.push_back(entry->port());
  seen->nodes.push_back(entry->node);
  seen->peers.push_back(entry->peerAddress);
  seen->hostIds.push_back(entry->hostId);
  // A null sixth-from-last string is stored as "" so that the vectors stay aligned and never hold
  // a null.
  seen->string5.push_back(entry->strings[4] != nullptr ? entry->strings[4] : "");
  return seen->stopAfter == 0 || index < seen->stopAfter ? 1 : 0;
}

// Resets the entry when built and frees its strings when destroyed, so strings set by a parse are
// released at the end of each test.
struct Entry {
  NetServiceEntry e{};
  Entry() { e.reset(); }
  ~Entry() { e.freeStrings(); }
};

// The second entry has process id -1; the listing test shows it is skipped as not running. Indexes
// count only the reported entries, so cacheB, third in the text, gets index 2.
const std::string kThree = LauncherListingEntry("vellA", 9, 4, 50377, 4242, 17) +
                           LauncherListingEntry("stopped", 1, 4, 50378, -1, 18) +
                           LauncherListingEntry("cacheB", 3, 3, 50379, 77, 19);

TEST(NetServiceList, RunningEntriesAreReportedInOrder) {
  const std::string text = LauncherListing(kThree);
  Seen seen;
  EXPECT_EQ(NetParseServiceList(text.data(), text.size(), "db1", 5, "10.1.2.3", remember, &seen),
            2);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"vellA", "cacheB"}));
  EXPECT_EQ(seen.indexes, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen.ports, (std::vector<uint16_t>{50377, 50379}));
  EXPECT_EQ(seen.nodes[0], "db1");
  EXPECT_EQ(seen.peers[0], "10.1.2.3");
  // The host id handed to NetParseServiceList (5) is copied into every reported entry.
  EXPECT_EQ(seen.hostIds[1], 5u);
  EXPECT_EQ(seen.string5[1], "string 5 of cacheB");

  Seen first;
  first.stopAfter = 1;
  EXPECT_EQ(NetParseServiceList(text.data(), text.size(), "", 5, "", remember, &first), 1);
  // An empty node argument is reported as "localhost".
  EXPECT_EQ(first.nodes[0], "localhost");
}

// Text without SIZE gives -1. A size past the end of the text is read only as far as the text
// goes, so both running entries still come through. A size of 20, which stops inside the first
// entry, reports none. Text cut 30 characters short loses its last entry, which leaves 1.
TEST(NetServiceList, HeadersAndSizesThatDoNotFit) {
  struct Case {
    const char *name;
    std::string text;
    int reported;
  };
  const std::string full = LauncherListing(kThree);
  const Case cases[] = {
      {"no SIZE", "ERROR  x", -1},
      {"SIZE and nothing", "SIZE", 0},
      {"empty listing", LauncherListing(""), 0},
      {"size beyond the text", "SIZE  999999  " + kThree, 2},
      {"size that cuts the last entry", full.substr(0, full.size()), 2},
      {"size inside the first entry", "SIZE  20  " + kThree, 0},
      {"text cut inside an entry", full.substr(0, full.size() - 30), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    EXPECT_EQ(NetParseServiceList(c.text.data(), c.text.size(), "h", 1, "", remember, &seen),
              c.reported);
  }
}

TEST(NetServiceList, OneEntryForFind) {
  const std::string text = LauncherListing(LauncherListingEntry("vellA", 9, 4, 50377, -5, 17));
  Entry entry;
  // The value that comes back is the 9 given to LauncherListingEntry. Unlike the listing, find
  // keeps an entry whose process id is negative (-5 here).
  EXPECT_EQ(NetParseServiceEntry(text.data(), text.size(), &entry.e), 9);
  EXPECT_EQ(entry.e.port(), 50377);
  EXPECT_EQ(entry.e.processId, -5);
  EXPECT_EQ(entry.e.id, 17u);
  EXPECT_EQ(entry.e.kind, 4);
  EXPECT_STREQ(entry.e.text1, "label one");
  EXPECT_STREQ(entry.e.text3, "lbl3");
  ASSERT_NE(entry.e.strings[5], nullptr);
  EXPECT_STREQ(entry.e.strings[5], "string 6 of vellA");
  Entry cut;
  // Text cut short, and text with no listing at all, both give 1 instead of the value of a whole
  // entry.
  EXPECT_EQ(NetParseServiceEntry(text.data(), text.size() - 10, &cut.e), 1);
  EXPECT_EQ(NetParseServiceEntry("nothing", 7, &cut.e), 1);
}

TEST(NetServiceEntry, ResetAndKindNames) {
  Entry entry;
  NetSetString(&entry.e.name, "x", 1);
  // reset drops the name set just before, and puts the status word, process id and host id back to
  // their initial values.
  entry.e.reset();
  EXPECT_EQ(entry.e.name, nullptr);
  EXPECT_EQ(entry.e.statusWord, 256u);
  EXPECT_EQ(entry.e.processId, -1);
  EXPECT_EQ(entry.e.hostId, NET_NO_HOST_ID);
  entry.e.setPort(0x1234);
  // setPort stores the port in network byte order in portNet.
  EXPECT_EQ(entry.e.portNet, htons(0x1234));
  EXPECT_STREQ(NetServiceKindName(3), "Cache");
  EXPECT_STREQ(NetServiceKindName(13), "Vantorl");
  // Kinds outside the named range, 0 and 14 here, are named "?".
  EXPECT_STREQ(NetServiceKindName(14), "?");
  EXPECT_STREQ(NetServiceKindName(0), "?");
}

TEST(NetServiceHostText, CacheAddressesBecomeNames) {
  char out[128];
  // For kind 3, an address after the service name becomes a host name, and a missing '@' is added.
  // A name that does not resolve is kept as written. Kind 4 text passes through unchanged. An
  // output of 5 bytes holds four characters plus the NUL.
  NetServiceHostText("cacheB@127.0.0.1", 3, out, sizeof out);
  EXPECT_STREQ(out, "cacheB@localhost");
  NetServiceHostText("cacheB127.0.0.1", 3, out, sizeof out);
  EXPECT_STREQ(out, "cacheB@localhost");
  NetServiceHostText("cacheB@no-such-host.invalid", 3, out, sizeof out);
  EXPECT_STREQ(out, "cacheB@no-such-host.invalid");
  NetServiceHostText("vell@127.0.0.1", 4, out, sizeof out);
  EXPECT_STREQ(out, "vell@127.0.0.1");
  NetServiceHostText("vell@127.0.0.1", 4, out, 5);
  EXPECT_STREQ(out, "vell");
}

TEST(NetResolveServicePort, NumbersNamesAndLocalServices) {
  char port[NET_PORT_TEXT_SIZE];
  HostError err{};
  // A numeric service is returned as it is without the host being looked up, since db.invalid
  // cannot resolve. "ssh" is looked up as a named service and gives 22. An unknown name fails.
  EXPECT_EQ(NetResolveServicePort("db.invalid", 0, "50377", port, &err), 1);
  EXPECT_STREQ(port, "50377");
  EXPECT_EQ(NetResolveServicePort("127.0.0.1", 0, "ssh", port, &err), 1) << HostErrorText(&err);
  EXPECT_STREQ(port, "22");
  EXPECT_EQ(NetResolveServicePort("127.0.0.1", 1, "no-such-service-name", port, &err), 0);

  int32_t pid = 5;
  // A numeric service counts as found and leaves pid as it was. A name that is not running sets
  // pid to -1 and errCode to -1, and the message names the service and localhost.
  EXPECT_EQ(NetFindRunningService("50377", port, &err, &pid), 1);
  EXPECT_STREQ(port, "50377");
  EXPECT_EQ(pid, 5);
  EXPECT_EQ(NetFindRunningService("vellA", port, &err, &pid), 0);
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(err.errCode, -1);
  EXPECT_STREQ(HostErrorText(&err), "service vellA not found on localhost");
}

TEST(NetServiceQueries, TheLocalHostIsAnsweredWithoutALauncher) {
  HostError err{};
  Seen seen;
  // For the local host no launcher is contacted: foreach returns -1 with an empty message. Find
  // returns 1 with a "not found" message but still fills in the name. Clean returns 0 with "not
  // supported".
  EXPECT_EQ(NetServerForeach("", remember, &seen, &err, nullptr), -1);
  EXPECT_STREQ(err.message, "");
  Entry entry;
  EXPECT_EQ(NetServerFind("vellA", "localhost", &entry.e, &err, nullptr), 1);
  EXPECT_STREQ(HostErrorText(&err), "service vellA not found on localhost");
  EXPECT_STREQ(entry.e.name, "vellA");
  EXPECT_EQ(NetServerClean("vellA", nullptr, &err, nullptr), 0);
  EXPECT_STREQ(HostErrorText(&err), "NetInfoDestroy not supported on Linux");
}

// ---------------------------------------------------------------------------
// A launcher on another host: the peer runs in a network namespace.

class RemoteLauncher : public testing::Test {
 protected:
  // The SSL state has to be ready before any launcher exchange. Without a network namespace the
  // remote tests are skipped rather than failed.
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
    ns_ = std::make_unique<PeerNamespace>();
    if (!ns_->start()) GTEST_SKIP() << "no network namespace: " << ns_->error();
  }
  void TearDown() override {
    // The launcher was created inside the peer namespace, so it is destroyed there too, and before
    // the namespace itself goes away.
    if (launcher_ != nullptr) ns_->runInPeer([this] { launcher_.reset(); });
    ns_.reset();
  }

  // The launcher listens on the peer's address inside the namespace. Its port, as text, becomes
  // nexil_, the launcher name passed to the calls under test.
  void startLauncher(peer::LauncherConfig config) {
    config.bindAddress = PeerNamespace::kPeerAddress;
    ns_->runInPeer([&] { launcher_ = std::make_unique<peer::Launcher>(config); });
    nexil_ = std::to_string(launcher_->port());
  }

  // Answers listings with kThree, host ids with 4711, clean with "SUCCESS  X".
  static peer::LauncherConfig listingConfig() {
    peer::LauncherConfig config;
    // The "-c " and "-n vellA" requests are tested before the plain "#cmd!twlist", because that
    // plain text is part of both; in the other order they would get the full listing.
    config.answer = [](const std::string &request) {
      peer::LauncherAnswer a = peer::LauncherDefaultAnswer(request);
      if (request.find("#cmd!twlist -c ") != std::string::npos) {
        // The NUL is part of the reply. Clean returns the last character before it, 'X'.
        a.reply = std::string("SUCCESS  X") + '\0';
      } else if (request.find("#cmd!twlist -n vellA") != std::string::npos) {
        a.reply = LauncherListing(LauncherListingEntry("vellA", 9, 4, 50377, 4242, 17));
      } else if (request.find("#cmd!twlist") != std::string::npos) {
        a.reply = LauncherListing(kThree);
        a.segment = 100;
        a.pauseUs = 100;
      } else if (request.find("#cmd!resolveHostId") != std::string::npos) {
        a.reply = std::string("SUCCESS  4711") + '\0';
      }
      return a;
    };
    return config;
  }

  std::unique_ptr<PeerNamespace> ns_;
  std::unique_ptr<peer::Launcher> launcher_;
  std::string nexil_;
  const char *host_ = PeerNamespace::kPeerAddress;
};

// Each reported entry gets the host id 4711 that the second request, resolveHostId, brings back.
// Peer and node are both the address that was asked. The first request sends the listing command
// after a header that names the node and the launcher.
TEST_F(RemoteLauncher, ForeachListsRunningServicesWithHostIdAndAddress) {
  startLauncher(listingConfig());
  HostError err{};
  Seen seen;
  EXPECT_EQ(NetServerForeach(host_, remember, &seen, &err, nexil_.c_str()), 2) << err.message;
  EXPECT_EQ(seen.names, (std::vector<std::string>{"vellA", "cacheB"}));
  EXPECT_EQ(seen.hostIds, (std::vector<uint64_t>{4711, 4711}));
  EXPECT_EQ(seen.peers[0], host_);
  EXPECT_EQ(seen.nodes[0], host_);
  ASSERT_TRUE(launcher_->waitServed(2, kServiceWaitMs));
  const auto records = launcher_->records();
  const std::string head = std::string("37000;1;4294967295;!@") + host_ + "#nexil:" + nexil_;
  EXPECT_EQ(records[0].request, head + "#cmd!twlist ");
  EXPECT_EQ(records[0].connectLine, "StartTls-Anon:nexil");
  EXPECT_EQ(records[1].request, head + "#cmd!resolveHostId");
}

TEST_F(RemoteLauncher, WithoutALauncherNameTheOneOfTheEnvironmentIsUsed) {
  startLauncher(listingConfig());
  const std::string all = "#nexil:" + nexil_;
  setenv("TARNWELL_NRS_ALL", all.c_str(), 1);
  HostError err{};
  Seen seen;
  const int reported = NetServerForeach(host_, remember, &seen, &err, nullptr);
  // The variable is removed straight after the call so that it cannot reach later tests.
  unsetenv("TARNWELL_NRS_ALL");
  EXPECT_EQ(reported, 2) << err.message;
}

TEST_F(RemoteLauncher, FindAnswersTheEntryOfOneService) {
  startLauncher(listingConfig());
  HostError err{};
  Entry entry;
  // Find asks with "-n vellA" and returns 9, the value of the single entry in its reply.
  EXPECT_EQ(NetServerFind("vellA", host_, &entry.e, &err, nexil_.c_str()), 9) << err.message;
  EXPECT_EQ(entry.e.port(), 50377);
  EXPECT_EQ(entry.e.processId, 4242);
  EXPECT_STREQ(entry.e.node, host_);
  EXPECT_STREQ(entry.e.name, "vellA");
  ASSERT_TRUE(launcher_->waitServed(1, kServiceWaitMs));
  EXPECT_EQ(launcher_->records()[0].request, std::string("37000;1;4294967295;!@") + host_ +
                                                 "#nexil:" + nexil_ + "#cmd!twlist -n vellA");
}

TEST_F(RemoteLauncher, CleanAnswersTheLastCharacterOfTheReply) {
  startLauncher(listingConfig());
  HostError err{};
  // Clean answers 'X', the last character of "SUCCESS  X". The command arrives as the second
  // recorded request, after the probe.
  EXPECT_EQ(NetServerClean("vellA", host_, &err, nexil_.c_str()), 'X') << err.message;
  // The reachability probe, then the command.
  ASSERT_TRUE(launcher_->waitServed(2, kServiceWaitMs));
  EXPECT_EQ(launcher_->records()[1].request, std::string("37000;1;4294967295;!@") + host_ +
                                                 "#nexil:" + nexil_ + "#cmd!twlist -c -n vellA");
}

TEST_F(RemoteLauncher, NamesThatCouldChangeTheCommandAreRefusedOrEscaped) {
  startLauncher(listingConfig());
  HostError err{};
  Entry entry;
  for (const char *name : {"vell A", "vell\tA", "vell\nA"}) {
    // Names with a blank, tab or newline are refused with "invalid service name" before anything
    // is sent, by both find and clean.
    EXPECT_EQ(NetServerFind(name, host_, &entry.e, &err, nexil_.c_str()), 0);
    EXPECT_EQ(std::string(HostErrorText(&err)).find("invalid service name"), 0u);
    EXPECT_EQ(NetServerClean(name, host_, &err, nexil_.c_str()), 0);
  }
  // A launcher name is escaped into the header: "$HOME" stays a name, and a
  // "#cmd!" in it does not make a command of its own.
  setenv("TW_NET_TEST_VAR", "expanded", 1);
  // The launcher name is not expanded from the environment, and it fails as a launcher that is not
  // found.
  EXPECT_EQ(NetServerFind("vellA", host_, &entry.e, &err, "$TW_NET_TEST_VAR#cmd!x"), 0);
  EXPECT_NE(std::string(err.message).find("Nexil service '$TW_NET_TEST_VAR#cmd!x' not found"),
            std::string::npos)
      << err.message;
  // So is a host name: it stays one name, and the command stays the listing.
  Seen seen;
  // The whole text, "#cmd!" and "$HOME" included, is reported as the node name.
  EXPECT_EQ(NetServerForeach("bad#cmd!rm $HOME", remember, &seen, &err, nexil_.c_str()), -1);
  EXPECT_NE(std::string(err.message).find("on node 'bad#cmd!rm $HOME' port " + nexil_),
            std::string::npos)
      << err.message;
  // Only the clean's reachability probe reached the launcher.
  ASSERT_TRUE(launcher_->waitServed(0, kServiceWaitMs));
  // Every connection the launcher recorded carried an empty request, so no command from these
  // names reached it.
  for (const auto &r : launcher_->records()) EXPECT_EQ(r.request, "");
}

TEST_F(RemoteLauncher, ListingsThatMisbehave) {
  struct Case {
    const char *name;
    std::string reply;
    const char *message;
  };
  const Case cases[] = {
      {"size larger than sent", "SIZE  5000  " + kThree, "socket read failed, "},
      {"size beyond any listing", "SIZE  99999999999  " + kThree,
       "invalid SIZE 99999999999 in response from nexil"},
      {"an error in place of a listing", std::string("ERROR  busy") + '\0',
       "ssl call to nexil failed, busy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer::LauncherConfig config;
    const std::string reply = c.reply;
    config.answer = [reply](const std::string &) {
      peer::LauncherAnswer a;
      a.replyInTls = true;
      a.reply = reply;
      return a;
    };
    // The launcher of the previous case is removed in the peer before a new one is started with
    // this case's reply.
    if (launcher_ != nullptr) ns_->runInPeer([this] { launcher_.reset(); });
    startLauncher(config);
    HostError err{};
    Seen seen;
    EXPECT_EQ(NetServerForeach(host_, remember, &seen, &err, nexil_.c_str()), -1);
    const std::string expected =
        "Could not connect to nexil '" + nexil_ + "' on '" + host_ + "':\n" + c.message;
    EXPECT_EQ(std::string(err.message).rfind(expected, 0), 0u) << err.message;
  }
}

TEST_F(RemoteLauncher, ALauncherThatCannotBeReached) {
  HostError err{};
  // No launcher listens on port "1". Clean's message is exactly the connect line with no reason
  // after it, while foreach's message only has to begin with it.
  EXPECT_EQ(NetServerClean("vellA", host_, &err, "1"), 0);
  EXPECT_STREQ(HostErrorText(&err),
               (std::string("Could not connect to nexil '1' on '") + host_ + "'").c_str());
  Seen seen;
  EXPECT_EQ(NetServerForeach(host_, remember, &seen, &err, "1"), -1);
  EXPECT_EQ(std::string(err.message).rfind("Could not connect to nexil '1' on '", 0), 0u);
}

// A certificate launcher (connect kind 2 with the caller's certificate
// state): its certificate may restrict the addresses it may answer from.
TEST_F(RemoteLauncher, ACertificateLauncherIsCheckedAgainstItsSubnet) {
  const TestCert ca = MakeTestCa();
  const TestCert client = MakeTestLeaf("client", 21, ca);
  struct Case {
    const char *subnet;
    int ok;
    const char *message;
  };
  for (const Case &c :
       {Case{"10.99.0.0/16", 1, ""}, Case{"10.1.0.0/16", 0, "Invalid peer IP for Certificate"}}) {
    SCOPED_TRACE(c.subnet);
    TestCertSpec spec;
    spec.commonName = "launcher.tarnwell.test";
    spec.serial = 22;
    spec.subject = {{"1.3.6.1.4.1.32473.1.1", "hostNexil"}, {"1.3.6.1.4.1.32473.1.2", c.subnet}};
    const TestCert server = MakeTestCert(spec, &ca);
    peer::LauncherConfig config;
    config.replyLine = "MutualAuth=Ready\n";
    config.tls.mode = peer::TlsMode::kCertificate;
    config.tls.certPem = server.pem() + ca.pem();
    config.tls.keyPem = server.key.pem();
    config.tls.caPem = ca.pem();
    if (launcher_ != nullptr) ns_->runInPeer([this] { launcher_.reset(); });
    startLauncher(config);

    // args keeps raw pointers into these strings, so they have to stay alive until setCerts has
    // read them.
    std::string cert = client.pem(), key = client.key.pem(), caPem = ca.pem();
    PlxSslCertArgs args{};
    args.certificate = cert.data();
    args.privateKey = key.data();
    args.caCert = caPem.data();
    args.isPem = 1;
    PlxSslState *state = PlxSslState::allocate();
    char err[HOST_ERRTEXT_SIZE] = "";
    ASSERT_EQ(state->init(PLX_SSL_CERT_CLIENT, 1, 0), 1);
    ASSERT_EQ(state->setCerts(&args, err), 1) << err;
    char port[NET_PORT_TEXT_SIZE];
    SocketType sock = -1;
    const std::string nrs = std::string("!@") + host_ + "#nexil:" + nexil_ + "#task!vellnetobject";
    // The call has a timeout of 10 and connect kind 2, with the client certificate state. On
    // success the port is "50001" and the open socket is closed here; on failure the socket stays
    // -1.
    EXPECT_EQ(NetRequestService(nrs.c_str(), port, nullptr, err, &sock, 10, state, 2), c.ok);
    EXPECT_STREQ(err, c.message);
    if (c.ok) {
      EXPECT_STREQ(port, "50001");
      EXPECT_GE(sock, 0);
      close(sock);
    } else {
      EXPECT_EQ(sock, -1);
    }
    // Each case allocates its own state and frees it before the next one starts.
    PlxSslState::free(state);
    ASSERT_TRUE(launcher_->waitServed(1, kServiceWaitMs));
    // A certificate launcher is addressed with the MutualAuth connect line, not StartTls-Anon.
    EXPECT_EQ(launcher_->records()[0].connectLine, "StartTls-MutualAuth:nexil");
  }
}

}  // namespace
