// The launcher client against the stand-in launcher on loopback: the connect
// exchange and its replies, and whole launcher calls with their answers and
// failures.
#include "net_launcher.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "launcher_peer.h"
#include "plx_ssl_state.h"
#include "support/loopback.h"
#include "support/ssl_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// Upper bound, in milliseconds, for waiting on the launcher's record.
constexpr int kWaitMs = 10000;

// With no TLS, the launcher sends only replyLine after reading the connect line.
peer::LauncherConfig plainConfig(const std::string &replyLine) {
  peer::LauncherConfig c;
  c.replyLine = replyLine;
  c.tls.mode = peer::TlsMode::kNone;
  return c;
}

// Makes one NetSConnect in blocking mode (sixth argument 0), with a default time-out of 0. Any
// socket it got is closed when the object goes out of scope.
struct Connected {
  int ok = 0;
  SocketType sock = -1;
  int status = -1;
  int sslKind = -1;
  HostError err{};
  Connected(uint16_t port, const char *host, uint32_t kind, uint32_t service, int timeoutMs = 0) {
    std::string portText = std::to_string(port);
    ok = NetSConnect(portText.c_str(), host, kind, service, timeoutMs, 0, &sock, &status, &err,
                     &sslKind);
  }
  ~Connected() {
    if (sock >= 0) close(sock);
  }
  std::string text() { return HostErrorText(&err); }
};

// Each table is checked at its last name and one past it. 13 is the last connect kind, 10 the last
// service type and 12 the last status. Index 3 has no SSL kind name, while 4 does. The spelling of
// the out-of-range word differs by table and is pinned exactly.
TEST(NetLauncherNames, TablesAndTheirEnds) {
  EXPECT_STREQ(NetConnectKindName(3), "StartTls-Anon");
  EXPECT_STREQ(NetConnectKindName(13), "PlainTextOob");
  EXPECT_STREQ(NetConnectKindName(14), "Invalid");
  EXPECT_STREQ(NetServiceTypeName(1), "nexil");
  EXPECT_STREQ(NetServiceTypeName(10), "brevallo");
  EXPECT_STREQ(NetServiceTypeName(11), "invalid");
  EXPECT_STREQ(NetStatusName(4), "Ready");
  EXPECT_STREQ(NetStatusName(12), "Pageaudit");
  EXPECT_STREQ(NetStatusName(13), "invalid");
  EXPECT_STREQ(NetSslKindName(4), "SslSRP");
  EXPECT_STREQ(NetSslKindName(3), "unknown");
  // Connect kind 2 maps to certificates, 6 to none and 5 to SRP.
  EXPECT_EQ(NetSslKindForConnectKind(2), NET_SSL_CERTS);
  EXPECT_EQ(NetSslKindForConnectKind(6), NET_SSL_NONE);
  EXPECT_EQ(NetSslKindForConnectKind(5), NET_SSL_SRP);
}

