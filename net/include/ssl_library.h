// SslLibrary: the process-wide binding of the TLS library (OpenSSL 3), which
// is loaded at run time and never linked.  Every OpenSSL function that the
// system calls goes through a wrapper below; while the SSL debug trace is on
// each call writes a numbered entry with its arguments and result.
//
// Binding looks up every exported name of the installed version (the
// "OPENSSL_fork_" ones excepted), so a library of another version is
// refused.  A successful binding is done once per process; a failed one is
// tried again by the next request.  Callers serialise bindings; wrappers may
// run on any thread once bound, and are never called on an unbound object.
#ifndef TW_NET_SSL_LIBRARY_H
#define TW_NET_SSL_LIBRARY_H

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/lhash.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/stack.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "ssl_function_table.h"

// The system's own certificate attributes.
struct SslCustomOid {
  const char *oid;
  const char *shortName;
  const char *longName;
};
constexpr int SSL_CUSTOM_OID_COUNT = 4;
extern const SslCustomOid SslCustomOids[SSL_CUSTOM_OID_COUNT];

// The OpenSSL functions that the system calls: return type, name, parameters,
// arguments.  The function-pointer types (SslFn_<name>) are declared from
// these and checked against OpenSSL's own declarations at compile time.
// SSL_CTX_set_srp_username and SSL_CTX_set_srp_password are declared apart:
// their traces differ from the rule (a name as text, a password never).
#define TW_SSL_FUNCTIONS(X)                                                                        \
  X(int, OPENSSL_init_crypto, (uint64_t opts, const OPENSSL_INIT_SETTINGS *settings),              \
    (opts, settings))                                                                              \
  X(int, OPENSSL_init_ssl, (uint64_t opts, const OPENSSL_INIT_SETTINGS *settings),                 \
    (opts, settings))                                                                              \
  X(OSSL_LIB_CTX *, OSSL_LIB_CTX_get0_global_default, (), ())                                      \
  X(EVP_RAND_CTX *, RAND_get0_primary, (OSSL_LIB_CTX * ctx), (ctx))                                \
  X(int, RAND_status, (), ())                                                                      \
  X(void, RAND_seed, (const void *buf, int num), (buf, num))                                       \
  X(int, OBJ_ln2nid, (const char *s), (s))                                                         \
  X(int, OBJ_create, (const char *oid, const char *sn, const char *ln), (oid, sn, ln))             \
  X(const SSL_METHOD *, TLS_client_method, (), ())                                                 \
  X(SSL_CTX *, SSL_CTX_new, (const SSL_METHOD *meth), (meth))                                      \
  X(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))                                                    \
  X(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void *parg), (ctx, cmd, larg, parg))   \
  X(int, SSL_CTX_set_cipher_list, (SSL_CTX * ctx, const char *str), (ctx, str))                    \
  X(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback),                   \
    (ctx, mode, callback))                                                                         \
  X(int, SSL_CTX_set1_param, (SSL_CTX * ctx, X509_VERIFY_PARAM * vpm), (ctx, vpm))                 \
  X(X509_VERIFY_PARAM *, X509_VERIFY_PARAM_new, (), ())                                            \
  X(int, X509_VERIFY_PARAM_set_flags, (X509_VERIFY_PARAM * param, unsigned long flags),            \
    (param, flags))                                                                                \
  X(void, X509_VERIFY_PARAM_free, (X509_VERIFY_PARAM * param), (param))                            \
  X(X509_STORE *, SSL_CTX_get_cert_store, (const SSL_CTX *ctx), (ctx))                             \
  X(int, SSL_CTX_set_srp_strength, (SSL_CTX * ctx, int strength), (ctx, strength))                 \
  X(int, SSL_CTX_set_srp_client_pwd_callback, (SSL_CTX * ctx, char *(*cb)(SSL *, void *)),         \
    (ctx, cb))                                                                                     \
  X(int, SSL_CTX_set_srp_cb_arg, (SSL_CTX * ctx, void *arg), (ctx, arg))                           \
  X(SSL *, SSL_new, (SSL_CTX * ctx), (ctx))                                                        \
  X(void, SSL_free, (SSL * ssl), (ssl))                                                            \
  X(int, SSL_set_fd, (SSL * s, int fd), (s, fd))                                                   \
  X(int, SSL_get_fd, (const SSL *s), (s))                                                          \
  X(int, SSL_connect, (SSL * ssl), (ssl))                                                          \
  X(int, SSL_read, (SSL * ssl, void *buf, int num), (ssl, buf, num))                               \
  X(int, SSL_write, (SSL * ssl, const void *buf, int num), (ssl, buf, num))                        \
  X(int, SSL_shutdown, (SSL * s), (s))                                                             \
  X(int, SSL_get_error, (const SSL *s, int retCode), (s, retCode))                                 \
  X(int, SSL_in_init, (const SSL *s), (s))                                                         \
  X(STACK_OF(X509) *, SSL_get0_verified_chain, (const SSL *s), (s))                                \
  X(BIO *, BIO_new_mem_buf, (const void *buf, int len), (buf, len))                                \
  X(BIO *, BIO_new, (const BIO_METHOD *type), (type))                                              \
  X(const BIO_METHOD *, BIO_s_file, (), ())                                                        \
  X(long, BIO_ctrl, (BIO * bp, int cmd, long larg, void *parg), (bp, cmd, larg, parg))             \
  X(int, BIO_free, (BIO * a), (a))                                                                 \
  X(X509 *, PEM_read_bio_X509_AUX, (BIO * bp, X509 * *x, pem_password_cb * cb, void *u),           \
    (bp, x, cb, u))                                                                                \
  X(EVP_PKEY *, PEM_read_bio_PrivateKey, (BIO * bp, EVP_PKEY * *x, pem_password_cb * cb, void *u), \
    (bp, x, cb, u))                                                                                \
  X(X509_CRL *, PEM_read_bio_X509_CRL, (BIO * bp, X509_CRL * *x, pem_password_cb * cb, void *u),   \
    (bp, x, cb, u))                                                                                \
  X(int, SSL_CTX_use_certificate, (SSL_CTX * ctx, X509 * x), (ctx, x))                             \
  X(int, SSL_CTX_use_PrivateKey, (SSL_CTX * ctx, EVP_PKEY * pkey), (ctx, pkey))                    \
  X(int, SSL_CTX_check_private_key, (const SSL_CTX *ctx), (ctx))                                   \
  X(int, i2d_PrivateKey, (const EVP_PKEY *a, unsigned char **pp), (a, pp))                         \
  X(void, EVP_PKEY_free, (EVP_PKEY * pkey), (pkey))                                                \
  X(int, X509_up_ref, (X509 * x), (x))                                                             \
  X(void, X509_free, (X509 * x), (x))                                                              \
  X(void, X509_CRL_free, (X509_CRL * x), (x))                                                      \
  X(STACK_OF(X509) *, X509_chain_up_ref, (STACK_OF(X509) * chain), (chain))                        \
  X(int, X509_STORE_add_cert, (X509_STORE * ctx, X509 * x), (ctx, x))                              \
  X(int, X509_STORE_add_crl, (X509_STORE * ctx, X509_CRL * x), (ctx, x))                           \
  X(void *, CRYPTO_malloc, (size_t num, const char *file, int line), (num, file, line))            \
  X(void, CRYPTO_free, (void *ptr, const char *file, int line), (ptr, file, line))                 \
  X(X509_NAME *, X509_get_subject_name, (const X509 *a), (a))                                      \
  X(X509_NAME *, X509_get_issuer_name, (const X509 *a), (a))                                       \
  X(char *, X509_NAME_oneline, (const X509_NAME *a, char *buf, int size), (a, buf, size))          \
  X(int, X509_NAME_get_text_by_NID, (const X509_NAME *name, int nid, char *buf, int len),          \
    (name, nid, buf, len))                                                                         \
  X(unsigned long, X509_NAME_hash_ex,                                                              \
    (const X509_NAME *x, OSSL_LIB_CTX *libctx, const char *propq, int *ok),                        \
    (x, libctx, propq, ok))                                                                        \
  X(int, X509_NAME_cmp, (const X509_NAME *a, const X509_NAME *b), (a, b))                          \
  X(const ASN1_TIME *, X509_get0_notBefore, (const X509 *x), (x))                                  \
  X(const ASN1_TIME *, X509_get0_notAfter, (const X509 *x), (x))                                   \
  X(int, X509_cmp_time, (const ASN1_TIME *s, time_t *t), (s, t))                                   \
  X(int, X509_print_ex_fp, (FILE * bp, X509 * x, unsigned long nmflag, unsigned long cflag),       \
    (bp, x, nmflag, cflag))                                                                        \
  X(unsigned long, ERR_get_error_all,                                                              \
    (const char **file, int *line, const char **func, const char **data, int *flags),              \
    (file, line, func, data, flags))                                                               \
  X(void, ERR_error_string_n, (unsigned long e, char *buf, size_t len), (e, buf, len))             \
  X(unsigned long, ERR_peek_error, (), ())                                                         \
  X(void, ERR_clear_error, (), ())                                                                 \
  X(OPENSSL_STACK *, OPENSSL_sk_new_null, (), ())                                                  \
  X(int, OPENSSL_sk_push, (OPENSSL_STACK * st, const void *data), (st, data))                      \
  X(int, OPENSSL_sk_num, (const OPENSSL_STACK *st), (st))                                          \
  X(void *, OPENSSL_sk_value, (const OPENSSL_STACK *st, int i), (st, i))                           \
  X(void, OPENSSL_sk_pop_free, (OPENSSL_STACK * st, OPENSSL_sk_freefunc func), (st, func))         \
  X(OPENSSL_LHASH *, OPENSSL_LH_new, (OPENSSL_LH_HASHFUNC h, OPENSSL_LH_COMPFUNC c), (h, c))       \
  X(void *, OPENSSL_LH_insert, (OPENSSL_LHASH * lh, void *data), (lh, data))                       \
  X(void *, OPENSSL_LH_retrieve, (OPENSSL_LHASH * lh, const void *data), (lh, data))               \
  X(void, OPENSSL_LH_free, (OPENSSL_LHASH * lh), (lh))

