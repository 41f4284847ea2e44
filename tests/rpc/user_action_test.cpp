// User actions called by the session process in the middle of a reply
// (error 2259): the answers (115, 101 with 2265, 2358 or 2208), the object cache,
// the nesting limit, TwkRaiseException, logout and shut-down inside an
// action, and the user-action libraries loaded by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "peer_object_requests.h"
#include "peer_session.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "rpc_user_action_cache.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_user_action.h"

namespace user_action_test {

using rpc_test::PeerRig;
using rpc_test::TakeErrorNumber;

constexpr uint64_t kContext = 0x777701;
constexpr uint64_t kFinal = 0x3a;

// What the peer saw as the client's answers to its calls.
struct Answers {
  std::mutex lock;
  std::vector<peer::PeerCommand> got;
  void add(const peer::PeerCommand &c) {
    std::lock_guard<std::mutex> g(lock);
    got.push_back(c);
  }
  std::vector<peer::PeerCommand> all() {
    std::lock_guard<std::mutex> g(lock);
    return got;
  }
};

peer::PeerErrorRecord actionCall(uint64_t nameOop, std::vector<uint64_t> actionArgs) {
  peer::PeerErrorRecord call;
  call.category = 0x38601;
  call.number = peer::kPeerUserActionRequest;
  call.context = kContext;
  call.args = {nameOop, OOP_NIL};
  call.args.insert(call.args.end(), actionArgs.begin(), actionArgs.end());
  return call;
}

// The reply of request 13: the calls, in order, then the final result.
void scriptCalls(PeerRig &rig, Answers &answers, std::vector<peer::PeerErrorRecord> calls) {
  peer::PeerServeObjectRequests(rig.session);
  rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                 [&answers, calls](const peer::PeerCommand &, peer::PeerReply &r) {
                   for (const peer::PeerErrorRecord &c : calls) {
                     r.callAction(c, [&answers](const peer::PeerCommand &a, peer::PeerWriter &) {
                       answers.add(a);
                     });
                   }
                   r.out.oop(kFinal);
                 });
}

int count(const std::vector<peer::PeerCommand> &cmds, uint8_t code) {
  int n = 0;
  for (const auto &c : cmds) n += c.code == code;
  return n;
}

// The items of a 101 answer: OOP context, then the error record.
struct ErrorAnswer {
  uint64_t context;
  int number;
  std::vector<uint64_t> args;
  std::string message;
};
ErrorAnswer errorOf(const peer::PeerCommand &c) {
  return {c.items[0].scalar, c.items[3].asInt(), c.items[6].words, c.items[7].asText()};
}

// A function of any count as the registry's generic type.
template <class F>
TwkUserActionFn fnOf(F f) {
  return reinterpret_cast<TwkUserActionFn>(reinterpret_cast<void (*)()>(f));
}

OopType echoAction(OopType v) {
  return v;
}
OopType twoArgAction(OopType, OopType) {
  return OOP_NIL;
}
// As the library's own actions do when memory runs out in them.
OopType noMemoryAction(OopType) {
  throw std::bad_alloc();
}

class UserActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    TwkActResetOopCache();
    TwkDeclareAction("uaEcho", fnOf(echoAction), 1, 0, 0);
    TwkDeclareAction("uaTwo", fnOf(twoArgAction), 2, 0, 0);
    TwkDeclareAction("uaNoMemory", fnOf(noMemoryAction), 1, 0, 0);
  }
};