TEST(NetSConnect, RepliesToTheConnectLine) {
  // kind and service are the numbers the client sends. segment is the launcher's piece size for
  // the reply line, with 0 meaning one write. status and sslKind are checked only when ok is 1.
  struct Case {
    const char *name;
    std::string reply;
    uint32_t kind, service;
    size_t segment;
    int ok, status, sslKind;
    const char *message;  // part of the error text
  };
  // Take "anonymous ready": kind 3 and service 1 make the line "StartTls-Anon:nexil", and
  // "Anon=Ready\n" gives ok 1, status 4 (Ready) and SSL kind 2. Kind 6, whose SSL kind is none,
  // still accepts an Anon reply. Full is a success with status 3, not a failure.
  const Case cases[] = {
      {"anonymous ready", "Anon=Ready\n", 3, 1, 0, 1, 4, 2, nullptr},
      {"plain text accepts an anonymous peer", "Anon=Ready\n", 6, 4, 0, 1, 4, 2, nullptr},
      {"full is an exchange with status 3", "MutualAuth=Full\n", 2, 1, 0, 1, 3, 1, nullptr},
      {"status with its eight bytes", "Anon=Ready:abcdefgh\nrest", 3, 1, 0, 1, 4, 2, nullptr},
      {"a line in one-byte pieces", "Anon=Warming\n", 3, 1, 1, 1, 8, 2, nullptr},
      {"a line longer than two pieces", "Anon=Ready" + std::string(300, ' ') + "\n", 3, 1, 7, 1, 4,
       2, nullptr},
      {"TLS mismatch", "Text=Ready\n", 3, 1, 0, 0, 0, 0,
       "SSL mismatch: we are SslAnon  peer is SslNone "},
      {"unknown TLS kind", "Bogus=Ready\n", 3, 1, 0, 0, 0, 1,
       "readServerReply: tls kind not found"},
      {"unknown status", "Anon=Sleepy\n", 3, 1, 0, 0, 0, 2, " invalid connectKind, Anon=Sleepy"},
      {"old version", std::string("\0Anon=Ready\n", 12), 3, 1, 0, 0, 0, 0,
       " got invalid response (old version client?)"},
      {"no newline before the close", "Anon=Ready", 3, 1, 0, 0, 0, 0,
       " incomplete response in readServerReply "},
      {"nothing before the close", "", 3, 1, 0, 0, 0, 0, "readServerReply  EOF from read. "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer::LauncherConfig config = plainConfig(c.reply);
    config.replyLineSegment = c.segment;
    // In failing cases the launcher closes after its line. A reply with no newline, or no reply at
    // all, then ends in EOF rather than a wait.
    config.closeAfterReplyLine = !c.ok;
    peer::Launcher launcher(config);
    Connected conn(launcher.port(), "127.0.0.1", c.kind, c.service);
    EXPECT_EQ(conn.ok, c.ok) << conn.text();
    if (c.ok) {
      EXPECT_GE(conn.sock, 0);
      EXPECT_EQ(conn.status, c.status);
      EXPECT_EQ(conn.sslKind, c.sslKind);
    } else {
      EXPECT_EQ(conn.sock, -1);
      EXPECT_EQ(conn.status, 0);
      EXPECT_NE(conn.text().find(c.message), std::string::npos) << conn.text();
    }
    // The comma closes the socket and marks it -1, so the Connected destructor does not close it
    // again.
    if (conn.sock >= 0) close(conn.sock), conn.sock = -1;
    ASSERT_TRUE(launcher.waitServed(1, kWaitMs));
    // The launcher records the connect line as the connect kind's name, a colon, and the service's
    // name.
    EXPECT_EQ(launcher.records()[0].connectLine,
              std::string(NetConnectKindName(c.kind)) + ":" + NetServiceTypeName(c.service));
  }
}

// 20000 bytes arrive with no newline, so the client fills its buffer and gives up rather than
// reading on.
TEST(NetSConnect, AReplyLineThatNeverEndsFillsTheBufferAndFails) {
  peer::Launcher launcher(plainConfig(std::string(20000, 'A')));
  Connected conn(launcher.port(), "127.0.0.1", 3, 1);
  EXPECT_EQ(conn.ok, 0);
  EXPECT_NE(conn.text().find(" incomplete response in readServerReply "), std::string::npos)
      << conn.text();
}

TEST(NetSConnect, NoListenerAndUnknownHosts) {
  // The connect has a 300 ms time-out, and a failed connect reports status 1.
  Connected refused(UnusedLoopbackPort(), "localhost", 3, 1, 300);
  EXPECT_EQ(refused.ok, 0);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text().find("connect"), std::string::npos) << refused.text();

  // A name in the reserved .invalid domain never resolves. The rfind at position 0 checks that the
  // text starts with "connect failed".
  Connected unknown(5000, "no-such-host.invalid", 3, 1);
  EXPECT_EQ(unknown.ok, 0);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.text().rfind("connect failed", 0), 0u) << unknown.text();
}

