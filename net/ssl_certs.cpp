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
constexpr int kCertDateDays = 30;
constexpr unsigned long kPrintNameFlags = 0;
constexpr unsigned long kPrintCertFlags = 5003;
constexpr unsigned long kPartialChain = 0x80000;  // X509_V_FLAG_PARTIAL_CHAIN
constexpr unsigned long kCrlCheck = 0x4;          // X509_V_FLAG_CRL_CHECK

OPENSSL_STACK *sk(const void *stack) {
  return reinterpret_cast<OPENSSL_STACK *>(const_cast<void *>(stack));
}

OPENSSL_sk_freefunc freeFunc(SslLibrary *lib, uint32_t slot) {
  return reinterpret_cast<OPENSSL_sk_freefunc>(lib->slot(slot));
}

// Appends to a caller's error text, else prints on standard error.
void report(char *errText, const char *text, const char *name) {
  char line[HOST_ERRTEXT_SIZE];
  snprintf(line, sizeof line, "%s%s\n", text, name != nullptr ? name : "");
  if (errText != nullptr) {
    UtlStrlcat(errText, line, HOST_ERRTEXT_SIZE);
  } else {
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
  if (lib->BIO_ctrl(bio, kBioSetFilename, kBioReadMode, const_cast<char *>(name)) <= 0) {
    lib->BIO_free(bio);
    return nullptr;
  }
  return bio;
}

void printCert(SslLibrary *lib, X509 *cert) {
  fflush(stdout);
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
  const uint32_t owns = ownsStrings;
  memset(this, 0, sizeof *this);
  ownsStrings = owns;
}

int SslPassphraseCallback(char *buf, int size, int rwflag, void *userData) {
  if (userData == nullptr || size <= 0) return 0;
  char *given = static_cast<char *>(userData);
  size_t n = strlen(given);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buf, given, n);
  buf[n] = '\0';
  // The pass phrase is not kept anywhere once OpenSSL has it.
  volatile char *wipe = given;
  for (size_t i = 0; given[i] != '\0'; i++) wipe[i] = '\0';
  return static_cast<int>(n);
}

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
  lib->ERR_clear_error();
  return reinterpret_cast<STACK_OF(X509) *>(chain);
}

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
    if (after == 0 || before == 0) return 0;
    if (after < 0 || before > 0) {
      printf("\n[Error]: A %scertificate has expired or was used prior to being valid.\n", label);
      printCert(lib, cert);
      ok = 0;
      continue;
    }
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
  const int count = args->hasCrl() ? 4 : 3;
  int ok = 1;
  for (int i = 0; i < count && ok; i++) {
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
    s.bio = s.text != nullptr ? library->BIO_new_mem_buf(s.text, -1) : nullptr;
    if (s.bio == nullptr) {
      SslCallFailedText(library, "BIO_new_mem_buf", message, sizeof message, __LINE__, __FILE__);
      failedIn = s.word;
      break;
    }
  }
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