// 2259 answered with 115 (the result), or with 101 carrying 2265 (wrong
// count, " name, registered, given"), 2358 (no such action) or 2208 (memory
// ran out in the action); the call being read then goes on to its own result.
TEST_F(UserActionTest, AnswersTheSessionProcess) {
  struct Case {
    const char *name;
    const char *action;
    std::vector<uint64_t> args;
    uint8_t code;
    int number;
    std::vector<uint64_t> errorArgs;  // name oop marked by 0 below
    std::string messageEnd;
  };
  const Case cases[] = {
      {"result", "uaEcho", {0x4242}, 115, 0, {}, ""},
      {"wrong count", "uaTwo", {1, 2, 3}, 101, 2265, {2 * 8 + 2, 3 * 8 + 2}, " uaTwo, 2, 3"},
      {"unknown", "uaNobody", {}, 101, 2358, {0}, "no such userAction, "},
      {"out of memory", "uaNoMemory", {1}, 101, 2208, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rpc_test::ResetCallState();
    PeerRig rig(false);
    Answers answers;
    const uint64_t nameOop = rig.session.store().addBytes(110849, c.action);
    scriptCalls(rig, answers, {actionCall(nameOop, c.args)});
    rig.start();
    EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
    EXPECT_EQ(TwkInUserAction(), 0);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].code, c.code);
    if (c.code == 115) {
      EXPECT_EQ(got[0].items[0].scalar, OOP_NIL);
      EXPECT_EQ(got[0].items[1].scalar, 0x4242u);
      continue;
    }
    const ErrorAnswer e = errorOf(got[0]);
    EXPECT_EQ(e.context, kContext);
    EXPECT_EQ(e.number, c.number);
    std::vector<uint64_t> want = c.errorArgs;
    for (uint64_t &w : want) {
      if (w == 0) w = nameOop;
    }
    EXPECT_EQ(e.args, want);
    ASSERT_GE(e.message.size(), c.messageEnd.size());
    EXPECT_EQ(e.message.substr(e.message.size() - c.messageEnd.size()), c.messageEnd);
  }
}

// The second call of the same name object is served from the cache: one
// fetch of the name for two calls.
TEST_F(UserActionTest, SecondCallHitsTheCache) {
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaEcho");
  scriptCalls(rig, answers, {actionCall(nameOop, {0x1111}), actionCall(nameOop, {0x2222})});
  rig.start();
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  EXPECT_EQ(count(rig.session.commands(), peer::kPeerFetchBytes), 1);
  const auto got = answers.all();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].items[1].scalar, 0x2222u);
}

// Many names: the cache grows through its sizes, then its overflow area, and
// keeps every entry; a change of session empties it.
TEST_F(UserActionTest, CacheGrowsAcrossManyNames) {
  const TwkUserActionRec *rec = TwkActFind("uaEcho");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(TwkActCacheGetShape().buckets, 107u);
  constexpr uint64_t kNames = 6000;
  for (uint64_t i = 1; i <= kNames; i++) AddToUaDict(i * 256 + 1, rec);
  AddToUaDict(256 + 1, rec);  // present already: counts as added
  const TwkActCacheShape shape = TwkActCacheGetShape();
  EXPECT_EQ(shape.buckets, 2003u);
  EXPECT_GT(shape.overflowCapacity, 2003u);
  EXPECT_EQ(shape.entries, kNames);
  for (uint64_t i = 1; i <= kNames; i++) {
    ASSERT_EQ(TwkActCacheFind(i * 256 + 1), rec) << i;
  }
  EXPECT_EQ(TwkActCacheFind(kNames * 256 + 257), nullptr);
  EXPECT_EQ(TwkActCacheFind(2 * 256), nullptr);  // not an object reference
  TwkSupResetUserActionCache();
  EXPECT_EQ(TwkActCacheGetShape().buckets, 107u);
  EXPECT_EQ(TwkActCacheFind(256 + 1), nullptr);
}

// ---- Actions that call back into the library. ----

int gAfterRaise = 0;
int gLogoutError = 0;
int gShutdownError = 0;
int gStillInitialised = 0;

// An application frame between the action and the raise: the raise leaves
// through it without returning.
void raiseFromDeeper(int number) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  err.category = 0x38601;
  err.number = number;
  snprintf(err.message, sizeof err.message, "raised by the action");
  TwkRaiseException(&err);
  gAfterRaise = 1;
}
OopType raisingAction(OopType) {
  raiseFromDeeper(5151);
  gAfterRaise = 1;
  return OOP_NIL;
}

OopType logoutAction(OopType) {
  TwkLogout();
  gLogoutError = TakeErrorNumber();
  return 0x22;
}

OopType shutdownAction(OopType) {
  TwkShutdown();
  gShutdownError = TakeErrorNumber();
  gStillInitialised = TwkSupInitialised() ? 1 : 0;
  return 0x32;
}

