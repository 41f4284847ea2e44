// The texts a failed start-up of the TLS library leaves: a child forked from
// a process that has not started the client library starts it with its Nth
// allocation failing, then once more with nothing failing, and the test
// reads what each start-up that failed wrote on standard error (the binding
// writes its failures there while the SSL trace is off) and, for the
// thread-safe library, the error record.  The TLS library lies beside the
// client library, and neither $TARNWELL_LIB nor $TARNWELL is set, so that a
// failure must name its own cause, not the later search's.
//
// Every N up to kAllocFailStartUpDense runs (loading the TLS library and the
// first steps of OpenSSL's own start-up, which it keeps failed for the life
// of the process), then every kAllocFailStartUpStride-th to the end of the
// start-up.
#ifndef TW_TESTS_ALLOC_FAIL_STARTUP_H
#define TW_TESTS_ALLOC_FAIL_STARTUP_H

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alloc_interpose.h"

constexpr int64_t kAllocFailStartUpDense = 64;
constexpr int64_t kAllocFailStartUpStride = 97;

// One start-up: true when it succeeded; otherwise record (may stay empty)
// holds the error the library answered with.
using AllocFailStartUp = std::function<bool(std::string *record)>;

struct AllocFailStartUpOutcome {
  int64_t n = 0;
  bool injected = false;
  bool failed = false;       // the start-up with the Nth allocation failing
  bool failedAgain = false;  // the one after it, with nothing failing
  std::string text;          // standard error and the record of the first
  std::string textAgain;     // ... and of the second
};

namespace alloc_fail_startup {

inline std::string readAll(int fd) {
  std::string text;
  char buf[4096];
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

// Writes s as its length and its bytes.
inline void put(int fd, const std::string &s) {
  const uint32_t size = static_cast<uint32_t>(s.size());
  if (write(fd, &size, sizeof size) != sizeof size) _exit(2);
  if (!s.empty() && write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) _exit(2);
}

inline bool get(int fd, std::string *s) {
  uint32_t size = 0;
  if (read(fd, &size, sizeof size) != sizeof size) return false;
  s->assign(size, '\0');
  size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, s->data() + have, size - have);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

// One start-up in this (child) process, its standard error kept in errFd.
inline bool runOnce(const AllocFailStartUp &startUp, int errFd, std::string *text) {
  if (ftruncate(errFd, 0) != 0) _exit(2);
  lseek(errFd, 0, SEEK_SET);
  std::string record;
  const bool ok = startUp(&record);
  fflush(stderr);
  *text = readAll(errFd) + record;
  return ok;
}

// Runs N (0: nothing fails, and answers the start-up's allocations in
// *count) in a child of its own.  false when the child did not report.
inline bool runChild(const AllocFailStartUp &startUp, int64_t n, AllocFailStartUpOutcome *out,
                     int64_t *count) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  char errPath[] = "/tmp/tw_alloc_fail_startup_XXXXXX";
  const int errFd = mkstemp(errPath);
  if (errFd < 0) return false;
  unlink(errPath);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(errFd, 2);
    const int nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nullFd, 1);
    alarm(120);
    unsetenv("TARNWELL_LIB");
    unsetenv("TARNWELL");
    AllocFailArm(n);
    std::string text;
    const bool ok = runOnce(startUp, errFd, &text);
    const int64_t made = AllocFailDisarm();
    const bool injected = AllocFailInjected();
    std::string textAgain;
    const bool okAgain = runOnce(startUp, errFd, &textAgain);
    const char flags[3] = {static_cast<char>(injected), static_cast<char>(!ok),
                           static_cast<char>(!okAgain)};
    if (write(fds[1], flags, sizeof flags) != sizeof flags) _exit(2);
    if (write(fds[1], &made, sizeof made) != sizeof made) _exit(2);
    put(fds[1], text);
    put(fds[1], textAgain);
    _exit(0);
  }
  close(fds[1]);
  close(errFd);
  char flags[3];
  bool got = pid > 0 && read(fds[0], flags, sizeof flags) == sizeof flags &&
             read(fds[0], count, sizeof *count) == sizeof *count && get(fds[0], &out->text) &&
             get(fds[0], &out->textAgain);
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  // The allocation wrapper's own exit (3) names the failed allocation: a
  // start-up may end there, with nothing to check.
  if (!got && WIFEXITED(status) && WEXITSTATUS(status) == 3) return true;
  if (!got) return false;
  out->n = n;
  out->injected = flags[0] != 0;
  out->failed = flags[1] != 0;
  out->failedAgain = flags[2] != 0;
  return true;
}

}  // namespace alloc_fail_startup

// The outcomes of the start-ups that failed, over the Ns described above.
// Fails the test when the start-up cannot be measured or a child is lost.
inline std::vector<AllocFailStartUpOutcome> AllocFailStartUpFailures(
    const AllocFailStartUp &startUp) {
  std::vector<AllocFailStartUpOutcome> failures;
  if (dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD) != nullptr) {
    ADD_FAILURE() << "the TLS library was already loaded in this process: run the test alone";
    return failures;
  }
  AllocFailStartUpOutcome clean;
  int64_t total = 0;
  if (!alloc_fail_startup::runChild(startUp, 0, &clean, &total) || clean.failed) {
    ADD_FAILURE() << "the start-up failed with nothing failing: " << clean.text;
    return failures;
  }
  for (int64_t n = 1; n <= total; n += n < kAllocFailStartUpDense ? 1 : kAllocFailStartUpStride) {
    AllocFailStartUpOutcome o;
    int64_t count = 0;
    if (!alloc_fail_startup::runChild(startUp, n, &o, &count)) {
      ADD_FAILURE() << "N=" << n << ": the child ended without reporting";
      continue;
    }
    if (o.failed || o.failedAgain) failures.push_back(o);
  }
  return failures;
}

// Every start-up that failed left a text that says memory ran out (not the
// search's later attempt, "neither $TARNWELL_LIB nor $TARNWELL is set",
// alone), also where the TLS library kept its failed start-up and the next
// one failed with nothing failing.  The Ns must have met both the loading
// and a start-up kept failed, or the test would show nothing.
inline void AllocFailExpectStartUpTextsSayMemory(
    const std::vector<AllocFailStartUpOutcome> &failures) {
  auto saysMemory = [](const std::string &t) {
    return t.find("memory exhausted") != std::string::npos ||
           t.find("Cannot allocate memory") != std::string::npos;
  };
  bool metLoading = false;
  bool metKept = false;
  for (const AllocFailStartUpOutcome &o : failures) {
    SCOPED_TRACE("N=" + std::to_string(o.n));
    if (o.failed) {
      EXPECT_TRUE(o.injected) << o.text;
      EXPECT_TRUE(saysMemory(o.text)) << o.text;
      metLoading = metLoading || o.text.find("DynLibUtlLoadSSL failed") != std::string::npos;
    }
    if (o.failedAgain) {
      metKept = true;
      EXPECT_TRUE(saysMemory(o.textAgain)) << o.textAgain;
    }
  }
  EXPECT_TRUE(metLoading) << "no N failed the loading of the TLS library";
  EXPECT_TRUE(metKept) << "no N left the TLS library's start-up failed";
}

#endif
