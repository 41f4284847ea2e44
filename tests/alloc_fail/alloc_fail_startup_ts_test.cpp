// The thread-safe library's first login with an allocation failing in the
// start-up of the TLS library or its binding: each start-up that fails
// (error 4004) leaves a text that says what failed (alloc_fail_startup.h).
#include "alloc_fail_startup.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace {

// A login that goes no further than the start-up: the TLS state refuses
// its empty user name before anything is sent.  Only the start-up's failure
// counts as failing.
bool tsStartUp(std::string *record) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, "!@127.0.0.1#nexil:1!none", "",
                             "password", TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
  if (s != nullptr) TwkTsLogout(s, &err);
  if (err.number != 4004 || strstr(err.message, "SslStateInit") == nullptr) return true;
  *record = std::to_string(err.number) + " " + err.message;
  return false;
}

TEST(AllocFailStartUpTest, ThreadSafeStartUpSaysMemoryRanOut) {
  AllocFailExpectStartUpTextsSayMemory(AllocFailStartUpFailures(tsStartUp));
}

}  // namespace