int PlxSslState::setCertsFromBios(BIO *certBio, BIO *keyBio, BIO *caBio, BIO *crlBio) {
  SslLibrary *lib = library;
  const time_t now = static_cast<time_t>(HostFtime(nullptr));
  auto fail = [&](const char *call) {
    SslCallFailedText(lib, call, message, sizeof message, __LINE__, __FILE__);
    if (privateKey != nullptr) lib->EVP_PKEY_free(privateKey);
    privateKey = nullptr;
    return 0;
  };

  ownChain = certChainFromBio(lib, certBio);
  if (ownChain == nullptr) return fail("certChainFromBio (cert)");
  SslTraceChain(lib, ownChain, "my");
  caChain = certChainFromBio(lib, caBio);
  if (caChain == nullptr) return fail("certChainFromBio (caCert)");
  SslTraceChain(lib, caChain, "my CA");

  // No pass phrase is given: an encrypted key cannot be read.
  privateKey = lib->PEM_read_bio_PrivateKey(keyBio, nullptr, SslPassphraseCallback, nullptr);
  if (privateKey == nullptr) return fail("PEM_read_bio_PrivateKey");

  const int ownDates = checkCertDates(ownChain, now, kCertDateDays, "");
  const int caDates = checkCertDates(caChain, now, kCertDateDays, "CA ");
  if (!ownDates || !caDates) return fail("checkCertDates");

  // This side's chain: the first certificate, then the rest as extra chain.
  lib->ERR_clear_error();
  const int n = lib->OPENSSL_sk_num(sk(ownChain));
  bool chainOk = n > 0 &&
                 lib->SSL_CTX_use_certificate(
                     context, static_cast<X509 *>(lib->OPENSSL_sk_value(sk(ownChain), 0))) == 1 &&
                 lib->ERR_peek_error() == 0;
  if (chainOk) {
    lib->SSL_CTX_ctrl(context, kCtrlChain, 0, nullptr);
    chainOk = lib->ERR_peek_error() == 0;
  }
  for (int i = 1; chainOk && i < n; i++) {
    lib->SSL_CTX_ctrl(context, kCtrlChainCert, 1, lib->OPENSSL_sk_value(sk(ownChain), i));
    chainOk = lib->ERR_peek_error() == 0;
  }
  if (!chainOk) return fail("SSL_CTX_use_certificate_chain");

  if (lib->SSL_CTX_use_PrivateKey(context, privateKey) != 1) {
    // OpenSSL 3 already refuses a key of the certificate's type that does not
    // belong to it; say so as the check below would.
    const unsigned long e = lib->ERR_peek_error();
    if (ERR_GET_LIB(e) == ERR_LIB_X509 && ERR_GET_REASON(e) == X509_R_KEY_VALUES_MISMATCH) {
      UtlStrlcpy(message, "Private key does not match certificate", sizeof message);
      lib->EVP_PKEY_free(privateKey);
      privateKey = nullptr;
      return 0;
    }
    return fail("SSL_CTX_use_PrivateKey");
  }
  if (lib->SSL_CTX_check_private_key(context) != 1) {
    UtlStrlcpy(message, "Private key does not match certificate", sizeof message);
    lib->EVP_PKEY_free(privateKey);
    privateKey = nullptr;
    return 0;
  }

  X509_STORE *store = lib->SSL_CTX_get_cert_store(context);
  if (store == nullptr) return fail("SSL_CTX_get_cert_store");
  for (int i = 0; i < lib->OPENSSL_sk_num(sk(caChain)); i++) {
    if (lib->X509_STORE_add_cert(store,
                                 static_cast<X509 *>(lib->OPENSSL_sk_value(sk(caChain), i))) != 1) {
      return fail("X509_STORE_add_cert");
    }
  }

  X509 *first = static_cast<X509 *>(lib->OPENSSL_sk_value(sk(ownChain), 0));
  if (first == nullptr) return fail("OPENSSL_sk_value(myCertChain)");
  if (lib->X509_up_ref(first) != 1) return fail("X509_up_ref");
  ownCert = first;

  if (crlBio == nullptr) return 1;
  crls = crlFromBio(lib, crlBio);
  if (crls == nullptr) return fail("crlFromBio(crlBio)");
  for (int i = 0; i < lib->OPENSSL_sk_num(sk(crls)); i++) {
    if (lib->X509_STORE_add_crl(store,
                                static_cast<X509_CRL *>(lib->OPENSSL_sk_value(sk(crls), i))) != 1) {
      return fail("X509_STORE_add_crl");
    }
  }
  // Revocation lists that are given are also consulted: the peer's
  // certificate is refused when its issuer's list revokes it.
  X509_VERIFY_PARAM *param = lib->X509_VERIFY_PARAM_new();
  const bool paramOk = param != nullptr &&
                       lib->X509_VERIFY_PARAM_set_flags(param, kPartialChain | kCrlCheck) == 1 &&
                       lib->SSL_CTX_set1_param(context, param) == 1;
  if (param != nullptr) lib->X509_VERIFY_PARAM_free(param);
  if (!paramOk) return fail("SSL_CTX_set1_param");
  return 1;
}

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
    char *text = static_cast<char *>(malloc(2));
    if (text != nullptr) strcpy(text, "\n");
    return text;
  }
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
