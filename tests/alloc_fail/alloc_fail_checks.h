// What the sequences of both libraries check alike.
#ifndef TW_TESTS_ALLOC_FAIL_CHECKS_H
#define TW_TESTS_ALLOC_FAIL_CHECKS_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "alloc_fail_peer_data.h"
#include "alloc_fail_run.h"
#include "alloc_interpose.h"
#include "twk_error.h"

// 2208's text, as the error record and the exports' texts carry it.
inline constexpr char kAllocFailNoMemoryText[] =
    "Host memory allocation failed; there is insufficient swap space and/or RAM.";

// The errors a failed allocation may end in.  The library's own allocations
// end in 2208, or in 4004 where the session's transport buffers cannot be
// had.  A system library reports a failed allocation as a failed step (the
// resolver as a name that cannot be resolved, the TLS library in its queue
// of errors), which ends in the error given for that step: 4147 while the
// login prepares TLS, 4042 in the launcher's part, 4051 in the session's SRP
// handshake, 4137 for a connection, read or write that failed.
inline bool AllocFailErrorAllowed(int32_t number) {
  if (number == 2208 || number == 4004) return true;
  if (!AllocFailInSystemLibrary()) return false;
  return number == 4147 || number == 4042 || number == 4051 || number == 4137;
}

// A step of the sequence failed with err: fine when an allocation has
// failed and the error is one it may end in.
inline void AllocFailCheckError(const char *step, const TwkErrorSType &err, AllocFailNote &note) {
  if (!AllocFailInjected()) {
    note.set("%s failed with %d though no allocation failed: %s %s", step, err.number, err.message,
             err.reason);
  } else if (!AllocFailErrorAllowed(err.number)) {
    note.set("%s failed with %d for a failed allocation: %s %s", step, err.number, err.message,
             err.reason);
  }
}

// The errors that a login meets when the TLS library refuses its work for
// the life of the process (below), each as a number and a part of its text
// (of the error's message or reason); the cold runs accept a later login's
// failure as that refusal only when it is one of these.  The texts are the
// libraries' own: where their wording changes, it changes here alone.
struct AllocFailRefusalError {
  int32_t number;
  const char *text;
};
inline constexpr AllocFailRefusalError kErrorsExplainedByTlsRefusal[] = {
    // The thread-safe library's start-up, whose binding the TLS library's
    // start-up refused.
    {4004, "SslStateInit for libssl failed"},
    // The logins (4147 in the classic library, 4051 in the thread-safe
    // one): the SRP credentials, which the TLS library would not take.
    {4147, "ssl library initialization failed"},
    {4051, "ssl library initialization failed"},
    // The launcher call (4042 in the classic library, 4147 in the
    // thread-safe one): a TLS state the TLS library would not make, or a
    // handshake it would not complete.
    {4042, " sslState init failed "},
    {4042, " sslConnect failed, "},
    {4147, " sslState init failed "},
    {4147, " sslConnect failed, "},
};

// Whether err is one of kErrorsExplainedByTlsRefusal.
inline bool AllocFailRefusalExplains(const TwkErrorSType &err) {
  for (const AllocFailRefusalError &e : kErrorsExplainedByTlsRefusal) {
    if (err.number == e.number &&
        (strstr(err.message, e.text) != nullptr || strstr(err.reason, e.text) != nullptr)) {
      return true;
    }
  }
  return false;
}

