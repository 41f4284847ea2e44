// The Kerberos handshake of a passwordless login (requests 186 and 187).
#ifndef TW_RPC_SSO_LOGIN_H
#define TW_RPC_SSO_LOGIN_H

#include <cstddef>
#include <cstdint>

struct SsoSupContext;

// The single-sign-on step of the password login (TwkSupSsoStepFn): runs the
// client security context against the session process.  Answers 1 when the
// context is established and every token was accepted; otherwise it
// records 4051 (fatal) in the session's record and unwinds.
int rpcDoSsoHandshake(int sessionId, const char *hostGiven);

// The security context the handshake drives: the Kerberos one unless a test
// installs a scripted one (null restores it).
struct RpcSsoOps {
  char *(*servicePrincipal)(const char *host, char *out, size_t size);
  int (*clientInit)(SsoSupContext *ctx, const char *targetPrincipal);
  int (*clientConnect)(SsoSupContext *ctx);
};
void rpcSsoSetOps(const RpcSsoOps *ops);

// The largest token the handshake accepts from the session process; a
// longer announcement fails the login before anything is allocated.
constexpr uint32_t RPC_SSO_MAX_TOKEN = 65536;

#endif
