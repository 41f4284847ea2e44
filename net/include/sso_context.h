// SsoSupContext: the client half of a Kerberos single sign-on exchange.
//
// The context acquires the current user's outbound Kerberos credentials (the
// default credential cache) and then runs the security-context steps, each of
// which may leave a token for the peer and may want the peer's answer.  It
// sends and receives nothing itself: the launcher client and the Kerberos
// login move the tokens over their own connections.  The callers' loop:
//
//   SsoSupClientInit, SsoSupClientConnect;
//   while the output token is not empty: send it, SsoSupFreeOutputToken,
//     SsoSupAllocInputToken and read the peer's token into it, and
//     SsoSupClientConnect again unless the context is established;
//   read the established flag; SsoSupDestroy.
//
// The mechanism is GSSAPI of MIT Kerberos; the service is the Kerberos
// principal "TARNWELL64/<host>" of the default realm.  A context belongs to
// one exchange on one thread.
#ifndef TW_NET_SSO_CONTEXT_H
#define TW_NET_SSO_CONTEXT_H

#include <cstddef>
#include <cstdint>

struct SspiSupHandles;

struct SsoSupContext {
  uint8_t *inputToken;      // the peer's latest token (heap), or null
  uint64_t inputSize;       // its size
  uint8_t *outputToken;     // the token to send (heap), or null
  uint64_t outputLength;    // its length; 0: nothing to send
  SspiSupHandles *handles;  // credentials and security context; null until initialised
  uint8_t isClient;         // set by SsoSupClientInit
  uint8_t continueNeeded;   // the last step wants the peer's answer
  uint8_t established;      // the last step completed the security context
};

// "TARNWELL64/<host>" into out (size bytes): host unchanged when given, else
// the local host's fully qualified name.  Answers out, or null when no host
// is given and the local name cannot be found.
char *SsoSupServicePrincipal(const char *host, char *out, size_t size);

// Zeroes the context, marks it a client and acquires the credentials for the
// target principal.  1 or 0; after 0 the context still needs SsoSupDestroy.
int SsoSupClientInit(SsoSupContext *ctx, const char *targetPrincipal);
// One security-context step: consumes the input token (after the first
// step), leaves the next output token and sets the continue and established
// flags.  1 or 0.
int SsoSupClientConnect(SsoSupContext *ctx);

// A zeroed heap buffer of size bytes for the peer's next token (the previous
// one is freed).
void SsoSupAllocInputToken(SsoSupContext *ctx, uint64_t size);
void SsoSupFreeInputToken(SsoSupContext *ctx);
void SsoSupFreeOutputToken(SsoSupContext *ctx);
// Frees both tokens and, for a client context, the credentials, the security
// context and the handle block.  Harmless on a zeroed context and when called
// twice.
void SsoSupDestroy(SsoSupContext *ctx);

// The mechanism's half (sso_gss.cpp), used by the functions above.
int SspiSupClientInit(SsoSupContext *ctx, const char *targetPrincipal);
int SspiSupClientConnect(SsoSupContext *ctx);
void SspiSupFreeCredentials(SsoSupContext *ctx);

#endif
