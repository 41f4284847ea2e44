// Certificates of a TLS state: loading from files and PEM texts with each
// failure text, validity dates, the private key's DER export, subnet
// restrictions, the peer check after a certificate handshake, and revocation.
#include "ssl_certs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/peer_wait.h"
#include "peer_server.h"
#include "plx_ssl_state.h"
#include "support/loopback.h"
#include "support/ssl_env.h"
#include "support/resolver_switch.h"
#include "support/test_certs.h"

namespace {

// Object identifiers of the four subject attributes a launcher certificate carries; the chain text
// checked below prints them as twCertType, twSubnet, twHoltName and twUserName.
const char *const kCertTypeOid = "1.3.6.1.4.1.32473.1.1";
const char *const kSubnetOid = "1.3.6.1.4.1.32473.1.2";
const char *const kHoltOid = "1.3.6.1.4.1.32473.1.3";
const char *const kUserOid = "1.3.6.1.4.1.32473.1.4";

// Every certificate and file the tests use, made once per process.
struct Material {
  // Temporary directory holding every written file; the destructor removes it.
  std::string dir;
  TestCert ca, client, server, launcher, soon, expiredCa;
  TestKey otherKey;
  std::string caFile, clientFile, clientKeyFile, twiceFile, otherKeyFile, encryptedKeyFile,
      soonFile, expiredCaFile, crlRevokingServer, crlRevokingOther;

  Material() {
    dir = MakeTestDir();
    ca = MakeTestCa();
    // Both leaves are issued by the test CA. The server gets serial 11 so that the revocation
    // lists below can name it.
    client = MakeTestLeaf("client", 10, ca);
    server = MakeTestLeaf("peerhost", 11, ca);  // revoked by crlRevokingServer
    // A launcher's certificate with the system's own attributes.
    TestCertSpec l;
    l.commonName = "launcher.tarnwell.test";
    l.serial = 12;
    l.subject = {{kCertTypeOid, "hostNexil"},
                 {kSubnetOid, "10.1.0.0/16"},
                 {kHoltOid, "holt1"},
                 {kUserOid, "DataCurator"}};
    // Signed by the test CA, so the client accepts it in the handshake tests, where checkPeerCert
    // reads these attributes back.
    launcher = MakeTestCert(l, &ca);
    TestCertSpec soonSpec;
    soonSpec.commonName = "soon";
    soonSpec.serial = 13;
    // Ten days left falls inside the 30-day window that the expiry warning test looks for.
    soonSpec.notAfterSecs = 10 * 86400;
    // Made with the client's key, so soonFile loads together with clientKeyFile without a key
    // mismatch failure.
    soon = MakeTestCert(soonSpec, &ca, &client.key);
    TestCertSpec old;
    old.commonName = "Old CA";
    old.isCa = true;
    // Valid from 400 days ago until one day ago, so it has already expired whenever the tests run.
    old.notBeforeSecs = -400 * 86400;
    old.notAfterSecs = -86400;
    expiredCa = MakeTestCert(old, nullptr);
    otherKey = MakeTestKey();

    caFile = WriteTestFile(dir, "ca.pem", ca.pem());
    clientFile = WriteTestFile(dir, "client.pem", client.pem());
    clientKeyFile = WriteTestFile(dir, "client.key", client.key.pem());
    // The same certificate twice in one file; the first test expects it to yield a chain of one.
    twiceFile = WriteTestFile(dir, "twice.pem", client.pem() + client.pem());
    otherKeyFile = WriteTestFile(dir, "other.key", otherKey.pem());
    // Protected by a pass phrase; loading it with none given is expected to fail at
    // PEM_read_bio_PrivateKey.
    encryptedKeyFile = WriteTestFile(dir, "encrypted.key", client.key.encryptedPem("secret"));
    soonFile = WriteTestFile(dir, "soon.pem", soon.pem());
    expiredCaFile = WriteTestFile(dir, "expired-ca.pem", expiredCa.pem());
    // One list names serial 11, the server's; the other names only serial 99, which no certificate
    // here uses.
    crlRevokingServer = WriteTestFile(dir, "revoked.crl", MakeTestCrlPem(ca, {11}));
    crlRevokingOther = WriteTestFile(dir, "other.crl", MakeTestCrlPem(ca, {99}));
  }
  ~Material() {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
      // Left in /tmp; nothing depends on it.
    }
  }
};