// A silent peer: the reply wait is half the caller's time-out, or 100 ms
// for a time-out of 201 ms or less.  Only lower bounds are checked.
TEST(NetSConnect, TheReplyWaitIsPartOfTheTimeOut) {
  struct Case {
    int timeoutMs, atLeastMs;
  };
  // A 1000 ms time-out gives a 500 ms wait. 150 ms is at most 201, so its wait is 100 ms.
  for (const Case &c : {Case{1000, 500}, Case{150, 100}}) {
    SCOPED_TRACE(c.timeoutMs);
    // The listener never writes, so only the reply wait ends the call, with status 2.
    LoopbackListener silent;
    const auto start = Clock::now();
    Connected conn(silent.port(), "127.0.0.1", 3, 1, c.timeoutMs);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(conn.ok, 0);
    EXPECT_EQ(conn.status, 2);
    EXPECT_NE(conn.text().find("readServerReply  timeout in poll"), std::string::npos)
        << conn.text();
    // Only a lower bound is checked, since scheduling can make the call take longer.
    EXPECT_GE(ms, c.atLeastMs);
  }
}

// ---------------------------------------------------------------------------
// Launcher calls.

class LauncherCall : public testing::Test {
 protected:
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
  }

  // The NRS of a task on the launcher at port.
  static std::string nrs(uint16_t port, const char *body = "vellnetobject",
                         const char *node = "127.0.0.1") {
    return std::string("!@") + node + "#nexil:" + std::to_string(port) + "#task!" + body;
  }

  struct Result {
    int ok = 0;
    // Pre-filled with "junk" so a test can see the call overwrite it, even with an empty port.
    char port[NET_PORT_TEXT_SIZE] = "junk";
    char node[NET_NODE_NAME_SIZE] = "";
    char err[HOST_ERRTEXT_SIZE] = "";
    SocketType sock = -1;
    ~Result() {
      if (sock >= 0) close(sock);
    }
  };

  // Uses connect kind 3 (StartTls-Anon) without an SSL state. The socket is asked for only when
  // wantSocket is set.
  static void request(const std::string &text, Result *r, bool wantSocket = false,
                      int timeoutSecs = 10) {
    r->ok = NetRequestService(text.c_str(), r->port, r->node, r->err,
                              wantSocket ? &r->sock : nullptr, timeoutSecs, nullptr, 3);
  }
};

// A default launcher answers port 50001. The recorded request is the NRS behind a fixed numeric
// prefix.
TEST_F(LauncherCall, SuccessAnswersThePortAndClosesTheConnection) {
  peer::Launcher launcher{peer::LauncherConfig()};
  Result r;
  request(nrs(launcher.port()), &r);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_STREQ(r.port, "50001");
  EXPECT_STREQ(r.node, "127.0.0.1");
  EXPECT_STREQ(r.err, "");
  ASSERT_TRUE(launcher.waitServed(1, kWaitMs));
  peer::LauncherRecord rec = launcher.records()[0];
  EXPECT_EQ(rec.connectLine, "StartTls-Anon:nexil");
  EXPECT_EQ(rec.request, "37000;1;4294967295;!@127.0.0.1#nexil:" + std::to_string(launcher.port()) +
                             "#task!vellnetobject");
  EXPECT_EQ(rec.failure, "");
}

