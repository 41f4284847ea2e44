// The probe's TLS: the TLS library's own calls, looked up in the copy that
// the client library loaded.  The test programs do not link it: a cold run's
// children must load and start it as a new process does.  OpenSSL's headers
// give the calls' types and constants; SRP, which the logins speak, is
// deprecated there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "alloc_fail_tls_probe.h"

#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>

#include "plx_ssl_ciphers.h"

namespace alloc_fail_tls_probe {

#define ALLOC_FAIL_TLS_CALLS(X)        \
  X(OPENSSL_init_crypto)               \
  X(OSSL_LIB_CTX_get0_global_default)  \
  X(OPENSSL_init_ssl)                  \
  X(RAND_get0_primary)                 \
  X(ERR_clear_error)                   \
  X(TLS_client_method)                 \
  X(TLS_server_method)                 \
  X(SSL_CTX_new)                       \
  X(SSL_CTX_free)                      \
  X(SSL_CTX_ctrl)                      \
  X(SSL_CTX_set_cipher_list)           \
  X(SSL_CTX_set_srp_strength)          \
  X(SSL_CTX_set_srp_username)          \
  X(SSL_CTX_set_srp_password)          \
  X(SSL_CTX_set_srp_username_callback) \
  X(SSL_CTX_set_srp_cb_arg)            \
  X(SSL_new)                           \
  X(SSL_free)                          \
  X(SSL_set_srp_server_param_pw)       \
  X(BIO_new_bio_pair)                  \
  X(SSL_set_bio)                       \
  X(SSL_set_connect_state)             \
  X(SSL_set_accept_state)              \
  X(SSL_do_handshake)                  \
  X(SSL_get_error)

struct Tls {
#define ALLOC_FAIL_TLS_MEMBER(name) decltype(&::name) name = nullptr;
  ALLOC_FAIL_TLS_CALLS(ALLOC_FAIL_TLS_MEMBER)
#undef ALLOC_FAIL_TLS_MEMBER

  // false when the library lacks one of them.
  bool bind(void *handle) {
    bool all = true;
#define ALLOC_FAIL_TLS_LOOKUP(name)                                 \
  name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  all = all && name != nullptr;
    ALLOC_FAIL_TLS_CALLS(ALLOC_FAIL_TLS_LOOKUP)
#undef ALLOC_FAIL_TLS_LOOKUP
    return all;
  }
};

#undef ALLOC_FAIL_TLS_CALLS

// The binding's start-up (net/ssl_library.cpp): the crypto strings, all
// ciphers and digests and the configuration, the default library context,
// the TLS strings, the primary random generator.  A once-only step that
// failed answers failure again here.
bool startUp(const Tls &t) {
  constexpr uint64_t kInitCrypto = OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                   OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG;
  return t.OPENSSL_init_crypto(kInitCrypto, nullptr) != 0 &&
         t.OSSL_LIB_CTX_get0_global_default() != nullptr &&
         t.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr) != 0 &&
         t.RAND_get0_primary(nullptr) != nullptr;
}

// The SRP user of the probe's handshakes; the group is the smallest the
// client takes, as the stand-ins' is.
char kUser[] = "probe";
char kPassword[] = "probe-password";
constexpr const char *kSrpGroup = "1024";
static_assert(kPlxSslSrpMinGroupBits == 1024);

// The server's answer to the client's user name: a throw-away verifier, made
// from the probe's password with a new salt.  arg: the Tls.
int serverVerifier(SSL *ssl, int *alert, void *arg) {
  const Tls *t = static_cast<const Tls *>(arg);
  if (t->SSL_set_srp_server_param_pw(ssl, kUser, kPassword, kSrpGroup) == 1) return SSL_ERROR_NONE;
  *alert = SSL_AD_INTERNAL_ERROR;
  return SSL3_AL_FATAL;
}