// The algorithms the logins' handshakes (SRP, anonymous) take from the TLS
// library, each by its own fetch: a fetch that fails with nothing failing is
// the library refusing them.
struct AllocFailTlsAlgorithm {
  const char *fetch;  // the TLS library's fetch and free functions
  const char *free;
  const char *name;
};
inline constexpr AllocFailTlsAlgorithm kTlsHandshakeAlgorithms[] = {
    {"EVP_MD_fetch", "EVP_MD_free", "MD5"},
    {"EVP_MD_fetch", "EVP_MD_free", "SHA1"},
    {"EVP_MD_fetch", "EVP_MD_free", "SHA224"},
    {"EVP_MD_fetch", "EVP_MD_free", "SHA256"},
    {"EVP_MD_fetch", "EVP_MD_free", "SHA384"},
    {"EVP_MD_fetch", "EVP_MD_free", "SHA512"},
    {"EVP_MD_fetch", "EVP_MD_free", "MD5-SHA1"},
    {"EVP_MAC_fetch", "EVP_MAC_free", "HMAC"},
    {"EVP_KDF_fetch", "EVP_KDF_free", "TLS1-PRF"},
    {"EVP_KDF_fetch", "EVP_KDF_free", "HKDF"},
    {"EVP_KDF_fetch", "EVP_KDF_free", "TLS13-KDF"},
    {"EVP_KEYMGMT_fetch", "EVP_KEYMGMT_free", "HMAC"},
    {"EVP_KEYMGMT_fetch", "EVP_KEYMGMT_free", "RSA"},
    {"EVP_KEYMGMT_fetch", "EVP_KEYMGMT_free", "EC"},
    {"EVP_KEYMGMT_fetch", "EVP_KEYMGMT_free", "X25519"},
    {"EVP_KEYMGMT_fetch", "EVP_KEYMGMT_free", "DH"},
    {"EVP_SIGNATURE_fetch", "EVP_SIGNATURE_free", "HMAC"},
    {"EVP_SIGNATURE_fetch", "EVP_SIGNATURE_free", "RSA"},
    {"EVP_SIGNATURE_fetch", "EVP_SIGNATURE_free", "ECDSA"},
    {"EVP_KEYEXCH_fetch", "EVP_KEYEXCH_free", "ECDH"},
    {"EVP_KEYEXCH_fetch", "EVP_KEYEXCH_free", "X25519"},
    {"EVP_KEYEXCH_fetch", "EVP_KEYEXCH_free", "DH"},
    {"EVP_CIPHER_fetch", "EVP_CIPHER_free", "AES-128-CBC"},
    {"EVP_CIPHER_fetch", "EVP_CIPHER_free", "AES-256-CBC"},
    {"EVP_CIPHER_fetch", "EVP_CIPHER_free", "AES-128-GCM"},
    {"EVP_CIPHER_fetch", "EVP_CIPHER_free", "AES-256-GCM"},
};

// Whether the TLS library that the client library loaded into this process
// itself refuses its work now, asked directly with nothing of the client
// library between: its start-up, asked as the client library's binding asks
// it (the same calls, order and options), answers a failure; or, where the
// start-up answered success over a failure it swallowed (names, algorithms
// or providers left half made, for the process's life), it will not fetch
// an algorithm of the handshakes, or will not make a TLS context.  A
// library not loaded yet refuses nothing.
inline bool AllocFailTlsLibraryRefuses() {
  void *ssl = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
  if (ssl == nullptr) return false;
  using InitFn = int (*)(uint64_t, const void *);
  using GetFn = void *(*)(void *);
  using FetchFn = void *(*)(void *, const char *, const char *);
  using FreeFn = void (*)(void *);
  auto initCrypto = reinterpret_cast<InitFn>(dlsym(ssl, "OPENSSL_init_crypto"));
  auto defaultContext =
      reinterpret_cast<void *(*)()>(dlsym(ssl, "OSSL_LIB_CTX_get0_global_default"));
  auto initSsl = reinterpret_cast<InitFn>(dlsym(ssl, "OPENSSL_init_ssl"));
  auto primaryRandom = reinterpret_cast<GetFn>(dlsym(ssl, "RAND_get0_primary"));
  auto clientMethod = reinterpret_cast<const void *(*)()>(dlsym(ssl, "TLS_client_method"));
  auto newContext = reinterpret_cast<void *(*)(const void *)>(dlsym(ssl, "SSL_CTX_new"));
  auto freeContext = reinterpret_cast<FreeFn>(dlsym(ssl, "SSL_CTX_free"));
  // The crypto strings, all ciphers and digests, the configuration; then
  // the TLS strings.
  constexpr uint64_t kInitCrypto = 0x2 | 0x4 | 0x8 | 0x40;
  constexpr uint64_t kInitLoadSslStrings = 0x200000;
  bool refuses = initCrypto == nullptr || defaultContext == nullptr || initSsl == nullptr ||
                 primaryRandom == nullptr || clientMethod == nullptr || newContext == nullptr ||
                 freeContext == nullptr || initCrypto(kInitCrypto, nullptr) == 0 ||
                 defaultContext() == nullptr || initSsl(kInitLoadSslStrings, nullptr) == 0 ||
                 primaryRandom(nullptr) == nullptr;
  for (const AllocFailTlsAlgorithm &a : kTlsHandshakeAlgorithms) {
    if (refuses) break;
    auto fetch = reinterpret_cast<FetchFn>(dlsym(ssl, a.fetch));
    auto release = reinterpret_cast<FreeFn>(dlsym(ssl, a.free));
    void *algorithm = fetch != nullptr ? fetch(nullptr, a.name, nullptr) : nullptr;
    refuses = algorithm == nullptr;
    if (algorithm != nullptr && release != nullptr) release(algorithm);
  }
  if (!refuses) {
    void *context = newContext(clientMethod());
    refuses = context == nullptr;
    if (context != nullptr) freeContext(context);
  }
  dlclose(ssl);
  return refuses;
}

