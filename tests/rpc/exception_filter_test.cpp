// A fault inside a request, met in a child process: the filter prints its
// line with the block's source line, leaves a stack trace in the session's
// trace file or in a new temporary file, and passes the fault on, so the
// child still dies of it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dir_files.h"
#include "common/emulation.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "twk_execute.h"

namespace exception_filter_test {

#if !defined(TW_SANITIZED)

// The handler that was there before the filter: installed at load, before
// any test installs the filter, so that the filter chains to it.  When a
// test asks for it, it ends the process with status 7; otherwise it restores
// the default action and the fault, met again, ends the process.
volatile sig_atomic_t gPreviousHandlerEnds = 0;

void previousHandler(int signo, siginfo_t *, void *) {
  if (gPreviousHandlerEnds) {
    static const char text[] = "previous handler\n";
    if (write(1, text, sizeof text - 1) < 0) _exit(8);
    _exit(7);
  }
  signal(signo, SIG_DFL);
}

struct InstallPreviousHandler {
  InstallPreviousHandler() {
    struct sigaction action = {};
    action.sa_sigaction = previousHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
  }
} gInstallPreviousHandler;

// In the child: a session on a socket pair, then a request whose source
// lies at an address that cannot be read.
void faultInsideRequest(const std::string &dir, bool tracing, bool previousEnds = false) {
  gPreviousHandlerEnds = previousEnds ? 1 : 0;
  dup2(2, 1);  // the filter's lines go to standard output
  setenv("TMPDIR", dir.c_str(), 1);
  // No core file among the files the tests count, whatever the machine's
  // core-dump setting (a core pattern without a folder writes it here).
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (chdir(dir.c_str()) != 0) _exit(3);
  rpc_test::ResetCallState();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(4);
  const int id = TwkSupAttachConnectedSession(fds[0], 0, 0);
  if (tracing) PlxSetTrace(TwkSupSlot(id)->transport, 1);
  TwkExecuteStrFromContextDbg(reinterpret_cast<const void *>(16), 10, TWK_STRING_CLASS, OOP_ILLEGAL,
                              OOP_NIL, 1);
  _exit(0);
}

using ExceptionFilterTest = ScratchDirTest;

TEST_F(ExceptionFilterTest, FaultWritesAStackTraceToANewTemporaryFile) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  EXPECT_EXIT(faultInsideRequest(dir_, false), ::testing::KilledBySignal(SIGSEGV),
              "TwkWindowsExceptionFilter called from line [0-9]+ in twkrpc\n"
              "Writing call stack to file .*/TWK.*\\.tmp\n");
  const std::vector<std::string> files = FilesIn(dir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("TWK", 0), 0u) << files[0];
  const std::string text = FileText(dir_ + "/" + files[0]);
  EXPECT_NE(text.find("TwkWindowsExceptionFilter called from line "), std::string::npos);
  EXPECT_NE(text.find("Begin stack trace"), std::string::npos) << text;
}

TEST_F(ExceptionFilterTest, WithTracingOnTheTraceFileGetsIt) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  EXPECT_EXIT(faultInsideRequest(dir_, true), ::testing::KilledBySignal(SIGSEGV),
              "TwkWindowsExceptionFilter called from line [0-9]+ in twkrpc\n"
              "Writing stack trace to PLX trace file\n");
  const std::vector<std::string> files = FilesIn(dir_);
  ASSERT_EQ(files.size(), 1u);  // the trace file, and no temporary file
  EXPECT_EQ(files[0].rfind("twk", 0), 0u) << files[0];
  EXPECT_NE(files[0].find("trace.log"), std::string::npos) << files[0];
  const std::string text = FileText(dir_ + "/" + files[0]);
  EXPECT_NE(text.find("TwkWindowsExceptionFilter called from line "), std::string::npos);
  EXPECT_NE(text.find("Begin stack trace"), std::string::npos) << text;
}

// The fault goes on to the handler installed before the filter, after the
// filter has left its report.
TEST_F(ExceptionFilterTest, FaultIsPassedOnToTheHandlerInstalledBefore) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  EXPECT_EXIT(faultInsideRequest(dir_, false, true), ::testing::ExitedWithCode(7),
              "TwkWindowsExceptionFilter called from line [0-9]+ in twkrpc\n"
              "Writing call stack to file .*\\.tmp\n"
              "previous handler\n");
  EXPECT_EQ(FilesIn(dir_).size(), 1u);
}

#endif

}  // namespace exception_filter_test