#define TW_SSL_FN_TYPE(ret, name, params, args) using SslFn_##name = ret(*) params;
TW_SSL_FUNCTIONS(TW_SSL_FN_TYPE)
using SslFn_SSL_CTX_set_srp_username = int (*)(SSL_CTX *ctx, char *name);
using SslFn_SSL_CTX_set_srp_password = int (*)(SSL_CTX *ctx, char *password);

class SslLibrary {
 public:
  // Loads the TLS library: 1 with its handle, or 0 with a message.
  using Loader = int (*)(void **handle, char *errText, size_t errSize, int quiet);

  // Binds with the host's TLS library search (DynLibUtlLoadSSL).
  int bind(int quiet);
  // Binds with the given loader; the tests bind stand-in libraries this way.
  int bindUsing(int quiet, Loader loader);

  bool isBound() const { return bound_ != 0; }
  void *handle() const { return handle_; }
  // The bound address of a slot (null for skipped names and when unbound).
  void *slot(uint32_t index) const { return index < SSL_FUNCTION_COUNT ? slots_[index] : nullptr; }
  // Puts fn in the place of a bound function and answers the one it
  // replaced, so that a test can make one TLS call fail as it fails when
  // memory runs out.  REQUIRES: no TLS call runs meanwhile.
  void *replaceSlot(uint32_t index, void *fn) {
    if (index >= SSL_FUNCTION_COUNT) return nullptr;
    void *old = slots_[index];
    slots_[index] = fn;
    return old;
  }
  int customNid(int i) const { return customNids_[i]; }
  bool callTracing() const { return callTracing_ != 0; }
  bool callbackTracing() const { return callbackTracing_ != 0; }
  bool shutdownTracing() const { return shutdownTracing_ != 0; }
  uint32_t callCount() const { return callCounter_.load(); }

