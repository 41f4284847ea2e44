// The export surface from many threads at once: each thread works on its own
// session against an object store, a second thread on the same session is
// refused with 2203 and never disturbs the owner, and the conversions run
// beside them.  Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_object_requests.h"
#include "support/ts_peer_rig.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_exports_threads_test {

using ts_test::CleanRecord;
using ts_test::TsPeerRig;

constexpr int kSessions = 4;
constexpr int kRounds = 60;

// One round of object work; answers an empty text, "busy" when the intruder
// held the session at one of its calls, or what went wrong.
std::string objectSteps(TwkSession *s, int round, TwkErrorSType &err) {
  const std::string text = "value " + std::to_string(round);
  const OopType str = TwkTsNewString(s, text.c_str(), &err);
  if (str == OOP_ILLEGAL) return "new string failed " + std::to_string(err.number);
  const uint8_t patch[2] = {'V', 'A'};
  if (!TwkTsStoreBytes(s, str, 1, patch, 2, 74753, &err)) return "store failed";
  char chars[32];
  if (TwkTsFetchChars(s, str, 1, chars, sizeof chars, &err) != int64_t(text.size())) {
    return "fetch chars failed " + std::to_string(err.number);
  }
  if (std::string(chars) != "VA" + text.substr(2)) return std::string("read back ") + chars;
  TwkObjInfoSType info;
  uint8_t value[4];
  if (TwkTsFetchObjInfo(s, str, 0, &info, value, sizeof value, &err) != 4) return "info failed";
  if (memcmp(value, "VAlu", 4) != 0 || info.objClass != 74753) return "info value wrong";
  if (TwkTsFetchSize(s, str, &err) != int64_t(text.size())) return "size wrong";
  // (TwkTsObjExists takes no record, so a refusal could not be told apart.)
  if (TwkTsFetchClass(s, str, &err) != 74753) return "class wrong";
  OopType big = TwkTsI64ToOop(s, (int64_t{1} << 61) + round, &err);
  if (big == OOP_ILLEGAL) return "i64 object failed";
  if (TwkTsOopToChar(TwkTsCharToOop(0x41 + round % 26)) != 0x41 + round % 26) return "char";
  return "";
}

std::string objectRound(TwkSession *s, int round) {
  TwkErrorSType err = CleanRecord();
  const std::string result = objectSteps(s, round, err);
  if (!result.empty() && err.number == 2203) return "busy";
  return result;
}

TEST(TsExportsThreadsTest, ManySessionsThroughTheExportsWithIntruders) {
  std::vector<std::unique_ptr<TsPeerRig>> rigs;
  for (int i = 0; i < kSessions; i++) {
    auto rig = std::make_unique<TsPeerRig>(i % 2 == 1, i == 2);
    peer::PeerServeObjectRequests(rig->session);
    rig->start();
    rigs.push_back(std::move(rig));
  }
  std::atomic<bool> done{false};
  std::vector<std::string> failures(kSessions);
  std::atomic<int> refused{0};
  std::atomic<int> intruderOther{0};
  std::atomic<int> ownerRefused{0};
  std::vector<std::thread> owners;
  std::vector<std::thread> intruders;
  for (int i = 0; i < kSessions; i++) {
    TwkSession *s = rigs[static_cast<size_t>(i)]->ts;
    owners.emplace_back([s, i, &failures, &ownerRefused] {
      std::string &failure = failures[static_cast<size_t>(i)];
      for (int round = 0; round < kRounds && failure.empty();) {
        failure = objectRound(s, round);
        if (failure == "busy") {
          ownerRefused++;
          failure.clear();
        } else {
          round++;
        }
      }
    });
    // An intruder on the same session: a call while the owner is inside is
    // refused with 2203 (and the owner likewise while the intruder is inside);
    // one that finds the session idle completes.
    intruders.emplace_back([s, &done, &refused, &intruderOther] {
      while (!done.load()) {
        TwkErrorSType err = CleanRecord();
        const BoolType ok = TwkTsDirtyObjsInit(s, &err);
        if (!ok && err.number == 2203) {
          refused++;
        } else if (!ok) {
          intruderOther++;
        }
        TwkTsCallInProgress(s, &err);
      }
    });
  }
  for (auto &t : owners) t.join();
  done = true;
  for (auto &t : intruders) t.join();
  for (int i = 0; i < kSessions; i++) {
    EXPECT_EQ(failures[static_cast<size_t>(i)], "") << "session " << i;
  }
  EXPECT_EQ(intruderOther.load(), 0);
  for (auto &rig : rigs) {
    rig->finish();
    EXPECT_EQ(rig->session.failure(), "");
    EXPECT_TRUE(rig->session.store().faults.empty());
  }
}

}  // namespace ts_exports_threads_test
