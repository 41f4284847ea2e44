// Certificates, keys and revocation lists made at test time, with OpenSSL
// linked normally: a CA, leaves it signs (with the system's own subject
// attributes when asked), expired and soon-expiring certificates, encrypted
// keys and revocation lists.  EC P-256 keys keep generation fast.
#ifndef TW_TESTS_NET_TEST_CERTS_H
#define TW_TESTS_NET_TEST_CERTS_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

struct TestKey {
  std::shared_ptr<EVP_PKEY> pkey;
  std::string pem() const;
  // PEM of the key encrypted with AES-256-CBC under passphrase.
  std::string encryptedPem(const std::string &passphrase) const;
};

TestKey MakeTestKey();

struct TestCertSpec {
  std::string commonName;
  // Further subject entries: {object identifier or short name, value}.
  std::vector<std::pair<std::string, std::string>> subject;
  long notBeforeSecs = -3600;       // relative to now
  long notAfterSecs = 365 * 86400;  // relative to now
  bool isCa = false;
  long serial = 1;
};

struct TestCert {
  std::shared_ptr<X509> x509;
  TestKey key;
  std::string pem() const;
};

// Signed by issuer, or self-signed when issuer is null.  key: the
// certificate's key (a new one when null).
TestCert MakeTestCert(const TestCertSpec &spec, const TestCert *issuer,
                      const TestKey *key = nullptr);

// The self-signed CA "Tarnwell Test CA" that signs the tests' certificates.
TestCert MakeTestCa();
// A certificate for commonName, with its own new key, signed by issuer.
TestCert MakeTestLeaf(const std::string &commonName, long serial, const TestCert &issuer);

// A revocation list of the issuer that revokes the given serial numbers.
std::string MakeTestCrlPem(const TestCert &issuer, const std::vector<long> &revokedSerials);

// Writes text to a new file in dir; answers its name.
std::string WriteTestFile(const std::string &dir, const std::string &name, const std::string &text);
// A fresh temporary directory, removed with its files when this process ends
// normally.
std::string MakeTestDir();

#endif
