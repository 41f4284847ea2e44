// Certificates of a TLS state in certificate mode: this side's chain, CA
// certificates, private key and revocation lists from files or PEM texts,
// their validity dates, and the check of a launcher's certificate for the
// system's own attributes (its subnet restriction above all).
//
// Every failure answers 0 with its text in the state's message and, where the
// caller gives one, appended to its 2,048-byte error text; nothing raises.
#ifndef TW_NET_SSL_CERTS_H
#define TW_NET_SSL_CERTS_H

#include <cstdint>

#include "plx_ssl_state.h"

struct PlxSslCertArgs {
  char *privateKey;   // PEM text or file name
  char *secondText;   // not read by the TLS code
  char *certificate;  // PEM text or file name: this side's chain
  char *caCert;       // PEM text or file name
  char *crlFile;      // file name of revocation lists, optional; files only
  uint32_t ownsStrings;
  uint32_t isPem;  // the texts are PEM contents, else file names

  // Frees the owned texts and zeroes the record, keeping ownsStrings.
  void clear();
  bool hasCrl() const { return crlFile != nullptr && crlFile[0] != '\0'; }
};

// The system's attributes of a peer certificate (heap texts, owned).
struct SslPeerCertAttribs {
  char *certType;
  char *subnet;
  char *holtName;
  char *userName;
  char *commonName;  // only read when the type begins with "host"
  int filled;
  void free();
};

// A parsed subnet restriction.
struct SslSubnet {
  uint32_t network;  // host order
  uint32_t upper;    // network with every host bit set
  uint32_t mask;
  uint8_t bytes[4];
  int prefix;  // -1 when missing or invalid
  int anyAddress;
};

// Parses the text after the last ":": "a.b.c.d/n" (the first three
// separators may also be "/").  1 when valid.
int SslParseSubnet(const char *text, SslSubnet *out);
// Whether a peer at peerText ("::1", "10.1.7.9", "::ffff:10.1.7.9", ...) may
// pass the restriction text.
int SslSubnetAllows(const char *restriction, const char *peerText);

STACK_OF(X509) * certChainFromBio(SslLibrary *lib, BIO *bio);
STACK_OF(X509_CRL) * crlFromBio(SslLibrary *lib, BIO *bio);
int getPeerCertAttribs(SslPeerCertAttribs *rec, SslLibrary *lib, X509 *cert);
// One line per certificate, "[%2d] Name: '%s' Issuer: '%s'"; free() it.
char *SslChainText(SslLibrary *lib, STACK_OF(X509) * chain);
void SslTraceChain(SslLibrary *lib, STACK_OF(X509) * chain, const char *label);
// OpenSSL's pass-phrase callback: copies the text given as user data, then
// wipes it.
int SslPassphraseCallback(char *buf, int size, int rwflag, void *userData);

#endif