// One action of each kind: what the session process is answered, and the
// session afterwards.
TEST_F(UserActionTest, ActionsCallingBackIntoTheLibrary) {
  TwkDeclareAction("uaRaise", fnOf(raisingAction), 1, 0, 0);
  TwkDeclareAction("uaLogout", fnOf(logoutAction), 1, 0, 0);
  TwkDeclareAction("uaShutdown", fnOf(shutdownAction), 1, 0, 0);
  gAfterRaise = gLogoutError = gShutdownError = gStillInitialised = 0;
  PeerRig rig(false);
  Answers answers;
  const uint64_t raiseOop = rig.session.store().addBytes(110849, "uaRaise");
  const uint64_t logoutOop = rig.session.store().addBytes(110849, "uaLogout");
  const uint64_t shutdownOop = rig.session.store().addBytes(110849, "uaShutdown");
  scriptCalls(
      rig, answers,
      {actionCall(raiseOop, {1}), actionCall(logoutOop, {1}), actionCall(shutdownOop, {1})});
  rig.start();
  const int id = rig.id;
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
  const auto got = answers.all();
  ASSERT_EQ(got.size(), 3u);

  // The raise: 101 with the raised record, nothing after it ran.
  ASSERT_EQ(got[0].code, 101);
  EXPECT_EQ(errorOf(got[0]).number, 5151);
  EXPECT_EQ(errorOf(got[0]).message, "raised by the action");
  EXPECT_EQ(gAfterRaise, 0);

  // Logout: refused with 2146, the session stays logged in and current.
  EXPECT_EQ(gLogoutError, 2146);
  ASSERT_EQ(got[1].code, 115);
  EXPECT_EQ(got[1].items[1].scalar, 0x22u);

  // Shut-down: stopped with 2264 without an error jump.
  EXPECT_EQ(gShutdownError, 2264);
  EXPECT_EQ(gStillInitialised, 1);
  ASSERT_EQ(got[2].code, 115);
  EXPECT_EQ(got[2].items[1].scalar, 0x32u);

  EXPECT_EQ(TwkSupValidInUse(id), 1);
  EXPECT_EQ(TwkSupCurrentId(), id);
  EXPECT_EQ(TwkErr(nullptr), 0);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

// An action whose requests each bring another call of it: the nesting stops
// at the limit with an error answer, and every level unwinds in order.
int gDepthSeen = 0;
OopType recursingAction(OopType) {
  gDepthSeen++;
  return TwkExecuteStr("again", OOP_NIL);
}

TEST_F(UserActionTest, NestedCallsStopAtTheLimit) {
  TwkDeclareAction("uaRecurse", fnOf(recursingAction), 1, 0, 0);
  gDepthSeen = 0;
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaRecurse");
  scriptCalls(rig, answers, {actionCall(nameOop, {1})});
  rig.start();
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  EXPECT_EQ(gDepthSeen, TwkActMaxNesting());
  const auto got = answers.all();
  ASSERT_EQ(got.size(), size_t(TwkActMaxNesting()) + 1);
  // The innermost call is answered first, with the error.
  ASSERT_EQ(got[0].code, 101);
  EXPECT_EQ(errorOf(got[0]).number, 2264);
  for (size_t i = 1; i < got.size(); i++) {
    EXPECT_EQ(got[i].code, 115) << i;
    EXPECT_EQ(got[i].items[1].scalar, kFinal) << i;
  }
}

// The connection ends while the name of a called action is fetched: the
// session dies inside the call, before any action runs, and the request
// fails with 4100 (fatal) in slot 0 and session 0 current; nothing is sent
// on the dead session.
TEST_F(UserActionTest, SessionLostWhileTheNameIsFetched) {
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaEcho");
  scriptCalls(rig, answers, {actionCall(nameOop, {1})});
  rig.session.on(peer::kPeerFetchBytes, 3, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.delivery.cutAt = 0;
    r.delivery.ending = peer::PeerEnding::close;
  });
  rig.start();
  const int id = rig.id;
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), OOP_NIL);
  EXPECT_EQ(TwkInUserAction(), 0);
  EXPECT_EQ(TwkSupValidInUse(id), 0);
  EXPECT_EQ(TwkSupCurrentId(), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
  EXPECT_EQ(err.fatal, 1);
  rig.finish();
  EXPECT_TRUE(answers.all().empty());
}

