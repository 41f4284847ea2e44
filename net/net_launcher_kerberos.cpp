// The Kerberos exchange a launcher asks for with bit 1 of its answer byte:
// the client's tokens and the launcher's answers travel inside the call's
// TLS session, each framed as a 4-byte little-endian length and the token.
#include <cstring>
#include <vector>

#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "sso_context.h"

namespace {

// The frame limit is the size of the call's text buffer, and an outgoing token plus its 4-byte
// length prefix must fit within it.
constexpr size_t kFrameMax = NET_NEXIL_TEXT_SIZE;

// Reads exactly n bytes inside TLS.
bool readExact(NetNexilCall *call, PlxSslState *ssl, uint8_t *buf, uint32_t n) {
  // This loops because one readWithTimeout may deliver fewer bytes than asked for, with count
  // saying how many arrived; each pass starts the answer step's timeout again.
  uint32_t have = 0;
  while (have < n) {
    HostError err{};
    int timedOut = 0, count = 0;
    if (ssl->readWithTimeout(buf + have, static_cast<int>(n - have),
                             NetLauncherStepTimeoutMs(NetLauncherStep::kAnswer), &timedOut, &err,
                             &count) != 1) {
      // Any result other than 1, a timeout included, fails the call with the mapped errno and
      // text.
      NetNexilFail(call, "doKerberosHandshake: read failed, %d, %s", err.mappedErrno,
                   HostErrorText(&err));
      return false;
    }
    have += static_cast<uint32_t>(count);
  }
  return true;
}

// The context is destroyed on every path.
struct ContextGuard {
  SsoSupContext ctx;
  ContextGuard() { std::memset(&ctx, 0, sizeof ctx); }
  ~ContextGuard() { SsoSupDestroy(&ctx); }
};

}  // namespace

// Answers 1 once the security context is established, otherwise 0 after NetNexilFail has recorded
// why; kerberosRunning is left at 1 by every failure before the loop ends.
int NetNexilKerberosHandshake(NetNexilCall *call, PlxSslState *ssl) {
  call->kerberosRunning = 1;
  HostError err{};
  char host[NI_MAXHOST] = "", addr[SOCKET_ADDR_TEXT_SIZE] = "";
  int isLocal = 0;
  if (!SocketGetPeerInfo(call->socket, host, sizeof host, addr, sizeof addr, &err, &isLocal, 0)) {
    NetNexilFail(call, "SocketGetPeerInfo failed, %d, %s", err.mappedErrno, HostErrorText(&err));
    return 0;
  }
  char fqdn[NI_MAXHOST] = "";
  // The peer's name is preferred, and its address text is used when no name came back; a local
  // peer is named by this machine's host name instead.
  const char *name = host[0] != '\0' ? host : addr;
  if (isLocal) {
    SocketGetLocalHostName(host, sizeof host);
    name = host;
  }
  if (!SocketGetFqdnForHost(name, fqdn, sizeof fqdn, &err)) {
    NetNexilFail(call, "SocketGetFqdnForHost failed for host %s, %d, %s", name, err.mappedErrno,
                 HostErrorText(&err));
    return 0;
  }
  char principal[NI_MAXHOST + 32];
  SsoSupServicePrincipal(fqdn, principal, sizeof principal);

  // The guard zeroes the context before init, so SsoSupDestroy runs on a zeroed or initialised
  // context on every return, including init failure.
  ContextGuard guard;
  SsoSupContext *ctx = &guard.ctx;
  if (!SsoSupClientInit(ctx, principal)) {
    NetNexilFail(call, "SsoSupClientInit() failure %s", principal);
    return 0;
  }
  if (!SsoSupClientConnect(ctx)) {
    NetNexilFail(call, "SsoSupClientConnect failure: %s", principal);
    return 0;
  }
  std::vector<uint8_t> frame;
  // Each round sends the pending output token, reads the launcher's answer into the input token
  // and runs connect again; the loop ends when no output is left after a round.
  while (ctx->outputLength > 0) {
    // The sum is done in 64 bits, so adding 4 cannot wrap; for example, outputLength 1000 gives
    // need 1004, which is checked against kFrameMax.
    const uint64_t need = ctx->outputLength + 4;
    if (need > kFrameMax) {
      NetNexilFail(call, "doKerberosHandshake: output buffer size too samll.  have=%d, need=%d",
                   static_cast<int>(kFrameMax), static_cast<int>(need));
      return 0;
    }
    const uint32_t len = static_cast<uint32_t>(ctx->outputLength);
    // Little-endian prefix: a length of 500 (0x1F4) is sent as the bytes F4 01 00 00.
    frame.assign({static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                  static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)});
    frame.insert(frame.end(), ctx->outputToken, ctx->outputToken + len);
    if (ssl->sslWrite(frame.data(), static_cast<int>(frame.size())) !=
        static_cast<int>(frame.size())) {
      NetNexilFail(call, "doKerberosHandshake: sslWrite failed");
      return 0;
    }
    SsoSupFreeOutputToken(ctx);
    uint8_t word[4];
    if (!readExact(call, ssl, word, 4)) return 0;
    uint32_t tokenLength = 0;
    // has is 0 for a zero length or one with the top bit set, so no token is read, yet connect
    // still runs below while the context is not established.
    int has = NetKerberosFrameLength(word, &tokenLength);
    if (has < 0) {
      // Checked before anything is allocated for it.
      NetNexilFail(call, "doKerberosHandshake: token length from nexil too large");
      return 0;
    }
    if (has > 0) {
      SsoSupAllocInputToken(ctx, tokenLength);
      if (!readExact(call, ssl, ctx->inputToken, tokenLength)) return 0;
    }
    // Once established, connect is not called again, and the loop goes on only while output
    // remains.
    if (!ctx->established && !SsoSupClientConnect(ctx)) {
      NetNexilFail(call, "SsoSupClientConnect failure: %s", principal);
      return 0;
    }
  }
  // This is cleared before the established check, so a context left unestablished fails with the
  // flag at 0.
  call->kerberosRunning = 0;
  if (!ctx->established) {
    NetNexilFail(call, "doKerberosHandshake: security context not established");
    return 0;
  }
  return 1;
}
