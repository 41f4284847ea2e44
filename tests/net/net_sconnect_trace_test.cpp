// The step-failure lines of the connect exchange at socket trace level 3: a
// step without a line of its own writes "NetSConnect line %d , %s", and a
// failure that names the host and port it was trying writes the form with
// who and where.  The level is read when the library loads, so the lines
// come from a fresh run of this program with TW_DEBUG_SOCKETS=3.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "launcher_peer.h"
#include "net_launcher.h"
#include "support/loopback.h"

namespace {

// Connects to port on 127.0.0.1 as a launcher call would; answers whether
// the exchange failed, as every one here must.
bool connectFails(uint16_t port, int timeoutMs) {
  const std::string portText = std::to_string(port);
  SocketType sock = -1;
  int status = 0, sslKind = 0;
  HostError err{};
  const int ok = NetSConnect(portText.c_str(), "127.0.0.1", NET_CK_STARTTLS_ANON, NET_SVC_NEXIL,
                             timeoutMs, 0, &sock, &status, &err, &sslKind);
  if (sock >= 0) close(sock);
  return ok == 0;
}

TEST(NetSConnectTraceDeathTest, StepFailuresAreTracedAtLevel3) {
  struct Case {
    const char *name;
    bool listening;  // false: nothing listens on the port (the connect fails)
    const char *line;
  };
  const Case cases[] = {
      // The reply asks for no TLS where the connect kind wants it: the TLS
      // agreement fails after the reply was read.
      {"TLS agreement", true,
       "NetSConnect line [0-9]+ , SSL mismatch: we are SslAnon  peer is SslNone "},
      {"connect", false, "NetSConnect line [0-9]+ who 127\\.0\\.0\\.1 where [0-9]+ , "},
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("TW_DEBUG_SOCKETS", "3", 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          dup2(2, 1);
          bool failed;
          if (c.listening) {
            peer::LauncherConfig config;
            config.replyLine = "Text=Ready\n";
            config.tls.mode = peer::TlsMode::kNone;
            config.closeAfterReplyLine = true;
            peer::Launcher launcher(config);
            failed = connectFails(launcher.port(), 5000);
          } else {
            failed = connectFails(UnusedLoopbackPort(), 400);
          }
          fflush(stdout);
          _exit(failed ? 0 : 1);
        },
        testing::ExitedWithCode(0), c.line);
  }
  unsetenv("TW_DEBUG_SOCKETS");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
