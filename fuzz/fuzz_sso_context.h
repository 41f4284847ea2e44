// A scripted Kerberos security context for the login fuzz targets: it sends
// a token at every step, is established once the peer's token begins with
// 'E' and fails at an 'F', so that the fuzzed replies decide the exchange.
#ifndef TW_FUZZ_FUZZ_SSO_CONTEXT_H
#define TW_FUZZ_FUZZ_SSO_CONTEXT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sso_context.h"

inline char *FuzzSsoServicePrincipal(const char *host, char *out, size_t size) {
  snprintf(out, size, "TARNWELL64/%s", host != nullptr ? host : "localhost");
  return out;
}

inline int FuzzSsoClientInit(SsoSupContext *ctx, const char *) {
  memset(ctx, 0, sizeof *ctx);
  return 1;
}

inline int FuzzSsoClientConnect(SsoSupContext *ctx) {
  const uint8_t first = ctx->inputToken != nullptr && ctx->inputSize > 0 ? ctx->inputToken[0] : 0;
  if (first == 'E') {
    ctx->established = 1;
    ctx->continueNeeded = 0;
    return 1;
  }
  if (first == 'F') return 0;
  free(ctx->outputToken);
  ctx->outputToken = static_cast<uint8_t *>(malloc(8));
  if (ctx->outputToken == nullptr) return 0;
  memcpy(ctx->outputToken, "KRBTOKEN", 8);
  ctx->outputLength = 8;
  ctx->continueNeeded = 1;
  return 1;
}

#endif
