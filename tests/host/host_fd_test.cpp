// The descriptors the host layer makes stay off the standard numbers: in a
// process started with standard input, output or error closed, each of its
// opens leaves that number closed while what it opened is held (a later read
// or write of the standard stream would otherwise land in it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "host_dir.h"
#include "host_fd.h"
#include "host_file.h"
#include "host_kbint.h"
#include "host_tempfile.h"
#include "support/child_run.h"
#include "support/scratch_dir.h"

namespace host_fd_test {

bool closedStd(int n) {
  return fcntl(n, F_GETFD) == -1 && errno == EBADF;
}

// Opens something in dir, holds it while it checks that the closed standard
// number is still closed, and releases it; false when the open failed or
// took the number.
struct Opener {
  const char *name;
  std::function<bool(const std::string &dir, int closed)> run;
};

bool heldStream(FILE *f, int closed) {
  const bool ok = f != nullptr && closedStd(closed);
  if (f != nullptr) fclose(f);
  return ok;
}

bool heldFd(int fd, int closed) {
  const bool ok = fd > 2 && closedStd(closed);
  if (fd >= 0) HostCloseFd(fd);
  return ok;
}

int gClosed = -1;
bool gListedClosed = true;

void checkWhileListing(const char *, const char *, const char *, void *) {
  gListedClosed = gListedClosed && closedStd(gClosed);
}

void ignoreInterrupt(int) {}

const Opener kOpeners[] = {
    {"HostFopen",
     [](const std::string &dir, int closed) {
       return heldStream(HostFopen((dir + "/plain").c_str(), "w", nullptr), closed);
     }},
    {"HostOpenFd",
     [](const std::string &dir, int closed) {
       return heldFd(HostOpenFd((dir + "/plain").c_str(), "a", nullptr), closed);
     }},
    {"HostOpenTraceFile",
     [](const std::string &dir, int closed) {
       return heldStream(HostOpenTraceFile((dir + "/trace").c_str(), 1, nullptr), closed);
     }},
    {"HostOpenTempFile",
     [](const std::string &, int closed) {
       char name[1024];
       return heldStream(HostOpenTempFile(name, sizeof name, nullptr, 0), closed);
     }},
    {"HostOpenTempFileFd",
     [](const std::string &, int closed) {
       char name[1024];
       return heldFd(HostOpenTempFileFd(name, sizeof name, nullptr, 0), closed);
     }},
    {"HostOpenPrefixedTempFile",
     [](const std::string &, int closed) {
       char name[1024];
       return heldStream(HostOpenPrefixedTempFile("fd", name, sizeof name, nullptr, 0), closed);
     }},
    {"HostReopenTempFile",
     [](const std::string &, int closed) {
       char name[1024];
       return HostGetWindowsTempFileName(name, sizeof name) == 1 &&
              heldStream(HostReopenTempFile(name, "r"), closed);
     }},
    {"HostForEachDirEntry",
     [](const std::string &dir, int closed) {
       gClosed = closed;
       gListedClosed = true;
       HostForEachDirEntry(dir.c_str(), checkWhileListing, nullptr);
       return gListedClosed;
     }},
    {"HostEnableKbInt (its pipe)",
     [](const std::string &, int closed) {
       signal(SIGINT, SIG_DFL);  // interrupts are not wanted where SIGINT is ignored
       HostEnableKbInt(ignoreInterrupt);
       return closedStd(closed);
     }},
};

TEST(HostFdAboveStd, NoOpenTakesAStandardNumberThatIsClosed) {
  for (int closed = 0; closed <= 2; ++closed) {
    ScratchDir dir;
    const std::string report = dir / "report";
    const ChildOutcome child = RunInChild([&] {
      // Opened before the number is closed, so at 3 or above.
      FILE *out = fopen(report.c_str(), "w");
      if (out == nullptr) return 2;
      setenv("TMPDIR", dir.path().c_str(), 1);
      close(closed);
      for (const Opener &o : kOpeners) {
        if (!o.run(dir.path(), closed)) fprintf(out, "%s\n", o.name);
      }
      fclose(out);
      return 0;
    });
    EXPECT_TRUE(child.exited && child.exitCode == 0) << "closed " << closed;
    EXPECT_EQ(ReadWholeFile(report), "")
        << "with descriptor " << closed << " closed, these took it";
  }
}

// A stream opened while standard output is closed is moved off number 1
// and is still the stream its mode asks for: it writes its file where fopen
// would (an appending one after what is there), and it is inherited by the
// programs the process starts unless the mode says 'e'.
TEST(HostFdAboveStd, AMovedStreamIsTheStreamItsModeAsksFor) {
  struct Case {
    const char *mode;
    const char *before;  // the file's content before the open
    long position;       // where the stream stands after the open
    bool closeOnExec;
    const char *after;
  };
  const Case cases[] = {
      {"w", "old", 0, false, "new"},
      {"we", "old", 0, true, "new"},
      {"a", "old", 3, false, "oldnew"},
      {"r+", "old", 0, false, "new"},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    const std::string file = dir.write("file", c.before);
    const ChildOutcome child = RunInChild([&] {
      close(1);
      FILE *f = HostFopen(file.c_str(), c.mode, nullptr);
      if (f == nullptr || fileno(f) <= 2) return 2;
      if (ftell(f) != c.position) return 3;
      if (((fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) != 0) != c.closeOnExec) return 4;
      if (fputs("new", f) == EOF) return 5;
      return fclose(f) == 0 ? 0 : 6;
    });
    EXPECT_TRUE(child.exited && child.exitCode == 0) << c.mode << ": " << child.exitCode;
    EXPECT_EQ(ReadWholeFile(file), c.after) << c.mode;
  }
}

}  // namespace host_fd_test