// A login that failed with err, with nothing failing, after an allocation
// failed earlier in this child (in the library's start-up, or in the TLS
// library's first contexts and handshake): accepted as the start-up kept
// failed only when the TLS library itself refuses its work, and only with an
// error that its refusal explains.  Anything else is a fault of the client
// library (a binding left half done, say).
inline void AllocFailCheckRefusedStartUp(const char *step, const TwkErrorSType &err,
                                         AllocFailNote &note) {
  if (!AllocFailTlsLibraryRefuses()) {
    note.set(
        "%s failed with %d with nothing failing, after a failed allocation, though the TLS "
        "library itself refuses nothing: %s %s",
        step, err.number, err.message, err.reason);
  } else if (!AllocFailRefusalExplains(err)) {
    note.set("%s failed with %d, which the TLS library's refusal does not explain: %s %s", step,
             err.number, err.message, err.reason);
  } else {
    note.startUpKept = true;
  }
}

// In a child where no allocation has failed: the TLS library refuses
// nothing, so that a refusal seen elsewhere is the failed allocation's.
inline void AllocFailCheckTlsLibraryWhole(AllocFailNote &note) {
  if (AllocFailTlsLibraryRefuses()) note.set("the TLS library refuses though nothing failed");
}

// Whether buffer holds the stand-in's byte object (its first count bytes).
inline bool AllocFailBytesRight(const uint8_t *buffer, int64_t count) {
  return count == static_cast<int64_t>(sizeof kAllocFailBytes - 1) &&
         memcmp(buffer, kAllocFailBytes, sizeof kAllocFailBytes - 1) == 0;
}

// The service string that reaches the stand-in's launcher at port.
inline void AllocFailService(uint16_t port, char *out, size_t size) {
  snprintf(out, size, "!@127.0.0.1#nexil:%u!vellnetobject", static_cast<unsigned>(port));
}

// Runs plan and reports every fault as a test failure.
inline void AllocFailExpectClean(const AllocFailPlan &plan) {
  const AllocFailReport r = AllocFailRunAll(plan);
  for (const std::string &f : r.faults) ADD_FAILURE() << f;
  EXPECT_GT(r.runs, 0);
  EXPECT_GT(r.lastN, 0) << "the run never reached the end of the sequence";
  printf(
      "%lld allocations failed (stride %lld) in %lld children: %lld calls returned, %lld ended "
      "through the allocation wrapper's exit\n",
      static_cast<long long>(r.runs), static_cast<long long>(plan.stride),
      static_cast<long long>(r.children), static_cast<long long>(r.returned),
      static_cast<long long>(r.exited));
  if (!plan.cold && r.settledCount > 0) {
    printf(
        "settled: %lld allocations, counted as each child's library made them once settled; "
        "%lld Ns of its first run alone in children of their own\n",
        static_cast<long long>(r.settledCount), static_cast<long long>(r.unsettledRuns));
  }
  if (plan.cold) {
    printf(
        "cold: %lld allocations in a fresh process, %lld once started; every N up to %lld, "
        "then every %lld-th; %lld left the start-up failed for the process's life\n",
        static_cast<long long>(r.coldCount), static_cast<long long>(r.warmCount),
        static_cast<long long>(plan.denseUpTo), static_cast<long long>(plan.stride),
        static_cast<long long>(r.startUpKept));
  }
}

#endif
