// The waits and the break refuse every pointer that names no live session
// with 4100 and the one text "argument is not a valid TwkSession pointer",
// where the other exports say which check failed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_event_pointer_test {

using ts_test::CleanRecord;

// A session record attached to one end of a socket pair, then detached: a
// pointer to a record that no longer names a session.
struct RetiredSession {
  RetiredSession() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TwkErrorSType err = CleanRecord();
    s = TsAttachConnectedSession(fds[0], 0, 0, &err);
    EXPECT_NE(s, nullptr) << err.message;
    err = CleanRecord();
    EXPECT_EQ(TsDetachSession(s, &err), 1);
  }
  ~RetiredSession() { close(fds[1]); }
  int fds[2] = {-1, -1};
  TwkSession *s = nullptr;
};

struct EventCall {
  const char *name;
  std::function<int(TwkSession *, TwkErrorSType *)> call;
  int failure;
};

TEST(TsEventPointerTest, EveryBadPointerGetsTheOneText) {
  RetiredSession retired;
  const std::vector<std::pair<const char *, TwkSession *>> pointers = {
      {"null", nullptr},
      {"low", reinterpret_cast<TwkSession *>(uintptr_t{0x800})},
      {"misaligned", reinterpret_cast<TwkSession *>(uintptr_t{0x2004})},
      {"logged out", retired.s},
  };
  static int32_t event;
  const std::vector<EventCall> calls = {
      {"TwkTsWaitForEvent",
       [](TwkSession *s, TwkErrorSType *e) { return TwkTsWaitForEvent(s, 0, &event, e); }, -1},
      {"TwkTsCancelWaitForEvent",
       [](TwkSession *s, TwkErrorSType *e) { return int(TwkTsCancelWaitForEvent(s, e)); }, 0},
      {"TwkTsBreak", [](TwkSession *s, TwkErrorSType *e) { return int(TwkTsBreak(s, 1, e)); }, 0},
  };
  for (const auto &[pointerName, pointer] : pointers) {
    for (const EventCall &c : calls) {
      SCOPED_TRACE(std::string(c.name) + " with a " + pointerName + " pointer");
      event = 77;
      TwkErrorSType err = CleanRecord();
      EXPECT_EQ(c.call(pointer, &err), c.failure);
      EXPECT_EQ(err.number, 4100);
      EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
      EXPECT_STREQ(err.message, "argument is not a valid TwkSession pointer");
      EXPECT_EQ(err.fatal, 0);
      EXPECT_EQ(event, 77);  // a refused wait leaves the caller's event alone
    }
  }
}

}  // namespace ts_event_pointer_test
