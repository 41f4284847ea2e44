// The Kerberos exchange of a passwordless thread-safe login: after the first
// reply and the start of TLS the client runs its security context against
// the session process's service principal and carries the tokens in
// requests 186 (the first) and 187 (every later one).  Any failure ends the
// login with 4051, the text of a refused login.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "host_error.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "socket.h"
#include "sso_context.h"
#include "ts_login.h"
#include "ts_socket_pair.h"

namespace {

constexpr int kRequestStart = 186;
constexpr int kRequestContinue = 187;
constexpr size_t kNameSize = 1024;
constexpr const char *kLoginRefused =
    "Login failed:  the userId/password combination is invalid or expired.";

const TsSsoOps kKerberosOps = {SsoSupServicePrincipal, SsoSupClientInit, SsoSupClientConnect};
const TsSsoOps *gOps = &kKerberosOps;

// The context (its tokens and security handles) goes with the failure.
[[noreturn]] void ssoFail(TsTransport *t) {
  PlxFreeSsoContext(t);
  plxThrowError(t, TWK_ERR_LOGIN_FAILED, kLoginRefused);
}

}  // namespace

bool tsSsoPeerIsLocal(const char *peerName) {
  return SocketIsLoopbackText(peerName) || strcasecmp(peerName, "localhost") == 0;
}

void tsSsoSetOpsForTest(const TsSsoOps *ops) {
  gOps = ops != nullptr ? ops : &kKerberosOps;
}

void tsDoPasswordlessLogin(TsTransport *t) {
  SsoSupContext *ctx = PlxAllocSsoContext(t);
  HostError err;
  HostErrorClear(&err);
  int local = 0;
  if (!SocketGetPeerInfo(t->netConnection.socket, t->peerName, sizeof t->peerName, nullptr, 0, &err,
                         &local, 0)) {
    ssoFail(t);
  }
  t->clientOnLocalNode = tsSsoPeerIsLocal(t->peerName) ? 1 : 0;
  char principal[kNameSize + 32];
  if (gOps->servicePrincipal(t->clientOnLocalNode ? nullptr : t->peerName, principal,
                             sizeof principal) == nullptr ||
      !gOps->clientInit(ctx, principal)) {
    ssoFail(t);
  }
  int code = kRequestStart;
  for (;;) {
    if (!gOps->clientConnect(ctx)) ssoFail(t);
    if (ctx->outputLength == 0) {
      // Nothing to send: established with the last token the peer
      // accepted, or stuck (another step would see the same input again).
      if (!ctx->established) ssoFail(t);
      break;
    }
    PlxBeginCmdTs(t, code);
    PlxSendInt32(t, static_cast<uint32_t>(ctx->outputLength), PlxArg::UINT);
    PlxSendByteArray(t, ctx->outputToken, static_cast<int64_t>(ctx->outputLength));
    PlxFinishCmdTs(t);
    SsoSupFreeOutputToken(ctx);
    code = kRequestContinue;
    const bool accepted = PlxReadBool(t) != 0;
    const uint32_t n = PlxReadUInt(t);
    // The announced length is bounded before anything is allocated for it.
    if (n > TS_SSO_MAX_TOKEN) ssoFail(t);
    if (n > 0) {
      SsoSupAllocInputToken(ctx, n);
      // A shorter array would hand zeroes to the security layer as if the
      // peer had sent them.
      if (AssembleByteArray(t, ctx->inputToken, n) != static_cast<int64_t>(n)) ssoFail(t);
    } else {
      SsoSupFreeInputToken(ctx);
    }
    PlxReleaseRecv(t);
    if (!accepted) ssoFail(t);
    if (ctx->established) break;
  }
  PlxFreeSsoContext(t);
}
