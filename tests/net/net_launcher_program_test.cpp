// The stand-in launcher run by itself, as a person would: a scenario file
// sets its answers, the port it chose is written to a file, and a launcher
// call of the client is served by it; what it cannot take is refused with
// the reason before it serves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_wait.h"
#include "common/program_run.h"
#include "net_launcher.h"
#include "plx_ssl_state.h"
#include "support/ssl_env.h"
#include "support/test_certs.h"

namespace net_launcher_program_test {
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

// What the program cannot take ends it before it serves, with the status
// and a message that names it, as the other stand-ins say it: it once
// refused a number out of range with an empty reason, and served on with a
// port file it could not write, or with an empty name.
TEST(LauncherProgram, RefusesWhatItCannotTakeNamingIt) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string dir = MakeTestDir();
  const std::string missing = dir + "/no-such-folder/port";
  const Case cases[] = {
      {{"--port", "70000"}, 2, "--port takes a whole number from 0 to 65535, not \"70000\""},
      {{"--answer-byte", "300"},
       2,
       "--answer-byte takes a whole number from 0 to 255, not \"300\""},
      {{"--segment", "12x"}, 2, "--segment takes a whole number from 0 to 2147483647, not \"12x\""},
      {{"--frobnicate", "1"}, 2, "unknown option --frobnicate"},
      {{"--stay", "--port-file"}, 2, "option --port-file needs a value"},
      {{"--port-file", "--stay"}, 2, "option --port-file needs a value"},
      {{"--stay", "stray"}, 2, "\"stray\" is not an option"},
      {{"--port-file", missing}, 1, "cannot write the port file " + missing + " ("},
      {{"--port-file", ""}, 2, "--port-file takes a file name, not an empty one"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> argv = {TW_LAUNCHER_PEER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ProgramRun r = RunProgram(argv, ProgramStdout::kDevNull);
    EXPECT_FALSE(r.hung) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find("tw_launcher_peer: " + c.message), std::string::npos) << r.err;
  }
}
#endif

}  // namespace
}  // namespace net_launcher_program_test
