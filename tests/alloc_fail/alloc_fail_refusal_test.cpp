// The cold runs' judgement of a login that failed with nothing failing
// after a failed allocation (AllocFailCheckRefusedStartUp), against planted
// faults: the TLS library is made to lose one algorithm for the life of the
// process, as an allocation that fails in its first fetch of that kind of
// algorithm leaves it, and then a login fails in the client library for a
// reason of its own, with the error that SRP credentials left half made end
// in.  Only where the lost algorithm is one that the logins' handshakes take
// may the check put that error down to the TLS library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alloc_fail_checks.h"
#include "alloc_fail_tls_probe.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace alloc_fail_refusal_test {

struct LostAlgorithm {
  const char *what;
  const char *fetch;  // the TLS library's fetch and free functions
  const char *free;
  const char *name;
  bool excuses;  // whether the login's error is then the TLS library's
};
constexpr LostAlgorithm kLostAlgorithms[] = {
    {"HKDF, the key schedule of TLS 1.3, which neither handshake speaks", "EVP_KDF_fetch",
     "EVP_KDF_free", "HKDF", false},
    {"ECDH key exchange, which only the anonymous handshake takes", "EVP_KEYEXCH_fetch",
     "EVP_KEYEXCH_free", "ECDH", false},
    {"SHA-1, which SRP and the MAC of every suite of both lists take", "EVP_MD_fetch",
     "EVP_MD_free", "SHA1", true},
};

// What one case came to, written by the child that found it.
struct Outcome {
  int64_t n = 0;  // the failed allocation that lost the algorithm; 0: none did
  unsigned refusals = 0;
  int32_t number = 0;  // the login's error
  char message[128] = "";
  bool accepted = false;  // the check put the error down to the TLS library
  char note[512] = "";
};

constexpr int kNotInjected = 10;  // the fetch made fewer than N allocations
constexpr int kNotLost = 11;      // the algorithm can be fetched afterwards

// Fetches the algorithm a names from the TLS library as loaded, with the
// allocations counted from failAt (0: none fails); whether it came.
bool fetch(const LostAlgorithm &a, int64_t failAt) {
  void *ssl = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
  if (ssl == nullptr) _exit(2);
  using FetchFn = void *(*)(void *, const char *, const char *);
  using FreeFn = void (*)(void *);
  auto fetchFn = reinterpret_cast<FetchFn>(dlsym(ssl, a.fetch));
  auto freeFn = reinterpret_cast<FreeFn>(dlsym(ssl, a.free));
  if (fetchFn == nullptr || freeFn == nullptr) _exit(2);
  AllocFailArm(failAt);
  void *algorithm = fetchFn(nullptr, a.name, nullptr);
  AllocFailDisarm();
  if (algorithm != nullptr) freeFn(algorithm);
  dlclose(ssl);
  return algorithm != nullptr;
}

// The planted fault: a login that fails in the client library's SRP set-up
// before anything is sent (the TLS state refuses a user name of over 255
// characters), judged as the cold runs judge a login that failed.
void plantedLogin(Outcome *out) {
  const std::string user(300, 'u');
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, "!@127.0.0.1#nexil:1!none",
                             user.c_str(), "password", TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
  if (s != nullptr) _exit(2);
  out->refusals = AllocFailTlsRefusals();
  out->number = err.number;
  snprintf(out->message, sizeof out->message, "%s", err.message);
  AllocFailNote note;
  AllocFailCheckRefusedStartUp("TwkTsLogin", err, note);
  out->accepted = note.clean() && note.startUpKept;
  snprintf(out->note, sizeof out->note, "%s", note.text);
}

// In a child of a process where the TLS library is started and has fetched
// none of a's kind yet: loses a with allocation n failing, then logs in.
// Ends with kNotInjected or kNotLost where n does not lose it.
[[noreturn]] void tryN(const LostAlgorithm &a, int64_t n, int outFd) {
  alarm(120);
  if (fetch(a, n)) _exit(kNotLost);
  if (!AllocFailInjected()) _exit(kNotInjected);
  if (fetch(a, 0)) _exit(kNotLost);
  Outcome out;
  out.n = n;
  plantedLogin(&out);
  if (write(outFd, &out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(2);
  _exit(0);
}

// In a child of the test: starts the library, as a first login does, then
// for each case the first N that loses its algorithm, each N in a child of
// its own.  Writes an Outcome for each case.
[[noreturn]] void findEach(int outFd) {
  alarm(600);
  setenv("TARNWELL_LIB", TW_ALLOC_FAIL_LIB_DIR, 0);
  // The start-up and no more: the TLS state refuses an empty user name
  // before it makes a context.
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkTsLogin(nullptr, nullptr, nullptr, nullptr, "!@127.0.0.1#nexil:1!none", "", "password",
             TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
  if (err.number == 4004) _exit(3);
  for (const LostAlgorithm &a : kLostAlgorithms) {
    Outcome out;
    for (int64_t n = 1;; n++) {
      int fds[2];
      if (pipe(fds) != 0) _exit(2);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        tryN(a, n, fds[1]);
      }
      close(fds[1]);
      Outcome found;
      const bool got = pid > 0 && read(fds[0], &found, sizeof found) == sizeof found;
      close(fds[0]);
      int status = 0;
      if (pid > 0) waitpid(pid, &status, 0);
      if (got) out = found;
      if (got || !WIFEXITED(status) || WEXITSTATUS(status) != kNotLost) break;
    }
    if (write(outFd, &out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(2);
  }
  _exit(0);
}

TEST(AllocFailRefusalTest, OnlyWhatTheLoginsHandshakesTakeExcusesTheirFailure) {
  ASSERT_EQ(dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD), nullptr)
      << "the TLS library was already loaded in this process: run the test alone";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    findEach(fds[1]);
  }
  close(fds[1]);
  for (const LostAlgorithm &a : kLostAlgorithms) {
    SCOPED_TRACE(a.what);
    Outcome out;
    ASSERT_EQ(read(fds[0], &out, sizeof out), static_cast<ssize_t>(sizeof out));
    // The premise: an allocation that failed left the algorithm unfetchable,
    // and the login failed with the error of SRP credentials not made.
    ASSERT_GT(out.n, 0) << "no failed allocation lost it";
    char refused[128];
    AllocFailTlsRefusalsText(out.refusals, refused, sizeof refused);
    printf("%s: lost at N=%lld; the TLS library refuses: %s; %s\n", a.name,
           static_cast<long long>(out.n), refused, out.accepted ? "accepted" : out.note);
    SCOPED_TRACE("lost at N=" + std::to_string(out.n) + "; the TLS library refuses: " + refused);
    EXPECT_EQ(out.number, 4051);
    EXPECT_STREQ(out.message, "ssl library initialization failed");
    EXPECT_EQ(out.accepted, a.excuses) << out.note;
    if (!a.excuses) {
      EXPECT_NE(strstr(out.note, "TwkTsLogin failed with 4051"), nullptr) << out.note;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace alloc_fail_refusal_test
