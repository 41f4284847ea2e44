// Kerberos single sign-on: service principals, the context's life cycle, and
// tokens made with a real ticket from a throwaway realm, accepted by the
// service's keytab as the peer would.
#include "sso_context.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host_error.h"
#include "socket.h"
#include "support/kdc_realm.h"
#include "tw_debug.h"

namespace {

// The principal is the fixed prefix, a slash and the host exactly as given, case included; with no
// host it uses the local FQDN and is null when that lookup fails.
TEST(SsoSupServicePrincipal, NamesTheGivenHostUnchangedElseTheLocalFqdn) {
  char out[300];
  EXPECT_STREQ(SsoSupServicePrincipal("peerhost.tarnwell.test", out, sizeof out),
               "TARNWELL64/peerhost.tarnwell.test");
  EXPECT_STREQ(SsoSupServicePrincipal("Mixed.Case.Example", out, sizeof out),
               "TARNWELL64/Mixed.Case.Example");

  char fqdn[1024];
  HostError err;
  HostErrorClear(&err);
  // The test finds the local FQDN itself to compare: a result of 0 means there is none, and then
  // the principal must be null.
  const int haveFqdn = SocketGetFqdnForHost(nullptr, fqdn, sizeof fqdn, &err);
  char *local = SsoSupServicePrincipal(nullptr, out, sizeof out);
  if (haveFqdn) {
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(std::string(local), std::string("TARNWELL64/") + fqdn);
  } else {
    EXPECT_EQ(local, nullptr);
  }
}

// A zeroed context is the starting state; destroying it twice shows destroy leaves something
// destroy accepts again.
TEST(SsoSupContext, DestroyOfAZeroedContextFreesNothingAndMayRepeat) {
  SsoSupContext ctx;
  memset(&ctx, 0, sizeof ctx);
  SsoSupDestroy(&ctx);
  SsoSupDestroy(&ctx);
  EXPECT_EQ(ctx.handles, nullptr);

  // Allocation records both the buffer and its size; a second allocation of size 0 replaces the
  // first, and destroy nulls the buffer.
  SsoSupAllocInputToken(&ctx, 16);
  ASSERT_NE(ctx.inputToken, nullptr);
  EXPECT_EQ(ctx.inputSize, 16u);
  SsoSupAllocInputToken(&ctx, 0);  // replaces the first buffer
  EXPECT_EQ(ctx.inputSize, 0u);
  SsoSupDestroy(&ctx);
  EXPECT_EQ(ctx.inputToken, nullptr);
}

TEST(SsoSupContext, AStepBeforeInitialisationFails) {
  SsoSupContext ctx;
  memset(&ctx, 0, sizeof ctx);
  // A zeroed context was never initialised, so the step returns 0.
  EXPECT_EQ(SsoSupClientConnect(&ctx), 0);
}

// One realm per process, made by the first test that needs it.
class SsoRealm : public testing::Test {
 protected:
  // Runs once before the suite's first test; missing programs or a failed start are only recorded
  // here, so SetUp can skip or fail each test on its own.
  static void SetUpTestSuite() {
    missing_ = KdcRealm::missingPrograms();
    if (!missing_.empty()) return;
    realm_ = std::make_unique<KdcRealm>();
    started_ = realm_->start();
    if (!started_) return;
    // The SSO trace goes to the realm's directory.
    setenv("TW_DEBUG_SSO_LOG_DIR", realm_->dir().c_str(), 1);
    traceOn_ = TwDebugInit(TW_DEBUG_KIND_SSO) != 0;
    // For example, pid 4242 gives <dir>/TwSSODebug_4242.log.
    trace_ = realm_->dir() + "/TwSSODebug_" + std::to_string(getpid()) + ".log";
  }
  // Resetting runs KdcRealm's destructor, which stops the KDC and removes the realm directory.
  static void TearDownTestSuite() { realm_.reset(); }

  void SetUp() override {
    // Missing programs skip the test; installed programs whose realm failed to start fail it,
    // showing the realm's error.
    if (!missing_.empty()) GTEST_SKIP() << "Kerberos KDC programs not installed: " << missing_;
    ASSERT_TRUE(started_) << realm_->error();
  }

