// The stand-in launcher run by itself, as a person would: a scenario file
// sets its answers, the port it chose is written to a file, and a launcher
// call of the client is served by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/peer_wait.h"
#include "net_launcher.h"
#include "plx_ssl_state.h"
#include "support/ssl_env.h"
#include "support/test_certs.h"

namespace {

#ifdef TW_LAUNCHER_PEER
TEST(LauncherProgram, ServesACallAsItsScenarioSays) {
  UseInstalledSsl();
  ASSERT_EQ(SslStateInit(), 1);
  const std::string dir = MakeTestDir();
  const std::string scenario = WriteTestFile(dir, "keep.scenario",
                                             "# the port of a kept connection\nsuccess 0\nstay\n"
                                             "segment 2\n");
  const std::string portFile = dir + "/port";
  pid_t pid = fork();
  if (pid == 0) {
    execl(TW_LAUNCHER_PEER, "tw_launcher_peer", "--scenario", scenario.c_str(), "--port-file",
          portFile.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string port;
  peer_wait::Until(
      [&] {
        std::ifstream in(portFile);
        std::getline(in, port);
        return !port.empty();
      },
      peer_wait::kMs, 10);
  ASSERT_FALSE(port.empty()) << "the launcher wrote no port";
  const std::string nrs = "!@127.0.0.1#nexil:" + port + "#task!vellnetobject";
  char portText[NET_PORT_TEXT_SIZE], err[HOST_ERRTEXT_SIZE] = "";
  SocketType sock = -1;
  EXPECT_EQ(NetRequestService(nrs.c_str(), portText, nullptr, err, &sock, 10, nullptr, 3), 1)
      << err;
  EXPECT_STREQ(portText, "0");
  if (sock >= 0) {
    EXPECT_EQ(write(sock, "hi", 2), 2);
    char buf[2];
    EXPECT_EQ(recv(sock, buf, 2, MSG_WAITALL), 2);
    close(sock);
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

TEST(LauncherProgram, RefusesUnknownOptions) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execl(TW_LAUNCHER_PEER, "tw_launcher_peer", "--frobnicate", "1", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}
#endif

}  // namespace