TEST_F(LauncherCall, AnEmptyOrZeroPortKeepsTheConnectionInTheClear) {
  for (const char *port : {"", "0"}) {
    SCOPED_TRACE(port);
    peer::LauncherConfig config;
    // The reply is "SUCCESS", two spaces, the port and a NUL, and the launcher keeps the
    // connection open afterwards.
    config.answer = [port](const std::string &) {
      peer::LauncherAnswer a;
      a.reply = std::string("SUCCESS  ") + port + '\0';
      a.stayAfterReply = true;
      return a;
    };
    peer::Launcher launcher(config);
    Result r;
    request(nrs(launcher.port()), &r, true);
    ASSERT_EQ(r.ok, 1) << r.err;
    // An empty or "0" port is returned as given, and the socket is handed back.
    EXPECT_STREQ(r.port, port);
    ASSERT_GE(r.sock, 0);
    // The kept connection goes on in the clear: the launcher echoes.
    ASSERT_EQ(send(r.sock, "ping", 4, MSG_NOSIGNAL), 4);
    char buf[8] = "";
    ASSERT_EQ(recv(r.sock, buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
  }
}

TEST_F(LauncherCall, AnswersThatFailTheCall) {
  struct Case {
    const char *name;
    peer::LauncherAnswer answer;
    const char *message;
  };
  auto answer = [](const std::string &reply) {
    peer::LauncherAnswer a;
    a.reply = reply;
    return a;
  };
  // A well-formed success reply, but with answer byte 0.
  peer::LauncherAnswer refused = answer(std::string("SUCCESS  1") + '\0');
  refused.answerByte = 0;
  // The cases run from an error reply and a refusing answer byte, to 7000-byte replies past the
  // 6143-byte limit whether or not they look like a success, to an unknown word. The last case is
  // "SUCC" with no NUL, which the launcher closes after, so the client reads EOF.
  const Case cases[] = {
      {"error reply", answer(std::string("ERROR  no such stone") + '\0'),
       "ssl call to nexil failed, no such stone"},
      {"answer byte 0", refused, "Nexil returned an error to the initial request"},
      {"oversized reply", answer(std::string(7000, 'x')), "response from nexil exceeds 6143 bytes"},
      {"oversized success", answer("SUCCESS  " + std::string(7000, '9')),
       "response from nexil exceeds 6143 bytes"},
      {"neither success nor error", answer(std::string("HELLO") + '\0'),
       "invalid response from nexil: 'HELLO'"},
      {"closed before the reply", answer("SUCC"), "socket read EOF"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    peer::LauncherConfig config;
    // The answer is copied into the lambda, so each launcher keeps its own copy after the loop
    // iteration ends.
    const peer::LauncherAnswer a = c.answer;
    config.answer = [a](const std::string &) { return a; };
    peer::Launcher launcher(config);
    Result r;
    request(nrs(launcher.port()), &r, true);
    EXPECT_EQ(r.ok, 0);
    // Every failed call hands back -1, even though a socket was asked for.
    EXPECT_EQ(r.sock, -1);
    EXPECT_STREQ(r.err, c.message);
  }
}

TEST_F(LauncherCall, AReplyInManySegmentsIsReadWhole) {
  peer::LauncherConfig config;
  // The reply line comes in two-byte pieces and the reply in three-byte pieces, so the client must
  // gather both across reads.
  config.replyLineSegment = 2;
  config.answer = [](const std::string &) {
    peer::LauncherAnswer a;
    a.reply = std::string("SUCCESS  54321") + '\0';
    a.segment = 3;
    return a;
  };
  peer::Launcher launcher(config);
  Result r;
  request(nrs(launcher.port()), &r);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_STREQ(r.port, "54321");
}

TEST_F(LauncherCall, ALauncherThatIsNotReadyIsNamedInTheMessage) {
  struct Case {
    const char *line, *word;
  };
  // Full is named "not found", Timeout is named "timeout", and a TLS mismatch is named "failed".
  for (const Case &c : {Case{"Anon=Full\n", "not found"}, Case{"Anon=Timeout\n", "timeout"},
                        Case{"Text=Ready\n", "failed"}}) {
    SCOPED_TRACE(c.line);
    peer::LauncherConfig config;
    config.replyLine = c.line;
    peer::Launcher launcher(config);
    Result r;
    request(nrs(launcher.port()), &r);
    EXPECT_EQ(r.ok, 0);
    // The service named in the NRS is the launcher's port number, so the port text appears twice.
    const std::string expected = "Nexil service '" + std::to_string(launcher.port()) +
                                 "' on node '127.0.0.1' port " + std::to_string(launcher.port()) +
                                 ", " + c.word + ", ";
    EXPECT_EQ(std::string(r.err).rfind(expected, 0), 0u) << r.err;
  }
}

// The listing ends when the bytes announced by SIZE (its header included)
// are in, even when the launcher keeps the connection open and even when
// the header arrives in pieces.
TEST_F(LauncherCall, AListingEndsAtItsAnnouncedSize) {
  // The listing is built from one entry and sent over TLS, in pieces with 100 µs pauses. The
  // launcher keeps the connection open, so only SIZE can end the read.
  const std::string listing =
      peer::LauncherListing(peer::LauncherListingEntry("vellA", 9, 4, 50377, 1, 2));
  for (size_t segment : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE(segment);
    peer::LauncherConfig config;
    config.answer = [&listing, segment](const std::string &) {
      peer::LauncherAnswer a;
      a.replyInTls = true;
      a.reply = listing;
      a.segment = segment;
      a.pauseUs = 100;
      a.stayAfterReply = true;
      return a;
    };
    peer::Launcher launcher(config);
    TwDString collector;
    TwDStringInit(&collector);
    char err[HOST_ERRTEXT_SIZE] = "";
    const std::string nexil = std::to_string(launcher.port());
    EXPECT_EQ(
        NetRunListCmd("-n vellA", "127.0.0.1", &collector, err, nexil.c_str(), nullptr, nullptr), 1)
        << err;
    // The collector must hold the whole listing, header included.
    EXPECT_EQ(std::string(collector.text, static_cast<size_t>(collector.length)), listing);
    TwDStringFree(&collector);
  }
}

TEST_F(LauncherCall, ASpawnAnswerCarriesTheProcessId) {
  peer::LauncherConfig config;
  config.answer = [](const std::string &) {
    peer::LauncherAnswer a;
    a.reply = std::string("SUCCESS  50002 4242") + '\0';
    return a;
  };
  peer::Launcher launcher(config);
  NetNexilCall call;
  char err[HOST_ERRTEXT_SIZE] = "", port[NET_PORT_TEXT_SIZE];
  // Binds err and port as the call's output buffers.
  NetNexilCallInit(&call, err, port);
  call.connectKind = NET_CK_STARTTLS_ANON;
  const std::string text = "!@127.0.0.1#nexil:" + std::to_string(launcher.port()) + "#spawn!x";
  ASSERT_EQ(NetCallNexil(&call, text.c_str(), nullptr, 10, 0), 1) << err;
  // From "SUCCESS  50002 4242" the process id 4242 is parsed, while the port text keeps both
  // numbers.
  EXPECT_EQ(call.processId, 4242);
  EXPECT_STREQ(port, "50002 4242");
  // No socket is kept after a spawn.
  EXPECT_EQ(call.socket, -1);
}

// A task on localhost named by a number gets that number as its port without any connection, so
// the launcher records nothing.
TEST_F(LauncherCall, ALocalServiceNamedByItsPortNeedsNoLauncher) {
  peer::Launcher launcher{peer::LauncherConfig()};
  Result r;
  request("!@localhost#nexil:" + std::to_string(launcher.port()) + "#task!50377", &r, true);
  ASSERT_EQ(r.ok, 1) << r.err;
  EXPECT_STREQ(r.port, "50377");
  EXPECT_EQ(r.sock, -1);
  EXPECT_EQ(launcher.records().size(), 0u);
}

TEST_F(LauncherCall, ParseFailuresAndAMissingLauncher) {
  Result bad;
  // zork is not a keyword, so parsing fails before any connection is made.
  request("!#zork!x", &bad);
  EXPECT_EQ(bad.ok, 0);
  EXPECT_STREQ(bad.err, "NRS Parse Error: The keyword 'zork' is unknown.");

  Result none;
  // The service name is neither a number nor a known service. The error joins a not-found text and
  // a not-running text with "; ".
  request("!@127.0.0.1#nexil:no-such-launcher-service#task!x", &none);
  EXPECT_EQ(none.ok, 0);
  EXPECT_EQ(std::string(none.err).rfind("Nexil service 'no-such-launcher-service' not found on "
                                        "node '127.0.0.1', ",
                                        0),
            0u)
      << none.err;
  EXPECT_NE(std::string(none.err).find(
                "; Nexil service 'no-such-launcher-service' is not running on '127.0.0.1' "),
            std::string::npos)
      << none.err;
}

}  // namespace
