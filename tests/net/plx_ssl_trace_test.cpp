// The SSL shutdown and SSL call traces of the TLS state.  Both are switched on
// when the TLS library is bound, so a child process with the trace variables
// set does the exchanges and the parent reads its trace files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/peer_wait.h"
#include "common/text_shape.h"
#include "peer_server.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "socket_trace.h"
#include "support/ssl_env.h"
#include "tw_debug.h"

namespace {

// One anonymous connection to a peer whose script ends the exchange.
void shutdownAgainst(void (*peerEnd)(peer::Conn &)) {
  peer::TlsConfig anon;
  anon.mode = peer::TlsMode::kAnonymous;
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon)) return;
    char b[64];
    while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
    }
    peerEnd(c);
  });
  PlxNetConnection conn{};
  HostError err;
  HostErrorClear(&err);
  conn.socket = SocketCreate(SOCK_STREAM, AF_INET, &err);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(server.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(SocketConnect(conn.socket, reinterpret_cast<sockaddr *>(&a), sizeof a, &err), 1);
  ASSERT_EQ(PlxSslConnect(&conn, PLX_SSL_ANON_CLIENT), 1);
  printf("CHILD state=%s fd=%d\n", NetFormatPtr(conn.sslState).text, conn.socket);
  EXPECT_EQ(PlxSslGracefulShutdown(&conn, 0), 1);
  PlxSslCloseConnection(&conn);
}

TEST(PlxSslTraceChild, ShutsDownTwice) {
  if (getenv("TW_DEBUG_SSL_SHUTDOWN_DIR") == nullptr) GTEST_SKIP() << "runs as a child";
  UseInstalledSsl();
  ASSERT_EQ(SslStateInit(), 1);
  ASSERT_TRUE(SslLibraryGet()->shutdownTracing());
  shutdownAgainst([](peer::Conn &c) { c.stopTls(false); });  // answers
  shutdownAgainst([](peer::Conn &c) { c.closeNow(); });      // TCP close
  fflush(stdout);
}

std::string readFile(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The one file in dir whose name begins with prefix.
std::string traceIn(const std::string &dir, const std::string &prefix) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (dirent *e = readdir(d)) {
    if (std::string(e->d_name).rfind(prefix, 0) == 0) found = dir + "/" + e->d_name;
  }
  closedir(d);
  return found.empty() ? "" : readFile(found);
}

TEST(PlxSslTrace, CloseNotifyExchangesAndTheHandshakeAreTraced) {
  if (getenv("TW_DEBUG_SSL_SHUTDOWN_DIR") != nullptr) GTEST_SKIP() << "the child's own run";
  char dir[] = "/tmp/tw_ssl_shutdownXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  const std::string cmd = std::string("TW_DEBUG_SSL_SHUTDOWN_DIR=") + dir +
                          " TW_DEBUG_SSL_LOG_DIR=" + dir + " '" + exe +
                          "' --gtest_filter=PlxSslTraceChild.ShutsDownTwice 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  ASSERT_EQ(pclose(p), 0) << out;

  char ptrText[32] = "";
  int fdNumber = -1;
  const size_t child = out.find("CHILD state=");
  ASSERT_NE(child, std::string::npos) << out;
  ASSERT_EQ(sscanf(out.c_str() + child, "CHILD state=%31[0-9A-F] fd=%d", ptrText, &fdNumber), 2)
      << out;
  const std::string ptr = ptrText, fd = std::to_string(fdNumber);

  const std::string t = traceIn(dir, "TwSSLshutdownDebug_");
  // A peer that answers: close-notify sent, the peer's read (on the socket
  // made non-blocking for the exchange, after as many waits for the peer as
  // it takes), done at the second attempt.
  const std::string answered = "Start safeSslShutdown on " + ptr + " fd=" + fd +
                               " with 2 retries\n"
                               "[  1] SSL_shutdown blocking=-1 rc=0\n"
                               "  Start sslReadInShutdown\n"
                               "    [  1] SSL_read(4096), rc=";
  EXPECT_NE(t.find(answered), std::string::npos) << t;
  EXPECT_NE(t.find(", rc=0 errno=none lastErr=SSL_ERROR_ZERO_RETURN\n"), std::string::npos) << t;
  EXPECT_TRUE(ContainsShape(t,
                            "  End sslReadInShutdown(), readCount={d} readTime={d} ms totalRead=0 "
                            "pollFails=0 pollTime {d} ms, retryShutdown=TRUE\n"
                            "[  2] SSL_shutdown blocking=-1 rc=1 (done)\n"
                            "End safeSslShutdown on {x}. result=SSL_ERROR_NONE\n"))
      << t;
  // A peer that closes TCP: the unexpected end counts as done.
  EXPECT_NE(t.find(" errno=none lastErr=SSL_ERROR_SSL errCode="), std::string::npos) << t;
  EXPECT_NE(t.find(", reason=SSL_R_UNEXPECTED_EOF_WHILE_READING\n"
                   "    Changed return code from -1 to 0\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("retryShutdown=FALSE, returnCode=SSL_ERROR_NONE\n"), std::string::npos) << t;

  const std::string calls = traceIn(dir, "TwSSLDebug_");
  // The handshake runs on the socket made non-blocking for it: each time it
  // waits for the peer counts as a retry.
  EXPECT_TRUE(
      ContainsShape(calls, "]: SSL_connect() succeeded after {d} retries and {d} ms of sleep"))
      << calls;
  const std::string rm = std::string("rm -rf '") + dir + "'";
  EXPECT_EQ(system(rm.c_str()), 0);
}

}  // namespace