// A call arriving while a non-blocking call's reply is polled for is served
// inside the poll, the action making a nested request of its own; the poll
// then goes on to the call's result.
int gInsideAction = 0;
OopType nestedFetchAction(OopType v) {
  gInsideAction = TwkInUserAction();
  return TwkExecuteStr("inner", OOP_NIL) == kFinal ? v : OOP_NIL;
}

TEST_F(UserActionTest, CallDuringANonBlockingPollIsServedInsideThePoll) {
  TwkDeclareAction("uaNested", fnOf(nestedFetchAction), 1, 0, 0);
  gInsideAction = 0;
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaNested");
  peer::PeerServeObjectRequests(rig.session);
  int outer = 0;  // the first request 13 is the non-blocking call
  rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                 [&answers, &outer, nameOop](const peer::PeerCommand &, peer::PeerReply &r) {
                   if (outer++ == 0) {
                     r.callAction(actionCall(nameOop, {0x6161}),
                                  [&answers](const peer::PeerCommand &a, peer::PeerWriter &) {
                                    answers.add(a);
                                  });
                   }
                   r.out.oop(kFinal);
                 });
  rig.start();
  TwkNbExecuteStr("x", OOP_NIL);
  ASSERT_EQ(TwkErr(nullptr), 0);
  OopType result = OOP_NIL;
  int state = TWK_NB_NOT_READY;
  for (int i = 0; i < 1000 && state != TWK_NB_RESULT_READY; i++) {
    state = TwkNbEndPoll(&result, 5000);
  }
  ASSERT_EQ(state, TWK_NB_RESULT_READY);
  EXPECT_EQ(result, kFinal);
  EXPECT_EQ(TwkErr(nullptr), 0);
  EXPECT_EQ(gInsideAction, 1);
  EXPECT_EQ(TwkInUserAction(), 0);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  const auto got = answers.all();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].code, 115);
  EXPECT_EQ(got[0].items[1].scalar, 0x6161u);
  EXPECT_EQ(outer, 2);
}

// ---- User-action libraries. ----

std::string uaLibPath(const char *name) {
  return std::string(TW_UA_TARNWELL_DIR) + "/ualib/" + name + ".so";
}

std::string load(const char *name, int mustLoad, int *ok) {
  char msg[2048] = "untouched";
  TwkUserActionLibMainFn entry = nullptr;
  *ok = TwkLoadUserActionLibrary(name, mustLoad, &entry, msg, sizeof msg);
  if (*ok && mustLoad) {
    EXPECT_NE(entry, nullptr);
  }
  return *ok ? "" : msg;
}

class UserActionLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    setenv("TARNWELL", TW_UA_TARNWELL_DIR, 1);
  }
  void TearDown() override { unsetenv("TARNWELL"); }
};

