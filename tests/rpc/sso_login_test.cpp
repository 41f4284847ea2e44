// The Kerberos handshake of a passwordless login against the stand-in
// session process, with a scripted security context: which requests carry
// which tokens, what the session process's answers do, and that every
// failure ends the login with 4051 for TwkErr and the session gone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rpc_session_table.h"
#include "support/login_rig.h"
#include "support/sso_script.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_login.h"
#include "twk_session.h"

namespace sso_login_test {

using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;
using rpc_test::ScriptedSso;
using rpc_test::SsoRound;

// One answer of the session process to a token request.
struct PeerAnswer {
  bool goOn = true;
  uint32_t announced = 0;  // the UINT
  std::string token;       // the BYTE_ARRAY, written when announced > 0
};

struct Case {
  const char *name;
  std::vector<SsoRound> rounds;
  std::vector<PeerAnswer> answers;  // to 186, then to each 187
  bool succeeds;
  std::vector<std::string> sent;        // tokens the session process received, in order
  std::vector<std::string> inputsSeen;  // input tokens the context's steps saw
};

std::vector<Case> cases() {
  return {
      {"186 then 187, the answer of 186 is the next input",
       {{"first-token"}, {"second-token", true}},
       {{true, 6, "answer"}, {true, 0, ""}},
       true,
       {"first-token", "second-token"},
       {"", "answer"}},
      {"an answer with no token leaves the next input empty",
       {{"t1"}, {"t2"}, {"t3", true}},
       {{true, 0, ""}, {true, 2, "ok"}, {true, 0, ""}},
       true,
       {"t1", "t2", "t3"},
       {"", "", "ok"}},
      {"established with the first token: one request 186",
       {{"only", true}},
       {{true, 0, ""}},
       true,
       {"only"},
       {""}},
      {"go-on false to the first token ends the login after one 186",
       {{"first"}, {"never-sent"}},
       {{false, 0, ""}},
       false,
       {"first"},
       {""}},
      {"the first step failing sends nothing", {{"", false, true}}, {}, false, {}, {""}},
      {"a step that neither sends nor establishes cannot go on", {{""}}, {}, false, {}, {""}},
      {"a hostile token length is refused before anything is allocated",
       {{"first"}, {"never-sent"}},
       {{true, 0x7fffffff, ""}},
       false,
       {"first"},
       {""}},
      {"a token just over the limit is refused even when it arrives whole",
       {{"first"}, {"never-sent", true}},
       {{true, 65537, std::string(65537, 'k')}},
       false,
       {"first"},
       {""}},
      {"a token array shorter than announced is an error",
       {{"first"}, {"never-sent"}},
       {{true, 10, "four"}},
       false,
       {"first"},
       {""}},
  };
}

class SsoLoginTest : public ::testing::TestWithParam<size_t> {};

TEST_P(SsoLoginTest, AgainstThePeer) {
  const Case c = cases()[GetParam()];
  SCOPED_TRACE(c.name);
  LoginRigOptions opts;
  opts.login.capabilities = 0;
  opts.login.password = "";
  opts.login.passwordKind = 2;
  opts.login.flags = 0x200 | TWK_PASSWORDLESS_LOGIN;
  opts.login.passwordIn177 = false;
  // Written by the peer's thread: declared before the rig that joins it.
  std::vector<std::pair<int, std::string>> received;
  size_t answered = 0;
  LoginRig rig(opts);
  auto handler = [&](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    const uint8_t code = cmd.code;
    std::string token;
    if (cmd.items.size() == 2) {
      token = cmd.items[1].asText();
      EXPECT_EQ(cmd.items[0].scalar, token.size());
    }
    received.emplace_back(code, token);
    const PeerAnswer a =
        answered < c.answers.size() ? c.answers[answered] : PeerAnswer{false, 0, ""};
    ++answered;
    r.out.boolItem(a.goOn ? 1 : 0);
    r.out.uint32(a.announced);
    if (a.announced > 0) r.out.byteArray(a.token);
  };
  rig.session.on(186, 2, handler);
  rig.session.on(187, 2, handler);
  rig.configureClient();
  std::optional<ScriptedSso> sso;
  sso.emplace(c.rounds);
  testing::internal::CaptureStdout();
  const int answer = TwkLoginEx_("tarnwell", nullptr, 0, -1, nullptr);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(answer, c.succeeds ? 1 : 0);
  // A failed handshake is told through the error record alone; the
  // application's standard output is not the library's to write on.
  if (!c.succeeds) {
    EXPECT_EQ(printed, "");
  }
  EXPECT_EQ(sso->inputs(), c.inputsSeen);
  // The session process runs on this host: the principal names no host.
  if (!c.inputsSeen.empty()) {
    EXPECT_EQ(sso->principal(), "TARNWELL64/<local>");
  }
  if (c.succeeds) {
    EXPECT_EQ(TwkGetSessionId(), 1);
    TwkLogout();
  } else {
    EXPECT_EQ(TwkGetSessionId(), 0);
    EXPECT_EQ(TwkSessionInUse(1), 0);
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    EXPECT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, 4051);
    EXPECT_NE(strstr(err.message, "Login failed:  the userId/password combination is invalid"),
              nullptr)
        << err.message;
  }
  rig.waitServed();
  ASSERT_EQ(received.size(), c.sent.size());
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].first, i == 0 ? 186 : 187);
    EXPECT_EQ(received[i].second, c.sent[i]);
  }
  // A failed handshake never reaches request 177.
  EXPECT_EQ(rig.login.finishItems().empty(), !c.succeeds);
}

INSTANTIATE_TEST_SUITE_P(Handshake, SsoLoginTest, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                           std::string n = cases()[info.param].name;
                           for (char &ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return n;
                         });

}  // namespace sso_login_test
