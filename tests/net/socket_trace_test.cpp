// Trace lines of the socket layer.  The level is read once at load, so the
// lines are made by a second run of this program with TW_DEBUG_SOCKETS=5.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "socket.h"
#include "support/loopback.h"

namespace {

// Runs in the child only.
TEST(SocketTraceChild, MakesTheLines) {
  if (SocketTraceLevel() != 5) GTEST_SKIP() << "runs under TW_DEBUG_SOCKETS=5";
  LoopbackListener l(AF_INET);
  HostError err;
  HostErrorClear(&err);
  SocketType s = SocketCreate(SOCK_STREAM, AF_INET, &err);
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(AF_INET, l.port(), &len);
  // The parent reads the socket number and port from this line to build the trace lines it
  // expects. Stdout is a pipe here and so block-buffered, and flushing keeps the line ahead of the
  // output that follows.
  printf("CHILD sock=%d port=%d\n", s, l.port());
  fflush(stdout);
  SocketConnect(s, reinterpret_cast<sockaddr *>(&a), len, &err);
  SocketClose(s, &err);
  s = SocketCreate(SOCK_STREAM, AF_INET, &err);
  // Nothing listens on this port, so the connect below fails and produces the ECONNREFUSED trace
  // line.
  uint16_t unused = UnusedLoopbackPort();
  printf("CHILD sock=%d unused=%d\n", s, unused);
  fflush(stdout);
  a = LoopbackAddr(AF_INET, unused, &len);
  SocketConnect(s, reinterpret_cast<sockaddr *>(&a), len, &err);
  SocketClose(s, &err);
  char c;
  SocketRead(s, 0, &c, 1, &err);  // s is closed: the failure is echoed
  fflush(stdout);
}

std::string runChild() {
  char exe[1024];
  // One byte is held back for the terminator, which readlink does not write; an empty answer means
  // the path could not be read.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  // The variable is set only for the child, the filter runs just the child test, and stderr is
  // merged so every trace line ends up in out.
  std::string cmd = "TW_DEBUG_SOCKETS=5 '" + std::string(exe) +
                    "' --gtest_filter=SocketTraceChild.MakesTheLines 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

// Answers the number right after the first occurrence of key at or past from, or -1 when the key
// is absent.
int field(const std::string &out, const std::string &key, size_t from = 0) {
  size_t at = out.find(key, from);
  return at == std::string::npos ? -1 : atoi(out.c_str() + at + key.size());
}

TEST(SocketTrace, ConnectAndReadLinesAtLevel5) {
  // A parent started with tracing on would itself be a traced run, so the check is left to a run
  // without it.
  if (SocketTraceLevel() != 0) GTEST_SKIP() << "TW_DEBUG_SOCKETS is set";
  const std::string out = runChild();
  const int first = field(out, "CHILD sock=");
  const int port = field(out, " port=");
  // The second "CHILD sock=" line holds the socket used for the refused connect.
  const size_t second = out.find("CHILD sock=", out.find("CHILD sock=") + 1);
  ASSERT_NE(second, std::string::npos) << out;
  const int refusedSock = field(out, "CHILD sock=", second);
  const int unused = field(out, " unused=");
  const std::string s1 = std::to_string(first), s2 = std::to_string(refusedSock);
  const std::string want[] = {
      "SocketCreate socket(2, 0x1) (AF_INET SOCK_STREAM) new sock " + s1 + "\n",
      "] --- ",  // the stamped prefix of HostLogPrefixTid
      "starting SocketConnect , sock " + s1 + ", AF_INET, port " + std::to_string(port) +
          " addr 127.0.0.1\n",
      "SocketConnect: sock " + s1 + " ok\n",
      "sock " + s1 + " peer: port " + std::to_string(port) + " family 2 , 127.0.0.1 \n",
      "]: SocketClose fd " + s1 + "\n",
      "starting SocketConnect , sock " + s2 + ", AF_INET, port " + std::to_string(unused) +
          " addr 127.0.0.1\n",
      "SocketConnect: sock " + s2 + " ECONNREFUSED , failed\n",
      "recv(" + s2 + ",",
      ",1,0) line 2981  failed with errno=10009,Bad file descriptor\n",
  };
  // Each fragment is searched from where the previous match ended, so the fragments must appear in
  // this order, with any other text allowed between them.
  size_t at = 0;
  for (const std::string &w : want) {
    size_t found = out.find(w, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << w << "\n" << out;
    at = found + w.size();
  }
  EXPECT_NE(out.find("[tid 0x"), std::string::npos);
}

}  // namespace