// Each test library by name from $TARNWELL/ualib: the entry point answering
// 1, 0, leaving an error, or missing; the messages exactly.
TEST_F(UserActionLibraryTest, LoadsByNameWithItsEntryPoint) {
  int ok = 0;
  EXPECT_EQ(load("tw_ua_one", 1, &ok), "");
  EXPECT_EQ(ok, 1);
  const TwkUserActionRec *rec = TwkActFind("uaLibEcho");
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->function, nullptr);
  EXPECT_NE(rec->library, nullptr);

  const std::string one = uaLibPath("tw_ua_one");
  EXPECT_EQ(load("tw_ua_one", 1, &ok),
            "User action library 'tw_ua_one' is already loaded.\nThe full path of the loaded "
            "library is:\n  " +
                one + "\n");
  EXPECT_EQ(load(one.c_str(), 1, &ok),
            "User action library '" + one +
                "' is already loaded.\nIt was loaded with the name 'tw_ua_one'.\n");

  const std::string zero = uaLibPath("tw_ua_zero");
  EXPECT_EQ(load("tw_ua_zero", 1, &ok), "TwkLoadUserActionLibrary could not initialize " + zero +
                                            " \n  Reason: user action library is incompatible\n");
  EXPECT_EQ(ok, 0);
  // Unloaded: the action stays registered without a function.
  rec = TwkActFind("uaLibZero");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->function, nullptr);
  EXPECT_EQ(rec->library, nullptr);

  const std::string raise = uaLibPath("tw_ua_raise");
  const std::string raised = load("tw_ua_raise", 1, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(
      raised.rfind("TwkLoadUserActionLibrary could not initialize " + raise + " \n  Reason: ", 0),
      0u)
      << raised;
  EXPECT_NE(raised.find("uaLibRaise"), std::string::npos) << raised;
  EXPECT_EQ(TwkErr(nullptr), 0);

  const std::string none = uaLibPath("tw_ua_none");
  const std::string missing = load("tw_ua_none", 1, &ok);
  EXPECT_EQ(ok, 0);
  const std::string head = "TwkLoadUserActionLibrary could not find 'TwkUserActionLibMain' in " +
                           none + " \n  Reason: GetProcAddress(TwkUserActionLibMain)";
  EXPECT_EQ(missing.rfind(head, 0), 0u) << missing;
  EXPECT_EQ(missing.back(), '\n');

  // A library that is not there: 1 unless it must load.
  EXPECT_EQ(load("tw_ua_nowhere", 0, &ok), "");
  EXPECT_EQ(ok, 1);
  const std::string failed = load("tw_ua_nowhere", 1, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(failed.rfind("TwkLoadUserActionLibrary failed, LoadLibrary(tw_ua_nowhere)", 0), 0u)
      << failed;
  EXPECT_NE(failed.find("; Filename: tw_ua_nowhere"), std::string::npos) << failed;

  // The message is cut to the caller's buffer.
  char small[8];
  EXPECT_EQ(TwkLoadUserActionLibrary("tw_ua_none", 1, nullptr, small, sizeof small), 0);
  EXPECT_STREQ(small, "TwkLoad");
}

// The current directory is not searched: a library planted where the
// program runs is not loaded by its bare name.
TEST_F(UserActionLibraryTest, CurrentDirectoryIsNotSearched) {
  unsetenv("TARNWELL");
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tw_ua_cwd_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(uaLibPath("tw_ua_one"), dir / "tw_ua_planted.so",
                fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  int ok = 0;
  const std::string msg = load("tw_ua_planted", 1, &ok);
  fs::current_path(before);
  fs::remove_all(dir);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(msg.rfind("TwkLoadUserActionLibrary failed, ", 0), 0u) << msg;
}

// An action whose library refused it (or was unloaded) is answered with an
// error; its null function is never called.
TEST_F(UserActionLibraryTest, ActionWithoutFunctionAnswersAnError) {
  int ok = 0;
  (void)load("tw_ua_zero", 1, &ok);
  const TwkUserActionRec *rec = TwkActFind("uaLibZero");
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(rec->function, nullptr);
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaLibZero");
  scriptCalls(rig, answers, {actionCall(nameOop, {7})});
  rig.start();
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
  const auto got = answers.all();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].code, 101);
  const ErrorAnswer e = errorOf(got[0]);
  EXPECT_EQ(e.number, 2358);
  EXPECT_NE(e.message.find("uaLibZero"), std::string::npos) << e.message;
}

// A loaded library's action runs; unloading it takes its function away.
TEST_F(UserActionLibraryTest, UnloadLeavesTheActionWithoutFunction) {
  int ok = 0;
  (void)load("tw_ua_one", 1, &ok);  // may be loaded by an earlier test
  const TwkUserActionRec *rec = TwkActFind("uaLibEcho");
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->function, nullptr);
  PeerRig rig(false);
  Answers answers;
  const uint64_t nameOop = rig.session.store().addBytes(110849, "uaLibEcho");
  scriptCalls(rig, answers, {actionCall(nameOop, {0x5151})});
  rig.start();
  EXPECT_EQ(TwkExecuteStr("x", OOP_NIL), kFinal);
  rig.finish();
  const auto got = answers.all();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].code, 115);
  EXPECT_EQ(got[0].items[1].scalar, 0x5151u);

  TwkActDetachLibrary(rec->library);
  EXPECT_EQ(rec->function, nullptr);
  EXPECT_EQ(rec->library, nullptr);
}

}  // namespace user_action_test
