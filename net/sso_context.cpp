// The token buffers and life cycle of a single sign-on context; the Kerberos
// calls themselves are in sso_gss.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_error.h"
#include "socket.h"
#include "sso_context.h"
#include "utl_memory.h"

char *SsoSupServicePrincipal(const char *host, char *out, size_t size) {
  if (out == nullptr || size == 0) return nullptr;
  char fqdn[1024];
  if (host == nullptr) {
    HostError err;
    HostErrorClear(&err);
    if (!SocketGetFqdnForHost(nullptr, fqdn, sizeof fqdn, &err)) return nullptr;
    host = fqdn;
  }
  snprintf(out, size, "TARNWELL64/%s", host);
  return out;
}

int SsoSupClientInit(SsoSupContext *ctx, const char *targetPrincipal) {
  memset(ctx, 0, sizeof *ctx);
  ctx->isClient = 1;
  return SspiSupClientInit(ctx, targetPrincipal);
}

int SsoSupClientConnect(SsoSupContext *ctx) {
  return SspiSupClientConnect(ctx);
}

void SsoSupAllocInputToken(SsoSupContext *ctx, uint64_t size) {
  SsoSupFreeInputToken(ctx);
  // One byte more than asked, so that an empty token still has a buffer.  A
  // size with no room for that byte (or past this build's address space)
  // asks for everything, which fails as any allocation that cannot be met
  // does, rather than wrapping to a small buffer.
  const size_t bytes =
      size >= static_cast<uint64_t>(SIZE_MAX) ? SIZE_MAX : static_cast<size_t>(size) + 1;
  ctx->inputToken = static_cast<uint8_t *>(UtlMalloc(bytes, "SsoSupAllocInputToken"));
  memset(ctx->inputToken, 0, bytes);
  ctx->inputSize = size;
}

void SsoSupFreeInputToken(SsoSupContext *ctx) {
  free(ctx->inputToken);
  ctx->inputToken = nullptr;
  ctx->inputSize = 0;
}

void SsoSupFreeOutputToken(SsoSupContext *ctx) {
  free(ctx->outputToken);
  ctx->outputToken = nullptr;
  ctx->outputLength = 0;
}

void SsoSupDestroy(SsoSupContext *ctx) {
  SsoSupFreeInputToken(ctx);
  SsoSupFreeOutputToken(ctx);
  if (ctx->isClient) SspiSupFreeCredentials(ctx);
}