// The function-local static builds the material on first use and destroys it, directory included,
// at process exit.
const Material &material() {
  static Material m;
  return m;
}

class SslCertsTest : public testing::Test {
 protected:
  // Each test gets its own client state. Tests that need a failing state allocate another, so this
  // one stays usable.
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
    lib_ = SslLibraryGet();
    state_ = PlxSslState::allocate();
    ASSERT_EQ(state_->init(PLX_SSL_CERT_CLIENT, 1, 0), 1);
  }
  void TearDown() override { PlxSslState::free(state_); }

  // The returned arguments point into the given strings, which must outlive them. An empty crl
  // leaves crlFile null, so no revocation list is loaded.
  static PlxSslCertArgs files(const std::string &cert, const std::string &key,
                              const std::string &ca, const std::string &crl = "") {
    PlxSslCertArgs a{};
    a.certificate = const_cast<char *>(cert.c_str());
    a.privateKey = const_cast<char *>(key.c_str());
    a.caCert = const_cast<char *>(ca.c_str());
    a.crlFile = crl.empty() ? nullptr : const_cast<char *>(crl.c_str());
    return a;
  }

  // Counts the stack's entries through the bound library's generic stack call.
  int chainLength(STACK_OF(X509) * chain) {
    return lib_->OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK *>(chain));
  }

  SslLibrary *lib_ = nullptr;
  PlxSslState *state_ = nullptr;
};

TEST_F(SslCertsTest, FilesAreLoadedAndAFileWithTheSameCertificateTwiceGivesAChainOfOne) {
  const Material &m = material();
  PlxSslCertArgs a = files(m.twiceFile, m.clientKeyFile, m.caFile);
  char errText[HOST_ERRTEXT_SIZE] = "";
  // On success the caller's error text is left as it was.
  ASSERT_EQ(state_->setCerts(&a, errText), 1) << errText << state_->message;
  EXPECT_STREQ(errText, "");
  EXPECT_EQ(chainLength(state_->ownChain), 1);
  EXPECT_EQ(chainLength(state_->caChain), 1);
  EXPECT_NE(state_->ownCert, nullptr);
  EXPECT_NE(state_->privateKey, nullptr);

  // The text is heap memory released with free; a null chain gives just a newline.
  char *text = SslChainText(lib_, state_->ownChain);
  EXPECT_STREQ(text, "[ 1] Name: '/CN=client' Issuer: '/CN=Tarnwell Test CA'\n");
  free(text);
  text = SslChainText(lib_, nullptr);
  EXPECT_STREQ(text, "\n");
  free(text);
}