  static std::string traceText() {
    TwDebugFlush(TW_DEBUG_KIND_SSO);
    std::ifstream in(trace_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The peer's side: accepts the token with the service's keytab; answers the
  // client's name, or the failure.
  static std::string accept(const SsoSupContext &ctx) {
    OM_uint32 minor = 0;
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    // Acceptor credentials come from the default keytab, which KRB5_KTNAME points at the realm's
    // service keytab.
    if (GSS_ERROR(gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                   GSS_C_ACCEPT, &cred, nullptr, nullptr))) {
      return "acceptor has no credentials";
    }
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    // The token is taken from the context's output buffer and length as they are.
    gss_buffer_desc in{static_cast<size_t>(ctx.outputLength), ctx.outputToken};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    gss_name_t client = GSS_C_NO_NAME;
    // There is a single accept call with no loop, so anything but completion on the client's one
    // token is reported with its major status.
    OM_uint32 major = gss_accept_sec_context(&minor, &context, cred, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                             &client, nullptr, &out, nullptr, nullptr, nullptr);
    std::string answer;
    if (major == GSS_S_COMPLETE) {
      gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
      gss_display_name(&minor, client, &name, nullptr);
      answer.assign(static_cast<const char *>(name.value), name.length);
      gss_release_buffer(&minor, &name);
    } else {
      answer = "accept failed, major " + std::to_string(major);
    }
    // The output buffer and any context or client name are released whatever the outcome.
    gss_release_buffer(&minor, &out);
    if (client != GSS_C_NO_NAME) gss_release_name(&minor, &client);
    if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    gss_release_cred(&minor, &cred);
    return answer;
  }

  static std::string missing_;
  static std::unique_ptr<KdcRealm> realm_;
  static bool started_;
  static bool traceOn_;
  static std::string trace_;
};

// Out-of-class definitions for the fixture's static members.
std::string SsoRealm::missing_;
std::unique_ptr<KdcRealm> SsoRealm::realm_;
bool SsoRealm::started_ = false;
bool SsoRealm::traceOn_ = false;
std::string SsoRealm::trace_;

TEST_F(SsoRealm, ATokenMadeWithTheUsersTicketIsAcceptedByTheService) {
  char target[300];
  SsoSupServicePrincipal(KdcRealm::kServiceHost, target, sizeof target);
  SsoSupContext ctx;
  // The trace is appended to a failure message, so a failed step shows why.
  ASSERT_EQ(SsoSupClientInit(&ctx, target), 1) << traceText();
  EXPECT_EQ(ctx.isClient, 1);
  ASSERT_EQ(SsoSupClientConnect(&ctx), 1) << traceText();
  // One token, and the client's side is done with it.
  EXPECT_GT(ctx.outputLength, 0u);
  EXPECT_EQ(ctx.established, 1);
  EXPECT_EQ(ctx.continueNeeded, 0);
  // The acceptor must display the client as user@realm.
  EXPECT_EQ(accept(ctx), std::string(KdcRealm::kUser) + "@" + KdcRealm::kRealm);
  SsoSupDestroy(&ctx);
  EXPECT_EQ(ctx.handles, nullptr);
  EXPECT_EQ(ctx.outputToken, nullptr);

  ASSERT_TRUE(traceOn_);
  const std::string t = traceText();
  for (const char *line :
       {"*** Start SSPI tracing ***", "service name is: 'TARNWELL64/peerhost.tarnwell.test'\n",
        "Calling AcquireCredentialsHandle with package='kerberos'",
        "AcquireCredentialsHandle() result=GSS_S_COMPLETE (major 0x0, minor 0) "
        "success=ok",
        "QueryCredentialsHandle returned 'alice@TARNWELL.TEST'",
        "    SspiSupClientConnect: requesting security context for server "
        "'TARNWELL64/peerhost.tarnwell.test'",
        "  SspiSupClientConnect: sending 0 bytes to the peer",
        "InitializeSecurityContext() result=GSS_S_COMPLETE",
        "FreeCredentialsHandle() result=GSS_S_COMPLETE"}) {
    // Each expected line is matched as a substring anywhere in the trace.
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n---\n" << t;
  }
}

TEST_F(SsoRealm, AServiceThatTheRealmDoesNotKnowFailsTheStep) {
  SsoSupContext ctx;
  // A principal the KDC does not know still initialises, because credentials are acquired for the
  // user; only the token step fails, leaving no output.
  ASSERT_EQ(SsoSupClientInit(&ctx, "TARNWELL64/nohost.tarnwell.test"), 1);
  EXPECT_EQ(SsoSupClientConnect(&ctx), 0);
  EXPECT_EQ(ctx.outputLength, 0u);
  EXPECT_EQ(ctx.established, 0);
  SsoSupDestroy(&ctx);
  const std::string t = traceText();
  EXPECT_NE(t.find("InitializeSecurityContext() result=GSS_S_FAILURE"), std::string::npos) << t;
  EXPECT_NE(t.find("not found in Kerberos database success=fail"), std::string::npos) << t;
}

TEST_F(SsoRealm, WithoutACredentialCacheNoCredentialsAreAcquired) {
  // start() pointed KRB5CCNAME at the realm's cache; it is saved, swapped for a cache that does
  // not exist, and restored before the trace is checked.
  const std::string saved = getenv("KRB5CCNAME");
  setenv("KRB5CCNAME", ("FILE:" + realm_->dir() + "/no-such-ccache").c_str(), 1);
  SsoSupContext ctx;
  // Without a ticket, initialisation returns 0 and the later step returns 0 too.
  EXPECT_EQ(SsoSupClientInit(&ctx, "TARNWELL64/peerhost.tarnwell.test"), 0);
  EXPECT_EQ(SsoSupClientConnect(&ctx), 0);  // no credentials: no token either
  EXPECT_EQ(ctx.outputLength, 0u);
  SsoSupDestroy(&ctx);
  EXPECT_EQ(ctx.handles, nullptr);
  setenv("KRB5CCNAME", saved.c_str(), 1);
  const std::string t = traceText();
  EXPECT_NE(t.find("AcquireCredentialsHandle() result=GSS_S_NO_CRED"), std::string::npos) << t;
  EXPECT_NE(t.find("success=fail"), std::string::npos) << t;
}

}  // namespace

#ifndef TW_SANITIZED
// A token size with no room for the extra byte must not wrap to a tiny
// buffer: the allocation fails as any unmeetable one does (status 3).
TEST(SsoSupInputTokenDeathTest, LargestSizeDoesNotWrap) {
  // In 64-bit arithmetic UINT64_MAX + 1 is 0; the child must instead exit with code 3 and print
  // the malloc failure message.
  EXPECT_EXIT(
      {
        SsoSupContext ctx{};
        SsoSupAllocInputToken(&ctx, UINT64_MAX);
      },
      testing::ExitedWithCode(3), "malloc failure allocating");
}
#endif