// A context of mode (srp or anonymous), client or server; null where the
// TLS library refuses it.  A client context asks what the login's TLS state
// asks: its SRP one goes no higher than TLS 1.2, its anonymous one leaves the
// version open.  A server takes the same list and answers with TLS 1.2, as
// the stand-ins do.
SSL_CTX *makeContext(const Tls &t, bool srp, bool client) {
  SSL_CTX *ctx = t.SSL_CTX_new(client ? t.TLS_client_method() : t.TLS_server_method());
  if (ctx == nullptr) return nullptr;
  const bool capped = srp || !client;
  const long maxVersion = client ? kPlxSslSrpMaxVersion : TLS1_2_VERSION;
  bool ok =
      (!capped || t.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, maxVersion, nullptr) == 1) &&
      t.SSL_CTX_set_cipher_list(ctx, srp ? kPlxSslSrpCiphers : kPlxSslAnonCiphers) == 1;
  if (ok && srp && client) {
    t.SSL_CTX_set_srp_strength(ctx, kPlxSslSrpMinGroupBits);
    ok = t.SSL_CTX_set_srp_username(ctx, kUser) == 1 &&
         t.SSL_CTX_set_srp_password(ctx, kPassword) == 1;
  } else if (ok && srp) {
    // The callback is also what lets the server choose an SRP suite.
    ok = t.SSL_CTX_set_srp_username_callback(ctx, serverVerifier) == 1 &&
         t.SSL_CTX_set_srp_cb_arg(ctx, const_cast<Tls *>(&t)) == 1;
  }
  if (!ok) {
    t.SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// Whether a call that answered rc leaves the handshake going.
bool goesOn(const Tls &t, SSL *ssl, int rc) {
  if (rc == 1) return true;
  const int code = t.SSL_get_error(ssl, rc);
  return code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
}

// A handshake of a client of clientContext with a server of the same mode
// (srp or anonymous) over a pair of memory BIOs, each side driven in turn;
// true when both have finished.  A TLS 1.2 handshake takes three turns and
// a refused one ends in an error: the bound on the turns is only a net.
bool handshake(const Tls &t, SSL_CTX *clientContext, bool srp) {
  constexpr int kTurns = 8;
  SSL_CTX *serverContext = makeContext(t, srp, false);
  SSL *client = t.SSL_new(clientContext);
  SSL *server = serverContext != nullptr ? t.SSL_new(serverContext) : nullptr;
  BIO *clientEnd = nullptr;
  BIO *serverEnd = nullptr;
  bool ok = client != nullptr && server != nullptr &&
            t.BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0) == 1;
  bool done = false;
  if (ok) {
    // Each SSL takes its end's one reference.
    t.SSL_set_bio(client, clientEnd, clientEnd);
    t.SSL_set_bio(server, serverEnd, serverEnd);
    t.SSL_set_connect_state(client);
    t.SSL_set_accept_state(server);
    for (int turn = 0; turn < kTurns && ok && !done; turn++) {
      const int c = t.SSL_do_handshake(client);
      const int s = t.SSL_do_handshake(server);
      done = c == 1 && s == 1;
      ok = goesOn(t, client, c) && goesOn(t, server, s);
    }
  }
  t.SSL_free(client);
  t.SSL_free(server);
  t.SSL_CTX_free(serverContext);
  return done;
}

// The steps in the order a login takes them (the SRP context, made while
// the login is prepared; the launcher call's anonymous context and
// handshake; the session's SRP handshake), each only where asked or where a
// step asked needs it.
unsigned refusals(const Tls &t, unsigned asked) {
  if (!startUp(t)) return kAllocFailTlsEverything;
  unsigned refused = 0;
  SSL_CTX *srp = nullptr;
  SSL_CTX *anon = nullptr;
  if ((asked & (kAllocFailTlsSrpContext | kAllocFailTlsSrpHandshake)) != 0) {
    srp = makeContext(t, true, true);
    if (srp == nullptr) refused |= kAllocFailTlsSrpContext | kAllocFailTlsSrpHandshake;
  }
  if ((asked & (kAllocFailTlsAnonContext | kAllocFailTlsAnonHandshake)) != 0) {
    anon = makeContext(t, false, true);
    if (anon == nullptr) refused |= kAllocFailTlsAnonContext | kAllocFailTlsAnonHandshake;
  }
  if (anon != nullptr && (asked & kAllocFailTlsAnonHandshake) != 0 && !handshake(t, anon, false)) {
    refused |= kAllocFailTlsAnonHandshake;
  }
  if (srp != nullptr && (asked & kAllocFailTlsSrpHandshake) != 0 && !handshake(t, srp, true)) {
    refused |= kAllocFailTlsSrpHandshake;
  }
  t.SSL_CTX_free(anon);
  t.SSL_CTX_free(srp);
  return refused;
}

}  // namespace alloc_fail_tls_probe

unsigned AllocFailTlsRefusals(unsigned asked) {
  void *handle = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return 0;
  alloc_fail_tls_probe::Tls t;
  // A library without the calls excuses nothing.
  unsigned refused = 0;
  if (t.bind(handle)) {
    // The login's queue of errors has been read: the probe starts from an
    // empty one and leaves none of its own.
    t.ERR_clear_error();
    refused = alloc_fail_tls_probe::refusals(t, asked);
    t.ERR_clear_error();
  }
  dlclose(handle);
  return refused;
}

void AllocFailTlsRefusalsText(unsigned refusals, char *out, size_t size) {
  static constexpr struct {
    unsigned bit;
    const char *name;
  } kSteps[] = {
      {kAllocFailTlsStartUp, "start-up"},
      {kAllocFailTlsSrpContext, "SRP context"},
      {kAllocFailTlsAnonContext, "anonymous context"},
      {kAllocFailTlsAnonHandshake, "anonymous handshake"},
      {kAllocFailTlsSrpHandshake, "SRP handshake"},
  };
  size_t used = 0;
  if (size > 0) out[0] = '\0';
  for (const auto &step : kSteps) {
    if ((refusals & step.bit) == 0 || used >= size) continue;
    const int n = snprintf(out + used, size - used, "%s%s", used > 0 ? ", " : "", step.name);
    if (n > 0) used += static_cast<size_t>(n);
  }
  if (refusals == 0) snprintf(out, size, "nothing");
}