TEST_F(SslCertsTest, FileFailuresNameTheFileOrTheReason) {
  const Material &m = material();
  const std::string missing = m.dir + "/missing.pem";
  struct Case {
    const char *name;
    PlxSslCertArgs args;
    std::string errText;  // what the caller's error text ends with
    std::string message;  // what the state's message begins or is
  } cases[] = {
      {"certificate", files(missing, m.clientKeyFile, m.caFile),
       "Error, unable to open " + missing + "\n",
       "SSL call BIO_read_filename (cert) failed at line "},
      {"key", files(m.clientFile, missing, m.caFile), "Error, unable to open " + missing + "\n",
       "SSL call BIO_read_filename (pk) failed at line "},
      {"CA", files(m.clientFile, m.clientKeyFile, missing),
       "Error, unable to open " + missing + "\n",
       "SSL call BIO_read_filename (caCert) failed at line "},
      {"revocation list", files(m.clientFile, m.clientKeyFile, m.caFile, missing),
       "Error, unable to open " + missing + "\n",
       "SSL call BIO_read_filename (crl) failed at line "},
      {"key of another certificate", files(m.clientFile, m.otherKeyFile, m.caFile),
       "Invalid certificate(s) and/or CRL\n", "Private key does not match certificate"},
      {"encrypted key", files(m.clientFile, m.encryptedKeyFile, m.caFile),
       "Invalid certificate(s) and/or CRL\n", "SSL call PEM_read_bio_PrivateKey failed at line "},
      {"key file as certificate", files(m.clientKeyFile, m.clientKeyFile, m.caFile),
       "Invalid certificate(s) and/or CRL\n", "SSL call certChainFromBio (cert) failed at line "},
  };
  // Each case uses a fresh state so one failure cannot affect the next.
  for (Case &k : cases) {
    SCOPED_TRACE(k.name);
    PlxSslState *s = PlxSslState::allocate();
    ASSERT_EQ(s->init(PLX_SSL_CERT_CLIENT, 1, 0), 1);
    // Starts non-empty to show that failures are appended to the caller's text rather than
    // replacing it.
    char errText[HOST_ERRTEXT_SIZE] = "earlier; ";
    EXPECT_EQ(s->setCerts(&k.args, errText), 0);
    EXPECT_EQ(std::string(errText), "earlier; " + k.errText);
    // Only the start is compared, because the state's message goes on with a line number and more.
    EXPECT_EQ(std::string(s->message).substr(0, k.message.size()), k.message) << s->message;
    // A failed load keeps no private key.
    EXPECT_EQ(s->privateKey, nullptr);
    PlxSslState::free(s);  // a failed state is released normally
  }
}

TEST_F(SslCertsTest, PemTextsAreLoadedAndEachFailureNamesItsStep) {
  const Material &m = material();
  std::string cert = m.client.pem(), key = m.client.key.pem(), ca = m.ca.pem();
  PlxSslCertArgs a{};
  // With isPem set, the three fields hold PEM texts, not file names.
  a.isPem = 1;
  a.certificate = cert.data();
  a.privateKey = key.data();
  a.caCert = ca.data();
  char errText[HOST_ERRTEXT_SIZE] = "";
  ASSERT_EQ(state_->setCerts(&a, errText), 1) << state_->message;

  std::string garbage = "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  struct Case {
    const char *which;
    char *cert, *key, *ca;
    const char *expected;
  } cases[] = {
      {"no certificate", nullptr, key.data(), ca.data(),
       "PlxSslState::setCertsFromPem failed in cert\n"},
      {"no CA", cert.data(), key.data(), nullptr,
       "PlxSslState::setCertsFromPem failed in caCert\n"},
      {"no key", cert.data(), nullptr, ca.data(),
       "PlxSslState::setCertsFromPem failed in privateKey\n"},
      {"bad certificate", garbage.data(), key.data(), ca.data(),
       "PlxSslState::setCertsFromPem failed in setCertsFromBios\n"},
  };
  // A null field is named in the failure text, while a certificate that is present but cannot be
  // decoded names setCertsFromBios.
  for (const Case &k : cases) {
    SCOPED_TRACE(k.which);
    PlxSslState *s = PlxSslState::allocate();
    ASSERT_EQ(s->init(PLX_SSL_CERT_CLIENT, 1, 0), 1);
    PlxSslCertArgs b{};
    b.isPem = 1;
    b.certificate = k.cert;
    b.privateKey = k.key;
    b.caCert = k.ca;
    char err[HOST_ERRTEXT_SIZE] = "";
    EXPECT_EQ(s->setCerts(&b, err), 0);
    EXPECT_STREQ(err, k.expected);
    PlxSslState::free(s);
  }
}

