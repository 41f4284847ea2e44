// Reading and installing this side's certificates, key, CA certificates and
// revocation lists, their validity dates, chain texts and the private key's
// DER export.
#include "ssl_certs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_time.h"
#include "tw_debug.h"
#include "utl_string.h"

namespace {

constexpr int kBioSetFilename = 108;  // BIO_C_SET_FILENAME
constexpr long kBioReadMode = 3;      // BIO_CLOSE | BIO_FP_READ
constexpr long kCtrlChain = 88;       // SSL_CTRL_CHAIN: replace the extra chain
constexpr long kCtrlChainCert = 89;   // SSL_CTRL_CHAIN_CERT
// Certificates that expire within this many days draw a warning in checkCertDates.
constexpr int kCertDateDays = 30;
constexpr unsigned long kPrintNameFlags = 0;
constexpr unsigned long kPrintCertFlags = 5003;
constexpr unsigned long kPartialChain = 0x80000;  // X509_V_FLAG_PARTIAL_CHAIN
constexpr unsigned long kCrlCheck = 0x4;          // X509_V_FLAG_CRL_CHECK

// OpenSSL's typed stacks are all OPENSSL_STACK underneath, and the cast also drops const for the
// library's calls.
OPENSSL_STACK *sk(const void *stack) {
  return reinterpret_cast<OPENSSL_STACK *>(const_cast<void *>(stack));
}

// The bound X509_free or X509_CRL_free slot, passed to OPENSSL_sk_pop_free as the element
// destructor.
OPENSSL_sk_freefunc freeFunc(SslLibrary *lib, uint32_t slot) {
  return reinterpret_cast<OPENSSL_sk_freefunc>(lib->slot(slot));
}

// Appends to a caller's error text, else prints on standard error.
void report(char *errText, const char *text, const char *name) {
  // The line is cut to HOST_ERRTEXT_SIZE, and errText is taken to hold that many bytes.
  char line[HOST_ERRTEXT_SIZE];
  snprintf(line, sizeof line, "%s%s\n", text, name != nullptr ? name : "");
  if (errText != nullptr) {
    UtlStrlcat(errText, line, HOST_ERRTEXT_SIZE);
  } else {
    // Flushing stdout first keeps earlier normal output ahead of the message.
    fflush(stdout);
    fputs(line, stderr);
  }
}

// The lhash callbacks have no argument for the binding: they use the
// process's one.
unsigned long hashName(const void *name) {
  int ok = 0;
  return SslLibraryGet()->X509_NAME_hash_ex(static_cast<const X509_NAME *>(name), nullptr, nullptr,
                                            &ok);
}

int compareNames(const void *a, const void *b) {
  return SslLibraryGet()->X509_NAME_cmp(static_cast<const X509_NAME *>(a),
                                        static_cast<const X509_NAME *>(b));
}

BIO *openFileBio(SslLibrary *lib, const char *name) {
  BIO *bio = lib->BIO_new(lib->BIO_s_file());
  if (bio == nullptr) return nullptr;
  // BIO_CLOSE makes BIO_free close the opened file, so callers only free the BIO.
  if (lib->BIO_ctrl(bio, kBioSetFilename, kBioReadMode, const_cast<char *>(name)) <= 0) {
    lib->BIO_free(bio);
    return nullptr;
  }
  return bio;
}

void printCert(SslLibrary *lib, X509 *cert) {
  fflush(stdout);
  // stdout is flushed on both sides so the certificate text is not mixed into buffered output.
  lib->X509_print_ex_fp(stdout, cert, kPrintNameFlags, kPrintCertFlags);
  fflush(stdout);
}

}  // namespace

void PlxSslCertArgs::clear() {
  if (ownsStrings) {
    ::free(privateKey);
    ::free(secondText);
    ::free(certificate);
    ::free(caCert);
    ::free(crlFile);  // owned like the others; keeping it would leak
  }
  // memset zeroes every field, pointers included, so a second clear frees nothing. Only
  // ownsStrings survives.
  const uint32_t owns = ownsStrings;
  memset(this, 0, sizeof *this);
  ownsStrings = owns;
}

