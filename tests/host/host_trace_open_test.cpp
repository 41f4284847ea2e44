// Trace files under fixed names: whatever someone else planted under the name
// (a symbolic or hard link, a FIFO, a device, a file of theirs) is refused
// without waiting; the process's own file is appended to and a new one is
// private.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "host_file.h"
#include "support/child_run.h"
#include "support/scratch_dir.h"

namespace {

// Only matters when an open waits for ever: the child then dies of SIGALRM
// instead of holding the test.
constexpr unsigned kHangSeconds = 60;

// Opens name in a child (an open that waits cannot hold the test) and
// writes a line when it was taken.  Empty when it was refused with an error
// number; else what happened.
std::string refusalOf(const std::string &name, int readable) {
  const ChildOutcome child = RunInChild([&] {
    alarm(kHangSeconds);
    int err = 0;
    FILE *f = HostOpenTraceFile(name.c_str(), readable, &err);
    if (f != nullptr) {
      fputs("trace line\n", f);
      fclose(f);
      return 1;
    }
    return err != 0 ? 0 : 2;
  });
  if (!child.exited) {
    return child.termSignal == SIGALRM ? "the open waited"
                                       : "signal " + std::to_string(child.termSignal);
  }
  switch (child.exitCode) {
    case 0:
      return "";
    case 1:
      return "taken and written to";
    case 2:
      return "refused without an error number";
    default:
      return "child exit " + std::to_string(child.exitCode);
  }
}

struct Planted {
  const char *what;
  // Puts it under name in dir; answers false when it could not.
  std::function<bool(const ScratchDir &dir, const std::string &name)> plant;
  bool nameIsTheDevice;  // the name itself is a device node
};

TEST(HostOpenTraceFileTest, WhatIsPlantedUnderTheNameIsRefusedWithoutWaiting) {
  const Planted cases[] = {
      {"a FIFO",
       [](const ScratchDir &, const std::string &name) { return mkfifo(name.c_str(), 0666) == 0; },
       false},
      {"a link to the user's own file",
       [](const ScratchDir &dir, const std::string &name) {
         return symlink(dir.write("victim", "kept\n").c_str(), name.c_str()) == 0;
       },
       false},
      {"a hard link to the user's own file",
       [](const ScratchDir &dir, const std::string &name) {
         return link(dir.write("victim", "kept\n").c_str(), name.c_str()) == 0;
       },
       false},
      {"a link to a missing file",
       [](const ScratchDir &dir, const std::string &name) {
         return symlink((dir / "victim").c_str(), name.c_str()) == 0;
       },
       false},
      {"a device", [](const ScratchDir &, const std::string &) { return true; }, true},
  };
  for (const Planted &c : cases) {
    for (const int readable : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (readable ? ", readable" : ", append only"));
      ScratchDir dir;
      const std::string name = c.nameIsTheDevice ? "/dev/null" : dir / "trace.log";
      ASSERT_TRUE(c.plant(dir, name));
      const bool hadVictim = access((dir / "victim").c_str(), F_OK) == 0;
      EXPECT_EQ(refusalOf(name, readable), "");
      if (hadVictim) {
        EXPECT_EQ(ReadWholeFile(dir / "victim"), "kept\n");
      } else {
        EXPECT_NE(access((dir / "victim").c_str(), F_OK), 0) << "the link's target was made";
      }
    }
  }
}

// A file another user left under the name, open to everyone, would receive
// the trace and its owner would read it.
TEST(HostOpenTraceFileTest, AnotherUsersFileIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a file to another user (chown); not run as root";
  }
  constexpr uid_t kOther = 65534;  // "nobody"
  for (const int readable : {0, 1}) {
    SCOPED_TRACE(readable ? "readable" : "append only");
    ScratchDir dir;
    const std::string name = dir.write("trace.log", "theirs\n");
    ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    EXPECT_EQ(refusalOf(name, readable), "");
    EXPECT_EQ(ReadWholeFile(name), "theirs\n");
  }
}

// The user's own file is appended to by a stream that blocks as streams do;
// a new one is made private.
TEST(HostOpenTraceFileTest, TheUsersOwnFileIsAppendedToAndANewOneIsPrivate) {
  ScratchDir dir;
  const std::string old = dir.write("old.log", "before\n");
  const std::string fresh = dir / "new.log";
  for (const std::string &name : {old, fresh}) {
    SCOPED_TRACE(name);
    int err = -1;
    FILE *f = HostOpenTraceFile(name.c_str(), 1, &err);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
    fputs("line\n", f);
    fclose(f);
  }
  EXPECT_EQ(ReadWholeFile(old), "before\nline\n");
  EXPECT_EQ(ReadWholeFile(fresh), "line\n");
  struct stat st {};
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
