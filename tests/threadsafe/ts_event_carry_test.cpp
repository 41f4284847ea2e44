// A signal posted while a waiter is registered is never lost, also when it
// comes in the same moment as a cancel: the wait that ends with the cancel
// leaves the signal for the next wait.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "host_mutex.h"
#include "socket.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_event_carry_test {

using ts_test::CleanRecord;
using ts_test::TsPeerRig;

constexpr uint8_t kCancelByte = 18;
constexpr uint8_t kSigFromSession = 12;

struct WaitResult {
  int answer;
  int32_t event;
};

WaitResult waitOnce(TwkSession *s) {
  WaitResult w{0, -1};
  TwkErrorSType err = CleanRecord();
  w.answer = TwkTsWaitForEvent(s, 0, &w.event, &err);
  return w;
}

void untilWaiting(TwkSession *s) {
  while (!s->transport.waiterInside.load()) std::this_thread::yield();
}

TEST(TsEventCarryTest, ASignalThatComesWithACancelReachesTheNextWait) {
  TsPeerRig rig;
  rig.start();
  TsTransport *t = &rig.ts->transport;
  auto first = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
  untilWaiting(rig.ts);
  // Holding the pair's lock keeps the waiter registered until both bytes
  // are in, whether or not it has read the cancel already.
  HostMutexEnter(&t->pairLock);
  EXPECT_EQ(tsEventPairPost(t, kCancelByte, nullptr), 1);
  EXPECT_EQ(tsEventPairPost(t, kSigFromSession, nullptr), 1);
  HostMutexLeave(&t->pairLock);
  const WaitResult cancelled = first.get();
  EXPECT_EQ(cancelled.answer, 0);
  EXPECT_EQ(cancelled.event, 0);

  // The next wait finds the signal.  Should it not, the cancel below ends
  // it, so that a lost signal fails the test instead of hanging it.
  auto second = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
  while (second.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         !t->waiterInside.load()) {
    std::this_thread::yield();
  }
  (void)tsEventPairPost(t, kCancelByte, nullptr);
  const WaitResult signalled = second.get();
  EXPECT_EQ(signalled.answer, 1);
  EXPECT_EQ(signalled.event, 4);
  rig.finish();
}

// A logout ends the wait, but an event that is already in the pair when the
// wait notices the logout is delivered first.  The logout is played by
// clearing the record's magic number, with a nudge ahead of the event that
// brings the wait round its loop.  Holding the I/O lock keeps the wait from
// its poll (where it would read the pair) until both are in place: it can
// then only meet the cleared number with the event still in the pair.
TEST(TsEventCarryTest, AnEventAlreadyThereIsDeliveredBeforeALogoutEndsTheWait) {
  TsPeerRig rig;
  rig.start();
  TsTransport *t = &rig.ts->transport;
  HostMutexEnter(&t->ioLock);
  auto waiter = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
  untilWaiting(rig.ts);
  const uint8_t bytes[2] = {TS_PAIR_NUDGE, kSigFromSession};
  HostError h;
  HostErrorClear(&h);
  EXPECT_EQ(SocketWriteNoEintr(t->eventPairPeer->load(), bytes, 2, &h), 2);
  rig.ts->magic.store(0);
  HostMutexLeave(&t->ioLock);
  const WaitResult w = waiter.get();
  rig.ts->magic.store(TS_SESSION_MAGIC);
  EXPECT_EQ(w.answer, 1);
  EXPECT_EQ(w.event, 4);
  rig.finish();
}

}  // namespace ts_event_carry_test
