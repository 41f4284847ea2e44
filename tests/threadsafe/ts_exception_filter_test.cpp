// A fault inside a thread-safe export, met in a child process: the filter
// prints its line with the export's number on standard output, leaves the
// stack trace in a new temporary file and passes the fault on to the handler
// that was installed before it.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/dir_files.h"
#include "common/emulation.h"
#include "peer_writer.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_exception_filter_test {

#if !defined(TW_SANITIZED)

// The handler that was there before the filter, installed at load (before
// any export installs the filter): it ends the process with status 7 after
// saying so on standard error.
void previousHandler(int, siginfo_t *, void *) {
  static const char text[] = "previous handler\n";
  if (write(2, text, sizeof text - 1) < 0) _exit(8);
  _exit(7);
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

// In the child: a session on a socket pair whose far end already holds the
// reply (four bytes), fetched into a page that cannot be written.
[[noreturn]] void fetchIntoReadOnlyPage() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(4);
  peer::PeerWriter reply;
  reply.byteArray(std::string_view("abcd"));
  const std::vector<uint8_t> &bytes = reply.bytes();
  if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(5);
  TwkErrorSType err = {};
  TwkSession *s = TsAttachConnectedSession(fds[0], 0, 0, &err);
  if (s == nullptr) _exit(6);
  void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) _exit(9);
  TwkTsFetchBytes(s, 0x101, 1, static_cast<uint8_t *>(page), 4, &err);
  _exit(0);
}

void faultInsideFetchBytes(const std::string &dir) {
  dup2(2, 1);  // the filter's lines go to standard output
  setenv("TMPDIR", dir.c_str(), 1);
  fetchIntoReadOnlyPage();
}

using TsExceptionFilterTest = ScratchDirTest;

TEST_F(TsExceptionFilterTest, AFaultInsideAnExportIsReportedAndPassedOn) {
  TW_SKIP_UNDER_EMULATION(kEmulatorSignalStack);
  EXPECT_EXIT(faultInsideFetchBytes(dir_), ::testing::ExitedWithCode(7),
              "TwkWindowsExceptionFilter called from line 1[0-9][0-9][0-9] in twkts\n"
              "Writing call stack to file .*/TWK.*\\.tmp\n"
              "previous handler\n");
  const std::vector<std::string> files = FilesIn(dir_);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("TWK", 0), 0u) << files[0];
  const std::string text = FileText(dir_ + "/" + files[0]);
  EXPECT_EQ(text.rfind("TwkWindowsTsExceptionFilter called from line 1", 0), 0u) << text;
  EXPECT_NE(text.find("Begin stack trace"), std::string::npos) << text;
}

// A fault outside every export is none of the filter's business: it goes
// straight to the handler installed before, and no file is written.
void faultOutsideExports(const std::string &dir) {
  dup2(2, 1);
  setenv("TMPDIR", dir.c_str(), 1);
  // The filter is installed by the first export of the process.
  EXPECT_EQ(TwkTsCharToOop(0x41), 0x411Cu);
  raise(SIGSEGV);
  _exit(0);
}

TEST_F(TsExceptionFilterTest, AFaultOutsideTheExportsIsOnlyPassedOn) {
  EXPECT_EXIT(faultOutsideExports(dir_), ::testing::ExitedWithCode(7), "^previous handler\n$");
  EXPECT_TRUE(FilesIn(dir_).empty());
}

// The number of the guarded export is the faulting thread's own: a fault on
// one thread while another waits inside an export is not reported as that
// export's.
void faultBesideAnExport(const std::string &dir) {
  if (freopen((dir + "/out.txt").c_str(), "w", stdout) == nullptr) _exit(3);
  setenv("TMPDIR", dir.c_str(), 1);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) _exit(4);
  TwkErrorSType err = {};
  TwkSession *s = TsAttachConnectedSession(fds[0], 0, 0, &err);
  if (s == nullptr) _exit(6);
  // Waits inside TwkTsFetchBytes for a reply that never comes.
  std::thread waiter([s] {
    static uint8_t buf[8];
    TwkErrorSType e = {};
    TwkTsFetchBytes(s, 0x101, 1, buf, 8, &e);
  });
  waiter.detach();
  // Its command has arrived: the waiter is inside the export.
  uint8_t first;
  if (read(fds[1], &first, 1) != 1) _exit(9);
  raise(SIGSEGV);
  _exit(0);
}

TEST_F(TsExceptionFilterTest, TheGuardIsPerThread) {
  EXPECT_EXIT(faultBesideAnExport(dir_), ::testing::ExitedWithCode(7), "previous handler\n$");
  // Standard output alone: no report line and no temporary file.
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(FileText(dir_ + "/out.txt").find("ExceptionFilter"), std::string::npos);
}

// Under a debugger the filter leaves the stack to it: it says so and writes
// no file.  The child asks to be traced by this process, which passes each
// signal the child stops on straight back to it.
TEST_F(TsExceptionFilterTest, UnderADebuggerNoStackTraceIsWritten) {
  fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(20);
    if (freopen((dir_ + "/out.txt").c_str(), "w", stdout) == nullptr) _exit(3);
    setenv("TMPDIR", dir_.c_str(), 1);
    fetchIntoReadOnlyPage();
  }
  int status = 0;
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void *>(intptr_t{WSTOPSIG(status)}));
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 20) GTEST_SKIP() << "tracing is not permitted here";
  ASSERT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"out.txt"});
  const std::string out = FileText(dir_ + "/out.txt");
  EXPECT_NE(out.find("TwkWindowsExceptionFilter called from line 1"), std::string::npos) << out;
  EXPECT_NE(out.find(" in twkts\nSkipping stack trace, debugger is present\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Writing call stack"), std::string::npos) << out;
}

#endif

}  // namespace ts_exception_filter_test