TEST_F(SslCertsTest, ASoonExpiringCertificateWarnsAndAnExpiredCaFails) {
  const Material &m = material();
  PlxSslCertArgs soon = files(m.soonFile, m.clientKeyFile, m.caFile);
  // A null error text is accepted, and the expiry warning is printed to stdout.
  testing::internal::CaptureStdout();
  EXPECT_EQ(state_->setCerts(&soon, nullptr), 1) << state_->message;
  std::string out = testing::internal::GetCapturedStdout();
  // rfind from position 0 can only match at the start, so this checks that the output begins with
  // the newline and the warning.
  EXPECT_EQ(out.rfind("\n[Warning]: The following certificate will expire within the next 30 "
                      "days.\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("Subject: CN=soon"), std::string::npos) << out;

  PlxSslState *s = PlxSslState::allocate();
  ASSERT_EQ(s->init(PLX_SSL_CERT_CLIENT, 1, 0), 1);
  PlxSslCertArgs expired = files(m.clientFile, m.clientKeyFile, m.expiredCaFile);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // With no error text to append to, the failure summary goes to stderr instead, as checked below.
  EXPECT_EQ(s->setCerts(&expired, nullptr), 0);
  out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("\n[Error]: A CA certificate has expired or was used prior to being "
                      "valid.\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("Subject: CN=Old CA"), std::string::npos) << out;
  EXPECT_EQ(err, "Invalid certificate(s) and/or CRL\n");
  PlxSslState::free(s);
}

TEST_F(SslCertsTest, ThePrivateKeysDerBytesAreThoseOfTheOpensslTool) {
  const Material &m = material();
  PlxSslCertArgs a = files(m.clientFile, m.clientKeyFile, m.caFile);
  ASSERT_EQ(state_->setCerts(&a, nullptr), 1);
  uint8_t *der = nullptr;
  int size = 0;
  // The DER bytes are heap memory, released with free below.
  ASSERT_EQ(state_->getPrivateKeyBytes(&der, &size), 1);
  const std::string out = m.dir + "/client.der";
  // The openssl tool's EC key export is the reference, so the call must give the same encoding of
  // the same key.
  const std::string cmd =
      "openssl ec -in '" + m.clientKeyFile + "' -outform DER -out '" + out + "' 2>/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(der), static_cast<size_t>(size)), bytes.str());
  free(der);

  PlxSslState *none = PlxSslState::allocate();
  // A state with no key loaded fails and sets the pointer to null instead of leaving the address
  // freed above.
  EXPECT_EQ(none->getPrivateKeyBytes(&der, &size), 0);
  EXPECT_EQ(der, nullptr);
  PlxSslState::free(none);
}

TEST(SslPassphrase, TheCallbackCopiesThePhraseAndWipesIt) {
  char phrase[] = "open sesame";
  char buf[8];
  // An 8-byte buffer takes 7 characters and the terminator, and the count of copied characters is
  // returned.
  EXPECT_EQ(SslPassphraseCallback(buf, sizeof buf, 0, phrase), 7);
  EXPECT_STREQ(buf, "open se");
  // The caller's phrase is zeroed over its whole array, terminator included.
  EXPECT_EQ(std::string(phrase, sizeof phrase), std::string(sizeof phrase, '\0'));
  // With no phrase, 0 is returned.
  EXPECT_EQ(SslPassphraseCallback(buf, sizeof buf, 0, nullptr), 0);
}

TEST(PlxSslCertArgs, ClearFreesOwnedTextsAndKeepsOwnership) {
  PlxSslCertArgs a{};
  a.ownsStrings = 1;
  a.privateKey = strdup("key");
  a.secondText = strdup("second");
  a.certificate = strdup("cert");
  a.caCert = strdup("ca");
  a.isPem = 1;
  a.clear();  // the leak checker of the sanitizer build sees what is not freed
  // clear keeps ownsStrings but resets isPem and the text pointers.
  EXPECT_EQ(a.ownsStrings, 1u);
  EXPECT_EQ(a.isPem, 0u);
  EXPECT_EQ(a.certificate, nullptr);
  // hasCrl is false for a null list and also for an empty name.
  EXPECT_FALSE(a.hasCrl());
  char empty[] = "";
  a.crlFile = empty;
  EXPECT_FALSE(a.hasCrl());
}

TEST(SslSubnet, RestrictionsAdmitTheirNetworkAndLoopbackOnly) {
  struct Case {
    const char *restriction;
    const char *peer;
    int allowed;
  } cases[] = {
      {"10.1.0.0/16", "10.1.7.9", 1},
      {"10.1.0.0/16", "10.2.0.1", 0},
      {"10.1.0.0/16", "127.0.0.1", 1},
      {"10.1.0.0/16", "::1", 1},
      {"10.1.0.0/16", "::ffff:10.1.7.9", 1},
      {"10.1.0.0/16", "::ffff:10.9.7.9", 0},
      {"10.1.0.1/16", "10.1.7.9", 0},   // host bits set: no network
      {"10.1.0.1/16", "127.0.0.5", 1},  // loopback still passes
      {"0.0.0.0/0", "192.0.2.77", 1},
      {"net:10/1/0/0/16", "10.1.200.1", 1},  // text after the last ":"; "/" separators
      {"10.1.0.0", "10.1.0.1", 0},           // no prefix length
      {"10.1.0.0/33", "10.1.0.1", 0},
      {"10.256.0.0/16", "10.1.0.1", 0},
      {"192.168.4.0/24", "192.168.4.255", 1},
      {"192.168.4.0/24", "192.168.5.0", 0},
  };
  // A peer passes when it lies in the restriction's network or is a loopback address. An
  // IPv4-mapped IPv6 peer is judged by its IPv4 part.
  for (const Case &k : cases) {
    EXPECT_EQ(SslSubnetAllows(k.restriction, k.peer), k.allowed) << k.restriction << " " << k.peer;
  }
  SslSubnet n;
  ASSERT_EQ(SslParseSubnet("10.1.0.0/16", &n), 1);
  EXPECT_EQ(n.network, 0x0a010000u);
  EXPECT_EQ(n.mask, 0xffff0000u);
  EXPECT_EQ(n.upper, 0x0a01ffffu);
  EXPECT_EQ(n.prefix, 16);
  EXPECT_EQ(n.anyAddress, 0);
  // Host bits set make the parse fail and leave the prefix at -1.
  EXPECT_EQ(SslParseSubnet("10.1.0.1/16", &n), 0);
  EXPECT_EQ(n.prefix, -1);
  // A /0 prefix is flagged with anyAddress.
  ASSERT_EQ(SslParseSubnet("0.0.0.0/0", &n), 1);
  EXPECT_EQ(n.anyAddress, 1);
}

// A certificate client against the peer's certificate server.
class CertHandshakeTest : public SslCertsTest {
 protected:
  // Handshake with the peer presenting serverCert; answers PlxSslConnect's
  // result and leaves the connection in conn_.
  int handshake(const TestCert &serverCert, const std::string &crl) {
    peer::TlsConfig config;
    config.mode = peer::TlsMode::kCertificate;
    // The CA follows the leaf, so the client receives a chain of two.
    config.certPem = serverCert.pem() + material().ca.pem();
    config.keyPem = serverCert.key.pem();
    config.caPem = material().ca.pem();
    // The peer starts TLS, reads until readSome gives nothing more, then stops TLS.
    server_ = std::make_unique<peer::Server>([config](peer::Conn &c) {
      if (!c.startTls(config)) return;
      char b[64];
      while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
      }
      c.stopTls(false);
    });
    // The plain TCP connection comes first; PlxSslConnect runs the TLS handshake over this socket.
    conn_.socket = LoopbackConnect(server_->port());
    conn_.quiet = 1;
    const Material &m = material();
    PlxSslCertArgs a = files(m.clientFile, m.clientKeyFile, m.caFile, crl);
    char errText[HOST_ERRTEXT_SIZE] = "";
    // A setup failure is recorded without ending the test and 0 is returned, so the caller's
    // assertion on the result fails.
    if (PlxSslSetClientCertsForSession(&conn_, &a, PLX_SSL_CERT_CLIENT, errText) != 1) {
      ADD_FAILURE() << errText;
      return 0;
    }
    return PlxSslConnect(&conn_, PLX_SSL_CERT_CLIENT);
  }
  void TearDown() override {
    // Closing the client first lets the peer's read loop reach its end before the server is
    // destroyed.
    PlxSslCloseConnection(&conn_);
    server_.reset();
    SslCertsTest::TearDown();
  }
  PlxNetConnection conn_{};
  std::unique_ptr<peer::Server> server_;
};

TEST_F(CertHandshakeTest, TheLaunchersCertificateIsCheckedForItsAttributes) {
  ASSERT_EQ(handshake(material().launcher, ""), 1);
  PlxSslState *s = conn_.sslState;
  // The peer's chain as received: the launcher's certificate followed by the CA.
  STACK_OF(X509) *chain = s->getPeerChain();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chainLength(chain), 2);  // the launcher's certificate, then the CA
  char *text = SslChainText(lib_, chain);
  EXPECT_STREQ(text,
               "[ 1] Name: '/CN=launcher.tarnwell.test/twCertType=hostNexil/twSubnet=10.1.0.0\\/16/"
               "twHoltName=holt1/twUserName=DataCurator' Issuer: '/CN=Tarnwell Test CA'\n"
               "[ 2] Name: '/CN=Tarnwell Test CA' Issuer: '/CN=Tarnwell Test CA'\n");
  free(text);

  SslPeerCertAttribs attribs;
  char errText[HOST_ERRTEXT_SIZE] = "";
  // The peer is on loopback, which the restriction 10.1.0.0/16 lets pass.
  EXPECT_EQ(s->checkPeerCert(&attribs, errText), 1) << errText;
  // filled is set once the attributes are read; free() releases the texts and resets them to null.
  EXPECT_EQ(attribs.filled, 1);
  EXPECT_STREQ(attribs.certType, "hostNexil");
  EXPECT_STREQ(attribs.subnet, "10.1.0.0/16");
  EXPECT_STREQ(attribs.holtName, "holt1");
  EXPECT_STREQ(attribs.userName, "DataCurator");
  EXPECT_STREQ(attribs.commonName, "launcher.tarnwell.test");
  attribs.free();
  EXPECT_EQ(attribs.certType, nullptr);
}

// The subnet check reads the peer's address and nothing else: a resolver
// that cannot answer does not refuse a launcher inside the allowed subnet.
TEST_F(CertHandshakeTest, TheSubnetCheckAsksNoResolver) {
  ASSERT_EQ(handshake(material().launcher, ""), 1);
  SslPeerCertAttribs attribs;
  char errText[HOST_ERRTEXT_SIZE] = "";
  // While this object exists, name lookups fail and are counted, so zero refusals means the subnet
  // check made none.
  FailingResolver resolver;
  EXPECT_EQ(conn_.sslState->checkPeerCert(&attribs, errText), 1) << errText;
  EXPECT_STREQ(attribs.subnet, "10.1.0.0/16");
  EXPECT_EQ(resolver.refused(), 0);
  attribs.free();
}

TEST_F(CertHandshakeTest, ACertificateWithoutAttributesPassesWithoutACommonName) {
  ASSERT_EQ(handshake(material().server, ""), 1);
  SslPeerCertAttribs attribs;
  // A null error text is accepted here too.
  EXPECT_EQ(conn_.sslState->checkPeerCert(&attribs, nullptr), 1);
  EXPECT_EQ(attribs.certType, nullptr);
  EXPECT_EQ(attribs.subnet, nullptr);
  EXPECT_EQ(attribs.commonName, nullptr);  // read only for "host" types
  attribs.free();
}

TEST_F(CertHandshakeTest, APeerCertificateRevokedByTheGivenListIsRefused) {
  // Serial 99 is not the server's, so this list lets the handshake through.
  EXPECT_EQ(handshake(material().server, material().crlRevokingOther), 1);
  // The first connection and server are released here, because handshake builds new ones in the
  // same members.
  PlxSslCloseConnection(&conn_);
  server_.reset();
  // The list naming serial 11 makes the handshake fail.
  EXPECT_EQ(handshake(material().server, material().crlRevokingServer), 0);
  // A failed connect leaves no TLS state and the socket reset to -1.
  EXPECT_EQ(conn_.sslState, nullptr);
  EXPECT_EQ(conn_.socket, -1);
}

}  // namespace