  // Switches the per-call trace entries on or off (normally set by binding
  // from the SSL debug trace).
  void setCallTracing(bool on) { callTracing_ = on ? 1 : 0; }

#define TW_SSL_WRAPPER_DECL(ret, name, params, args) ret name params;
  TW_SSL_FUNCTIONS(TW_SSL_WRAPPER_DECL)
#undef TW_SSL_WRAPPER_DECL
  int SSL_CTX_set_srp_username(SSL_CTX *ctx, char *name);
  // The password is traced as "<REDACTED>".
  int SSL_CTX_set_srp_password(SSL_CTX *ctx, char *password);

  // One traced argument or result; see ssl_trace.cpp.
  struct TraceArg {
    enum Kind { kPtr, kInt, kU64, kI64, kText, kRedacted } kind;
    union {
      const void *p;
      int32_t i;
      uint64_t u;
      int64_t l;
      const char *s;
    };
  };

 private:
  void seedRandom();
  int registerCustomOids();
  // A step of OpenSSL's own start-up failed: says which and why (memory
  // exhausted where errno or OpenSSL's queue of errors shows it).  Answers 0.
  int startUpFailed(const char *step);
  // Says that the binding failed in what, with cause: to the SSL trace when
  // call tracing is on, else to standard error.
  void reportFailure(const char *what, const char *cause) const;
  void reset();

  template <typename Fn, typename... A>
  auto invoke(uint32_t index, A... a);
  template <typename Fn, typename... A>
  auto invokeWith(uint32_t index, std::initializer_list<TraceArg> traced, A... a);
  uint32_t traceCall(uint32_t index, std::initializer_list<TraceArg> args);
  void traceResult(uint32_t n, TraceArg result);
  void traceNothing(uint32_t n);

  void *handle_ = nullptr;
  const SslFunctionEntry *table_ = nullptr;
  void *slots_[SSL_FUNCTION_COUNT] = {};
  int namesBound_ = 0;  // every name was found
  int bound_ = 0;       // the whole binding succeeded
  int callTracing_ = 0;
  int callbackTracing_ = 0;
  int shutdownTracing_ = 0;
  std::atomic<uint32_t> callCounter_{0};
  int customNids_[SSL_CUSTOM_OID_COUNT] = {};
  int quiet_ = 0;
  // The cause of the first failure of OpenSSL's start-up, which OpenSSL
  // keeps: told again by each later attempt.  Not cleared by reset().
  char keptStartUpFailure_[128] = "";
};

// Binds the process's object quietly (the loader writes no notice on
// standard output) and publishes it, also after a failure.  Answers 1 or 0.
int SslStateInit();
// The published object, or null before the first SslStateInit.
SslLibrary *SslLibraryGet();
void SslLibrarySetQuiet(int flag);

#endif
