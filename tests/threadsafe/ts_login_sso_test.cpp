// The Kerberos exchange of a passwordless thread-safe login against the
// stand-in session process, with a scripted security context: which
// requests carry which tokens, what the session process's answers do, the
// bound on an announced token, and that every failure ends the login with
// 4051 and no session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sso_context.h"
#include "support/ts_login_rig.h"
#include "ts_login.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace ts_login_sso_test {

using ts_test::TsLoginRig;
using ts_test::TsLoginRigOptions;

struct Round {
  std::string output;  // "": no token
  bool established = false;
  bool fails = false;
};

// The scripted context, installed for the object's lifetime.
class ScriptedSso {
 public:
  explicit ScriptedSso(std::vector<Round> rounds) : rounds_(std::move(rounds)) {
    active_ = this;
    static const TsSsoOps ops = {&principalOf, &init, &connect};
    tsSsoSetOpsForTest(&ops);
  }
  ~ScriptedSso() {
    tsSsoSetOpsForTest(nullptr);
    active_ = nullptr;
  }
  std::string principal;
  std::vector<std::string> inputs;

 private:
  static char *principalOf(const char *host, char *out, size_t size) {
    snprintf(out, size, "TARNWELL64/%s", host != nullptr ? host : "<local>");
    return out;
  }
  static int init(SsoSupContext *ctx, const char *p) {
    memset(ctx, 0, sizeof *ctx);
    active_->principal = p;
    return 1;
  }
  static int connect(SsoSupContext *ctx) {
    ScriptedSso *self = active_;
    const size_t step = self->inputs.size();
    self->inputs.emplace_back(reinterpret_cast<const char *>(ctx->inputToken),
                              ctx->inputToken != nullptr ? ctx->inputSize : 0);
    if (step >= self->rounds_.size() || self->rounds_[step].fails) return 0;
    const Round &r = self->rounds_[step];
    free(ctx->outputToken);
    ctx->outputToken = nullptr;
    ctx->outputLength = r.output.size();
    if (!r.output.empty()) {
      ctx->outputToken = static_cast<uint8_t *>(malloc(r.output.size()));
      memcpy(ctx->outputToken, r.output.data(), r.output.size());
    }
    ctx->established = r.established ? 1 : 0;
    ctx->continueNeeded = r.established ? 0 : 1;
    return 1;
  }
  static inline ScriptedSso *active_ = nullptr;
  std::vector<Round> rounds_;
};

struct Answer {
  bool accepted = true;
  uint32_t announced = 0;
  std::string token;  // written when announced > 0 and not empty
};

struct Case {
  const char *name;
  std::vector<Round> rounds;
  std::vector<Answer> answers;  // to 186, then to each 187
  bool succeeds;
  std::vector<std::string> sent;
};

TEST(TsLoginSsoTest, KerberosExchangeAgainstThePeer) {
  const Case cases[] = {
      {"186 then 187, the answer of 186 is the next input",
       {{"first-token"}, {"second-token", true}},
       {{true, 6, "answer"}, {true, 0, ""}},
       true,
       {"first-token", "second-token"}},
      {"the session process refuses the first token",
       {{"t1"}, {"t2", true}},
       {{false, 0, ""}},
       false,
       {"t1"}},
      {"an announced token beyond the bound",
       {{"t1"}, {"t2", true}},
       {{true, 70000, ""}},
       false,
       {"t1"}},
      {"the context fails at once", {{"", false, true}}, {}, false, {}},
      {"nothing to send and not established", {{""}}, {}, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TsLoginRigOptions o;
    o.login.capabilities = 0;
    o.login.password = "";
    o.login.passwordKind = 3;
    o.login.flags = 0x40 | TWK_LOGIN_QUIET | TWK_PASSWORDLESS_LOGIN;
    o.login.passwordIn177 = false;
    std::vector<std::string> received;
    size_t answered = 0;
    TsLoginRig rig(o);
    auto handler = [&](const peer::PeerCommand &cmd, peer::PeerReply &r) {
      ASSERT_EQ(cmd.items.size(), 2u);
      EXPECT_EQ(cmd.items[0].scalar, cmd.items[1].asText().size());
      EXPECT_EQ(cmd.code, received.empty() ? 186 : 187);
      received.push_back(cmd.items[1].asText());
      const Answer a = answered < c.answers.size() ? c.answers[answered] : Answer{false, 0, ""};
      ++answered;
      r.out.boolItem(a.accepted ? 1 : 0);
      r.out.uint32(a.announced);
      if (a.announced > 0 && !a.token.empty()) r.out.byteArray(a.token);
    };
    rig.session.on(186, 2, handler);
    rig.session.on(187, 2, handler);
    ScriptedSso sso(c.rounds);
    const std::string nrs = rig.serviceNrs();
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), "tarnwell", "",
                               TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
    if (c.succeeds) {
      ASSERT_NE(s, nullptr) << err.number << " " << err.message;
      // A loopback session process: the principal names no host.
      EXPECT_EQ(sso.principal, "TARNWELL64/<local>");
      EXPECT_EQ(sso.inputs, (std::vector<std::string>{"", "answer"}));
      EXPECT_EQ(TwkTsLogout(s, &err), 1);
    } else {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(err.number, 4051);
      EXPECT_STREQ(err.message,
                   "Login failed:  the userId/password combination is invalid or expired.");
    }
    EXPECT_TRUE(rig.vell->waitDone(10000));
    rig.vell->stop();
    EXPECT_EQ(received, c.sent);
    EXPECT_EQ(rig.problems(), "");
  }
}

// The session process is on this host for a loopback address or the whole
// name "localhost" (any case); a name that only contains part of it, or
// another address, is a remote host whose principal is asked for.
TEST(TsLoginSsoTest, WhichPeerNamesAreThisHost) {
  struct Case {
    const char *name;
    bool local;
  };
  const Case cases[] = {
      {"127.0.0.1", true},    {"127.1.2.3", true},
      {"::1", true},          {"::ffff:127.0.0.1", true},
      {"localhost", true},    {"LocalHost", true},
      {"local", false},       {"host", false},
      {"localhost.", false},  {"localhost2", false},
      {"mylocalhost", false}, {"10.0.0.1", false},
      {"::2", false},         {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(tsSsoPeerIsLocal(c.name), c.local) << "\"" << c.name << "\"";
  }
}

}  // namespace ts_login_sso_test
