// The Kerberos handshake of a passwordless login: after the first reply and
// the start of TLS the client runs its security context against the
// session process's service principal and carries the tokens in requests
// 186 (the first) and 187 (every later one).
//
// Every failure records 4051 (fatal) in the session's record, frees the SSO
// context and unwinds to the login, which moves the record to slot 0 and
// releases the session (closing its socket).
//
// The principal's host: the host the application named for the session
// process, canonicalised by a forward lookup, when it named one by name;
// when it gave a numeric address (or none), the peer's name as the socket
// reports it, completed by the same lookup; no host at all (the local
// host's name) when the session process runs on the client's host.  A
// reverse lookup of the peer's address is never the only source of the
// name when the application gave one.
#include <cstdio>
#include <cstring>

#include "err_num.h"
#include "host_error.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "rpc_sso_login.h"
#include "socket.h"
#include "sso_context.h"
#include "tw_debug.h"
#include "utl_string.h"

namespace {

constexpr int kRequestStart = 186;
constexpr int kRequestContinue = 187;
constexpr size_t kNameSize = 1024;

const RpcSsoOps kKerberosOps = {SsoSupServicePrincipal, SsoSupClientInit, SsoSupClientConnect};
const RpcSsoOps *gOps = &kKerberosOps;

// 4051 (fatal) with ", " and the socket error's text when one is given.
[[noreturn]] void ssoFail(PlxSession *t, const HostError *err) {
  char text[kNameSize] = "";
  if (err != nullptr)
    snprintf(text, sizeof text, ", %s", HostErrorText(const_cast<HostError *>(err)));
  PlxFreeSsoContext(t);
  TwkErrorSType *record = &TwkSupCurrentSlot()->error;
  TwkSupFillError(TWK_ERR_LOGIN_FAILED, err != nullptr ? text : nullptr);
  record->fatal = 1;
  TwkSupSignalSessionError();
  UNWIND(TWK_UNWIND_ERROR);
}

// The host part of the service principal into fqdn; "" for the local host.
void principalHost(PlxSession *t, const char *hostGiven, char *fqdn) {
  fqdn[0] = '\0';
  HostError err;
  HostErrorClear(&err);
  int local = 0;
  if (!SocketGetPeerInfo(t->netConnection.socket, t->peerName, sizeof t->peerName, nullptr, 0, &err,
                         &local, 0)) {
    TwDebugPrint(TW_DEBUG_KIND_SSO, "rpcDoSsoHandshake: SocketGetPeerInfo() failed: %s\n",
                 HostErrorText(&err));
    ssoFail(t, &err);
  }
  t->clientOnLocalNode = local;
  TwDebugPrint(TW_DEBUG_KIND_SSO,
               "rpcDoSsoHandshake: peer name for socket %d is %s, clientOnLocalNode=%d\n",
               t->netConnection.socket, t->peerName, t->clientOnLocalNode);
  if (t->clientOnLocalNode) return;
  const bool named =
      hostGiven != nullptr && hostGiven[0] != '\0' && !SocketIsNumericAddress(hostGiven);
  const char *lookup = named ? hostGiven : t->peerName;
  if (!SocketGetFqdnForHost(lookup, fqdn, kNameSize, &err)) {
    printf("SocketGetFqdnForHost() failure for host %s, %s\n", lookup, HostErrorText(&err));
    fflush(stdout);
    ssoFail(t, &err);
  }
  TwDebugPrint(TW_DEBUG_KIND_SSO, "rpcDoSsoHandshake: FQDN from SocketGetFqdnForHost is %s\n",
               fqdn);
}

}  // namespace

void rpcSsoSetOps(const RpcSsoOps *ops) {
  gOps = ops != nullptr ? ops : &kKerberosOps;
}

int rpcDoSsoHandshake(int sessionId, const char *hostGiven) {
  TwDebugInit(TW_DEBUG_KIND_SSO);
  TwkSessionSlot *slot = TwkSupSlot(sessionId);
  PlxSession *t = slot->transport;
  SsoSupContext *ctx = PlxAllocSsoContext(t);
  char fqdn[kNameSize];
  principalHost(t, hostGiven, fqdn);
  char principal[kNameSize + 32];
  if (gOps->servicePrincipal(fqdn[0] != '\0' ? fqdn : nullptr, principal, sizeof principal) ==
          nullptr ||
      !gOps->clientInit(ctx, principal)) {
    ssoFail(t, nullptr);
  }
  TwDebugPrint(TW_DEBUG_KIND_SSO, "rpcDoSsoHandshake: service principal %s\n", principal);
  int code = kRequestStart;
  bool goOn = true;
  for (;;) {
    if (!gOps->clientConnect(ctx)) ssoFail(t, nullptr);
    if (ctx->outputLength == 0) {
      // Nothing to send and nothing established: another step would see
      // the same input again, so the exchange cannot go on.
      if (!ctx->established) ssoFail(t, nullptr);
      break;
    }
    PlxBeginCmd(t, code);
    PlxSendInt32(t, static_cast<uint32_t>(ctx->outputLength), PlxArg::UINT);
    PlxSendByteArray(t, ctx->outputToken, static_cast<int64_t>(ctx->outputLength));
    PlxFinishCmd(t);
    SsoSupFreeOutputToken(ctx);
    code = kRequestContinue;
    goOn = PlxReadBool(t) != 0;
    const uint32_t n = PlxReadUInt(t);
    if (n > RPC_SSO_MAX_TOKEN) {
      TwDebugPrint(TW_DEBUG_KIND_SSO, "rpcDoSsoHandshake: token of %u bytes refused (at most %u)\n",
                   n, RPC_SSO_MAX_TOKEN);
      ssoFail(t, nullptr);
    }
    if (n > 0) {
      SsoSupAllocInputToken(ctx, n);
      // A shorter array would hand zeroes to the security layer as if the
      // peer had sent them.
      if (AssembleByteArray(t, ctx->inputToken, n) != static_cast<int64_t>(n)) ssoFail(t, nullptr);
    } else {
      SsoSupFreeInputToken(ctx);
    }
    traceCallEnd(slot);
    if (ctx->established || !goOn) break;
  }
  if (!goOn) ssoFail(t, nullptr);
  slot->opcodeInProgress = 0;
  PlxFreeSsoContext(t);
  return 1;
}