int SslPassphraseCallback(char *buf, int size, int rwflag, void *userData) {
  // A null user pointer or a buffer with no room answers 0, meaning no pass phrase, and an
  // encrypted key then cannot be read.
  if (userData == nullptr || size <= 0) return 0;
  char *given = static_cast<char *>(userData);
  size_t n = strlen(given);
  // At most size - 1 bytes fit with the terminator: with size 8, a 12-character phrase is cut to
  // its first 7.
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buf, given, n);
  buf[n] = '\0';
  // The pass phrase is not kept anywhere once OpenSSL has it.
  volatile char *wipe = given;
  // The writes go through a volatile pointer so the compiler cannot drop them as stores that are
  // never read. The whole given text is cleared, not just the copied part.
  for (size_t i = 0; given[i] != '\0'; i++) wipe[i] = '\0';
  return static_cast<int>(n);
}

// Reads PEM certificates until the BIO yields no more, keeping the first certificate of each
// subject name in read order. Answers null when none was read or when any allocation or push
// fails. Otherwise the caller owns the stack and its certificates.
STACK_OF(X509) * certChainFromBio(SslLibrary *lib, BIO *bio) {
  OPENSSL_STACK *chain = lib->OPENSSL_sk_new_null();
  OPENSSL_LHASH *seen = lib->OPENSSL_LH_new(hashName, compareNames);
  bool failed = chain == nullptr || seen == nullptr;
  int count = 0;
  while (!failed) {
    X509 *cert = lib->PEM_read_bio_X509_AUX(bio, nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    X509_NAME *subject = lib->X509_get_subject_name(cert);
    if (subject == nullptr) {
      lib->X509_free(cert);
      failed = true;
      break;
    }
    // The hash stores subject pointers owned by the certificates in the chain, so freeing only the
    // table later leaves those names intact.
    if (lib->OPENSSL_LH_retrieve(seen, subject) != nullptr) {
      lib->X509_free(cert);  // the same subject twice: kept once
      continue;
    }
    lib->OPENSSL_LH_insert(seen, subject);
    if (lib->OPENSSL_sk_push(chain, cert) <= 0) {
      lib->X509_free(cert);
      failed = true;
      break;
    }
    count++;
  }
  if (seen != nullptr) lib->OPENSSL_LH_free(seen);
  if (failed || count == 0) {
    if (chain != nullptr) lib->OPENSSL_sk_pop_free(chain, freeFunc(lib, SSLFN_X509_free));
    return nullptr;
  }
  // The read that ends the loop leaves an end-of-input error on OpenSSL's queue. Clearing it keeps
  // that error from being taken later as a failure of another call.
  lib->ERR_clear_error();
  return reinterpret_cast<STACK_OF(X509) *>(chain);
}

// The same reading loop as certChainFromBio, but with no duplicate check. A failed push drops the
// whole list, and an empty list is freed and answered as null.
STACK_OF(X509_CRL) * crlFromBio(SslLibrary *lib, BIO *bio) {
  OPENSSL_STACK *list = lib->OPENSSL_sk_new_null();
  if (list == nullptr) return nullptr;
  int count = 0;
  for (;;) {
    X509_CRL *crl = lib->PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
    if (crl == nullptr) break;
    if (lib->OPENSSL_sk_push(list, crl) <= 0) {
      lib->X509_CRL_free(crl);
      count = 0;
      break;
    }
    count++;
  }
  if (count == 0) {
    lib->OPENSSL_sk_pop_free(list, freeFunc(lib, SSLFN_X509_CRL_free));
    return nullptr;
  }
  lib->ERR_clear_error();
  return reinterpret_cast<STACK_OF(X509_CRL) *>(list);
}

int PlxSslState::checkCertDates(STACK_OF(X509) * chain, time_t now, int days, const char *label) {
  SslLibrary *lib = library;
  int ok = 1;
  const int n = chain != nullptr ? lib->OPENSSL_sk_num(sk(chain)) : 0;
  for (int i = 0; i < n; i++) {
    X509 *cert = static_cast<X509 *>(lib->OPENSSL_sk_value(sk(chain), i));
    time_t t = now;
    const int after = lib->X509_cmp_time(lib->X509_get0_notAfter(cert), &t);
    const int before = lib->X509_cmp_time(lib->X509_get0_notBefore(cert), &t);
    // X509_cmp_time answers 0 when the time cannot be compared. That ends the check at once with
    // 0, leaving later certificates unchecked.
    if (after == 0 || before == 0) return 0;
    // after < 0 means notAfter lies before now, and before > 0 means notBefore lies after now.
    // Each such certificate is printed and the loop goes on to the rest.
    if (after < 0 || before > 0) {
      printf("\n[Error]: A %scertificate has expired or was used prior to being valid.\n", label);
      printCert(lib, cert);
      ok = 0;
      continue;
    }
    // Example: 30 days are 2,592,000 seconds. A certificate whose notAfter falls before now plus
    // that only draws a warning and does not change the result.
    time_t soon = now + static_cast<time_t>(days) * 86400;
    const int beforeSoon = lib->X509_cmp_time(lib->X509_get0_notAfter(cert), &soon);
    if (beforeSoon == 0) return 0;
    if (beforeSoon < 0) {
      printf("\n[Warning]: The following %scertificate will expire within the next %d days.\n",
             label, days);
      printCert(lib, cert);
    }
  }
  return ok;
}

int PlxSslState::setCerts(const PlxSslCertArgs *args, char *errText) {
  return args->isPem ? setCertsFromPem(args, errText) : setCertsFromFiles(args, errText);
}

int PlxSslState::setCertsFromFiles(const PlxSslCertArgs *args, char *errText) {
  struct Step {
    const char *name;
    const char *call;
    BIO *bio;
  } steps[] = {
      {args->certificate, "BIO_read_filename (cert)", nullptr},
      {args->privateKey, "BIO_read_filename (pk)", nullptr},
      {args->caCert, "BIO_read_filename (caCert)", nullptr},
      {args->crlFile, "BIO_read_filename (crl)", nullptr},
  };
  // The CRL file is opened only when one is given. Otherwise steps[3].bio stays null and
  // setCertsFromBios installs no CRLs.
  const int count = args->hasCrl() ? 4 : 3;
  int ok = 1;
  for (int i = 0; i < count && ok; i++) {
    // Opening stops at the first failure. A missing name counts as a failure and is reported with
    // an empty name after the text.
    steps[i].bio = steps[i].name != nullptr ? openFileBio(library, steps[i].name) : nullptr;
    if (steps[i].bio == nullptr) {
      SslCallFailedText(library, steps[i].call, message, sizeof message, __LINE__, __FILE__);
      report(errText, "Error, unable to open ", steps[i].name);
      ok = 0;
    }
  }
  if (ok && !setCertsFromBios(steps[0].bio, steps[1].bio, steps[2].bio, steps[3].bio)) {
    report(errText, "Invalid certificate(s) and/or CRL", nullptr);
    ok = 0;
  }
  // Every BIO that was opened is freed here whatever the outcome, including ones opened before a
  // later open failed.
  for (const Step &s : steps) {
    if (s.bio != nullptr) library->BIO_free(s.bio);
  }
  return ok;
}

int PlxSslState::setCertsFromPem(const PlxSslCertArgs *args, char *errText) {
  struct Step {
    const char *text;
    const char *word;
    BIO *bio;
  } steps[] = {
      {args->certificate, "cert", nullptr},
      {args->caCert, "caCert", nullptr},
      {args->privateKey, "privateKey", nullptr},
  };
  const char *failedIn = nullptr;
  for (Step &s : steps) {
    // A length of -1 makes OpenSSL take the length from the terminating null.
    s.bio = s.text != nullptr ? library->BIO_new_mem_buf(s.text, -1) : nullptr;
    if (s.bio == nullptr) {
      SslCallFailedText(library, "BIO_new_mem_buf", message, sizeof message, __LINE__, __FILE__);
      failedIn = s.word;
      break;
    }
  }
  // The array holds cert, caCert, key, but setCertsFromBios takes cert, key, CA, CRL; PEM text
  // carries no CRL.
  if (failedIn == nullptr && !setCertsFromBios(steps[0].bio, steps[2].bio, steps[1].bio, nullptr)) {
    failedIn = "setCertsFromBios";
  }
  for (const Step &s : steps) {
    if (s.bio != nullptr) library->BIO_free(s.bio);
  }
  if (failedIn != nullptr) {
    report(errText, "PlxSslState::setCertsFromPem failed in ", failedIn);
    return 0;
  }
  return 1;
}

namespace {

// Owns an object of the TLS library until it is handed on: freed with the
// library's Free call unless released.
template <typename T, auto Free>
class SslHeld {
 public:
  SslHeld(SslLibrary *lib, T *object) : lib_(lib), object_(object) {}
  ~SslHeld() {
    // Free is a pointer to an SslLibrary member, so the object is freed through the same binding
    // that created it.
    if (object_ != nullptr) (lib_->*Free)(object_);
  }
  SslHeld(const SslHeld &) = delete;
  SslHeld &operator=(const SslHeld &) = delete;

  T *get() const { return object_; }
  T *release() {
    T *object = object_;
    object_ = nullptr;
    return object;
  }

 private:
  SslLibrary *lib_;
  T *object_;
};

using HeldKey = SslHeld<EVP_PKEY, &SslLibrary::EVP_PKEY_free>;
using HeldVerifyParam = SslHeld<X509_VERIFY_PARAM, &SslLibrary::X509_VERIFY_PARAM_free>;

// Names the call that failed in the state's message; answers 0.
int callFailed(PlxSslState *st, const char *call) {
  SslCallFailedText(st->library, call, st->message, sizeof st->message, __LINE__, __FILE__);
  return 0;
}

int keyMismatch(PlxSslState *st) {
  UtlStrlcpy(st->message, "Private key does not match certificate", sizeof st->message);
  return 0;
}

// This side's chain on the context: the first certificate, then the rest as
// extra chain.
bool useOwnChain(SslLibrary *lib, SSL_CTX *context, STACK_OF(X509) * chain) {
  // Cleared first so that ERR_peek_error below sees only errors raised by these calls. The
  // SSL_CTX_ctrl results are judged by the queue alone.
  lib->ERR_clear_error();
  const int n = lib->OPENSSL_sk_num(sk(chain));
  bool ok = n > 0 &&
            lib->SSL_CTX_use_certificate(
                context, static_cast<X509 *>(lib->OPENSSL_sk_value(sk(chain), 0))) == 1 &&
            lib->ERR_peek_error() == 0;
  if (ok) {
    // Empties any extra chain already on the context before the rest is added, so repeated setup
    // does not stack certificates.
    lib->SSL_CTX_ctrl(context, kCtrlChain, 0, nullptr);
    ok = lib->ERR_peek_error() == 0;
  }
  for (int i = 1; ok && i < n; i++) {
    // larg 1 makes the context take its own reference, as SSL_CTX_add1_chain_cert does, so
    // ownChain keeps its certificates.
    lib->SSL_CTX_ctrl(context, kCtrlChainCert, 1, lib->OPENSSL_sk_value(sk(chain), i));
    ok = lib->ERR_peek_error() == 0;
  }
  return ok;
}

// The key on the context, checked against its certificate.  1, or 0 with
// the message set.
int useKey(PlxSslState *st, EVP_PKEY *key) {
  SslLibrary *lib = st->library;
  if (lib->SSL_CTX_use_PrivateKey(st->context, key) != 1) {
    // OpenSSL 3 already refuses a key of the certificate's type that does not
    // belong to it; say so as the check below would.
    const unsigned long e = lib->ERR_peek_error();
    if (ERR_GET_LIB(e) == ERR_LIB_X509 && ERR_GET_REASON(e) == X509_R_KEY_VALUES_MISMATCH) {
      return keyMismatch(st);
    }
    return callFailed(st, "SSL_CTX_use_PrivateKey");
  }
  // Confirms that the installed key belongs to the installed certificate.
  if (lib->SSL_CTX_check_private_key(st->context) != 1) return keyMismatch(st);
  return 1;
}

// Every certificate of the CA chain becomes trusted.
int trustCaChain(PlxSslState *st, X509_STORE *store) {
  SslLibrary *lib = st->library;
  for (int i = 0; i < lib->OPENSSL_sk_num(sk(st->caChain)); i++) {
    X509 *cert = static_cast<X509 *>(lib->OPENSSL_sk_value(sk(st->caChain), i));
    // Stops at the first certificate the store refuses, and those already added stay in the store.
    if (lib->X509_STORE_add_cert(store, cert) != 1) return callFailed(st, "X509_STORE_add_cert");
  }
  return 1;
}

// Revocation lists that are given are also consulted: the peer's certificate
// is refused when its issuer's list revokes it.
int useCrls(PlxSslState *st, X509_STORE *store, BIO *crlBio) {
  SslLibrary *lib = st->library;
  // The list is stored before it is checked, so the state holds it from here on, also when a later
  // step fails.
  st->crls = crlFromBio(lib, crlBio);
  if (st->crls == nullptr) return callFailed(st, "crlFromBio(crlBio)");
  for (int i = 0; i < lib->OPENSSL_sk_num(sk(st->crls)); i++) {
    X509_CRL *crl = static_cast<X509_CRL *>(lib->OPENSSL_sk_value(sk(st->crls), i));
    if (lib->X509_STORE_add_crl(store, crl) != 1) return callFailed(st, "X509_STORE_add_crl");
  }
  HeldVerifyParam param(lib, lib->X509_VERIFY_PARAM_new());
  // PARTIAL_CHAIN lets a trusted certificate that is not self-signed end the chain. CRL_CHECK
  // makes verification need a list from the peer certificate's issuer.
  if (param.get() == nullptr ||
      lib->X509_VERIFY_PARAM_set_flags(param.get(), kPartialChain | kCrlCheck) != 1 ||
      lib->SSL_CTX_set1_param(st->context, param.get()) != 1) {
    return callFailed(st, "SSL_CTX_set1_param");
  }
  return 1;
}

}  // namespace

// Steps run in this order: read both chains and the key, check dates, install the own chain and
// key, trust the CA chain, keep the first own certificate, then add CRLs. A failure returns at
// once with message set. Chains read so far stay on the state, and the key is freed by its holder.
int PlxSslState::setCertsFromBios(BIO *certBio, BIO *keyBio, BIO *caBio, BIO *crlBio) {
  SslLibrary *lib = library;
  const time_t now = static_cast<time_t>(HostFtime(nullptr));

  ownChain = certChainFromBio(lib, certBio);
  if (ownChain == nullptr) return callFailed(this, "certChainFromBio (cert)");
  SslTraceChain(lib, ownChain, "my");
  caChain = certChainFromBio(lib, caBio);
  if (caChain == nullptr) return callFailed(this, "certChainFromBio (caCert)");
  SslTraceChain(lib, caChain, "my CA");

  // No pass phrase is given: an encrypted key cannot be read.  The key is
  // the state's only once everything has been set up.
  HeldKey key(lib, lib->PEM_read_bio_PrivateKey(keyBio, nullptr, SslPassphraseCallback, nullptr));
  if (key.get() == nullptr) return callFailed(this, "PEM_read_bio_PrivateKey");

  // Both chains are checked before either result is looked at, so bad certificates of both are
  // printed.
  const int ownDates = checkCertDates(ownChain, now, kCertDateDays, "");
  const int caDates = checkCertDates(caChain, now, kCertDateDays, "CA ");
  if (!ownDates || !caDates) return callFailed(this, "checkCertDates");
  if (!useOwnChain(lib, context, ownChain)) {
    return callFailed(this, "SSL_CTX_use_certificate_chain");
  }
  if (!useKey(this, key.get())) return 0;

  X509_STORE *store = lib->SSL_CTX_get_cert_store(context);
  if (store == nullptr) return callFailed(this, "SSL_CTX_get_cert_store");
  if (!trustCaChain(this, store)) return 0;

  X509 *first = static_cast<X509 *>(lib->OPENSSL_sk_value(sk(ownChain), 0));
  if (first == nullptr) return callFailed(this, "OPENSSL_sk_value(myCertChain)");
  // ownCert takes its own reference, so it stays valid independently of the ownChain stack.
  if (lib->X509_up_ref(first) != 1) return callFailed(this, "X509_up_ref");
  ownCert = first;

  if (crlBio != nullptr && !useCrls(this, store, crlBio)) return 0;
  // Released only after the last step succeeded, so a failing setup never leaves a key on the
  // state.
  privateKey = key.release();
  return 1;
}

// Encodes the key as DER into a buffer from malloc, which the caller frees with free. OpenSSL's
// own buffer is released with CRYPTO_free. *out and *size are null and 0 on every failure.
int PlxSslState::getPrivateKeyBytes(uint8_t **out, int *size) {
  *out = nullptr;
  *size = 0;
  if (privateKey == nullptr) return 0;
  unsigned char *der = nullptr;
  const int n = library->i2d_PrivateKey(privateKey, &der);
  if (n <= 0 || der == nullptr) return 0;
  *out = static_cast<uint8_t *>(malloc(static_cast<size_t>(n)));
  if (*out == nullptr) {
    library->CRYPTO_free(der, __FILE__, __LINE__);
    return 0;
  }
  memcpy(*out, der, static_cast<size_t>(n));
  *size = n;
  library->CRYPTO_free(der, __FILE__, __LINE__);
  return 1;
}

char *SslChainText(SslLibrary *lib, STACK_OF(X509) * chain) {
  const int n = chain != nullptr ? lib->OPENSSL_sk_num(sk(chain)) : 0;
  if (n <= 0) {
    // An empty or null chain still yields an allocated text, a lone newline, so callers can free
    // it the same way.
    char *text = static_cast<char *>(malloc(2));
    if (text != nullptr) strcpy(text, "\n");
    return text;
  }
  // Two names of up to 255 characters, 23 fixed characters, a position of up to five digits and
  // the null add up to 539. So n lines always fit and no line is cut.
  const size_t size = static_cast<size_t>(n) * 539;
  char *text = static_cast<char *>(malloc(size));
  if (text == nullptr) return nullptr;
  text[0] = '\0';
  for (int i = 0; i < n; i++) {
    X509 *cert = static_cast<X509 *>(lib->OPENSSL_sk_value(sk(chain), i));
    char subject[256] = "", issuer[256] = "";
    lib->X509_NAME_oneline(lib->X509_get_subject_name(cert), subject, sizeof subject);
    lib->X509_NAME_oneline(lib->X509_get_issuer_name(cert), issuer, sizeof issuer);
    char line[539];
    snprintf(line, sizeof line, "[%2d] Name: '%s' Issuer: '%s'\n", i + 1, subject, issuer);
    UtlStrlcat(text, line, size);
  }
  return text;
}

void SslTraceChain(SslLibrary *lib, STACK_OF(X509) * chain, const char *label) {
  if (!lib->callTracing()) return;
  char *text = SslChainText(lib, chain);
  TwDebugPrint(TW_DEBUG_KIND_SSL, "Trace of %s cert chain:\n%s\n", label,
               text != nullptr ? text : "");
  ::free(text);
}
