/*
 * Builds keys, certificates and revocation lists in memory with OpenSSL and returns them as PEM
 * text through memory BIOs; it also makes temporary folders that a static registry removes at
 * process exit. Keys and certificates are held by shared_ptr with the OpenSSL free functions as
 * deleters, so copies of TestKey and TestCert share one object. MakeTestCert fills one certificate
 * from a spec and signs it with the issuer's key or, with no issuer, with its own; MakeTestCa and
 * MakeTestLeaf are fixed specs passed to it.
 */
#include "support/test_certs.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The folders MakeTestDir made, each removed with what it holds when the
// process that made it ends normally (a forked child's exit leaves its
// parent's folders alone).
struct TestDirs {
  std::mutex lock;  // tests may make their folders on threads of their own
  std::vector<std::pair<pid_t, std::string>> made;
  ~TestDirs() {
    for (const auto &[maker, dir] : made) {
      if (maker != getpid()) continue;
      // The error_code overload does not throw, which matters in a destructor that runs during
      // exit; a folder already gone is simply skipped.
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

TestDirs &testDirs() {
  // A function-local static is built on first use and destroyed by a normal exit, whose destructor
  // then removes the folders; _exit or a signal skips it.
  static TestDirs dirs;
  return dirs;
}

std::string bioText(BIO *bio) {
  char *data = nullptr;
  // BIO_get_mem_data points data at the BIO's own buffer without copying, so the string is built
  // before BIO_free releases that buffer.
  long n = BIO_get_mem_data(bio, &data);
  std::string s(data, static_cast<size_t>(n));
  BIO_free(bio);
  return s;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives the extension code the subject, whose public key the "hash" identifier is
  // taken from, and the issuer.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("extension");
  // X509_add_ext stores a copy, so the local extension is freed afterwards.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

std::string TestKey::pem() const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(bio);
}

std::string TestKey::encryptedPem(const std::string &passphrase) const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, pkey.get(), EVP_aes_256_cbc(),
                           reinterpret_cast<const unsigned char *>(passphrase.data()),
                           static_cast<int>(passphrase.size()), nullptr, nullptr);
  return bioText(bio);
}

TestKey MakeTestKey() {
  EVP_PKEY *k = EVP_EC_gen("P-256");
  if (k == nullptr) throw std::runtime_error("EVP_EC_gen");
  return TestKey{std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)};
}

std::string TestCert::pem() const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x509.get());
  return bioText(bio);
}

TestCert MakeTestCert(const TestCertSpec &spec, const TestCert *issuer, const TestKey *key) {
  TestCert out;
  // A given key is copied as a shared_ptr, so the caller's TestKey and the certificate share the
  // same EVP_PKEY.
  out.key = key != nullptr ? *key : MakeTestKey();
  X509 *cert = X509_new();
  // Owned from here on, so each throw below still frees the certificate.
  out.x509 = std::shared_ptr<X509>(cert, X509_free);
  // Versions count from zero: 2 is X.509 v3, the version that carries extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), spec.serial);
  // Offsets in seconds from now: the defaults -3600 and 365*86400 give a window from an hour ago
  // to a year ahead, and a negative notAfterSecs gives an expired certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), spec.notBeforeSecs);
  X509_gmtime_adj(X509_getm_notAfter(cert), spec.notAfterSecs);
  X509_set_pubkey(cert, out.key.pkey.get());
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>(spec.commonName.c_str()), -1,
                             -1, 0);
  for (const auto &[field, value] : spec.subject) {
    if (X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1,
                                   0) != 1) {
      throw std::runtime_error("subject entry " + field);
    }
  }
  // With no issuer, the certificate is its own signer: its subject becomes its issuer name, and
  // its own key signs it below.
  X509 *signer = issuer != nullptr ? issuer->x509.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (spec.isCa) {
    addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert, signer, NID_basic_constraints, "CA:FALSE");
  }
  addExtension(cert, signer, NID_subject_key_identifier, "hash");
  EVP_PKEY *signKey = issuer != nullptr ? issuer->key.pkey.get() : out.key.pkey.get();
  if (X509_sign(cert, signKey, EVP_sha256()) <= 0) throw std::runtime_error("X509_sign");
  return out;
}

TestCert MakeTestCa() {
  TestCertSpec spec;
  spec.commonName = "Tarnwell Test CA";
  spec.isCa = true;
  return MakeTestCert(spec, nullptr);
}

TestCert MakeTestLeaf(const std::string &commonName, long serial, const TestCert &issuer) {
  TestCertSpec spec;
  spec.commonName = commonName;
  spec.serial = serial;
  return MakeTestCert(spec, &issuer);
}

std::string MakeTestCrlPem(const TestCert &issuer, const std::vector<long> &revokedSerials) {
  X509_CRL *crl = X509_CRL_new();
  // Versions count from zero: 1 is a v2 CRL.
  X509_CRL_set_version(crl, 1);
  X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.x509.get()));
  ASN1_TIME *t = ASN1_TIME_new();
  // One ASN1_TIME is reused: each set call copies it, so it can be reset for nextUpdate and for
  // every revocation date. lastUpdate is an hour ago, nextUpdate seven days ahead.
  X509_gmtime_adj(t, -3600);
  X509_CRL_set1_lastUpdate(crl, t);
  X509_gmtime_adj(t, 7 * 86400);
  X509_CRL_set1_nextUpdate(crl, t);
  for (long serial : revokedSerials) {
    X509_REVOKED *r = X509_REVOKED_new();
    ASN1_INTEGER *s = ASN1_INTEGER_new();
    ASN1_INTEGER_set(s, serial);
    X509_REVOKED_set_serialNumber(r, s);
    // set_serialNumber stored a copy, so the local integer is freed.
    ASN1_INTEGER_free(s);
    X509_gmtime_adj(t, -600);
    X509_REVOKED_set_revocationDate(r, t);
    // add0 gives the entry to the CRL, which frees it with itself.
    X509_CRL_add0_revoked(crl, r);
  }
  ASN1_TIME_free(t);
  // The entries are sorted by serial before signing, so the signature covers the final order.
  X509_CRL_sort(crl);
  X509_CRL_sign(crl, issuer.key.pkey.get(), EVP_sha256());
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509_CRL(bio, crl);
  X509_CRL_free(crl);
  return bioText(bio);
}

std::string WriteTestFile(const std::string &dir, const std::string &name,
                          const std::string &text) {
  const std::string path = dir + "/" + name;
  // The temporary stream is flushed and closed at the end of the statement; if the open fails,
  // nothing is written and the path is still returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string MakeTestDir() {
  char tmpl[] = "/tmp/tw_certsXXXXXX";
  // mkdtemp replaces the Xs in place, so tmpl then holds the created path.
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  TestDirs &dirs = testDirs();
  const std::lock_guard<std::mutex> hold(dirs.lock);
  dirs.made.emplace_back(getpid(), tmpl);
  return tmpl;
}
