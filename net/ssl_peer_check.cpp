// The check of a launcher's certificate after a certificate handshake: the
// system's attributes in its subject, and the subnet from which it may
// answer.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "socket.h"
#include "ssl_certs.h"
#include "utl_string.h"

namespace {

constexpr int kNidCommonName = 13;
constexpr size_t kAttribSize = 1024;

char *nameText(SslLibrary *lib, X509_NAME *name, int nid) {
  char buf[kAttribSize];
  if (nid <= 0 || lib->X509_NAME_get_text_by_NID(name, nid, buf, sizeof buf) < 0) return nullptr;
  return strdup(buf);
}

// Reads "n" of 0..max from *p; false when there is no digit or the value is
// above max.
bool readNumber(const char **p, int max, int *out) {
  const char *s = *p;
  if (*s < '0' || *s > '9') return false;
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    if (v > max) return false;
    s++;
  }
  *out = static_cast<int>(v);
  *p = s;
  return true;
}

// The IPv4 address at the end of a peer's address text ("10.1.7.9",
// "::ffff:10.1.7.9"), host order.
bool peerIpv4(const char *peerText, uint32_t *addr) {
  const char *colon = strrchr(peerText, ':');
  const char *v4 = colon != nullptr ? colon + 1 : peerText;
  struct in_addr a;
  if (inet_pton(AF_INET, v4, &a) != 1) return false;
  *addr = ntohl(a.s_addr);
  return true;
}

}  // namespace

void SslPeerCertAttribs::free() {
  for (char **p : {&certType, &subnet, &holtName, &userName, &commonName}) {
    ::free(*p);
    *p = nullptr;
  }
  filled = 0;
}

int getPeerCertAttribs(SslPeerCertAttribs *rec, SslLibrary *lib, X509 *cert) {
  memset(rec, 0, sizeof *rec);
  if (cert == nullptr) return 0;
  X509_NAME *subject = lib->X509_get_subject_name(cert);
  char **fields[] = {&rec->certType, &rec->subnet, &rec->holtName, &rec->userName};
  for (int i = 0; i < SSL_CUSTOM_OID_COUNT; i++) {
    *fields[i] = nameText(lib, subject, lib->customNid(i));
  }
  if (rec->certType != nullptr && strncmp(rec->certType, "host", 4) == 0) {
    rec->commonName = nameText(lib, subject, kNidCommonName);
  }
  rec->filled = 1;
  return 1;
}

int SslParseSubnet(const char *text, SslSubnet *out) {
  memset(out, 0, sizeof *out);
  out->prefix = -1;
  if (text == nullptr) return 0;
  const char *colon = strrchr(text, ':');
  const char *p = colon != nullptr ? colon + 1 : text;
  int parts[4];
  for (int i = 0; i < 4; i++) {
    if (!readNumber(&p, 255, &parts[i])) return 0;
    if (i < 3) {
      if (*p != '.' && *p != '/') return 0;
      p++;
    }
  }
  int prefix;
  if (*p != '/') return 0;
  p++;
  if (!readNumber(&p, 32, &prefix) || *p != '\0') return 0;
  uint32_t network = 0;
  for (int i = 0; i < 4; i++) {
    out->bytes[i] = static_cast<uint8_t>(parts[i]);
    network = (network << 8) | static_cast<uint32_t>(parts[i]);
  }
  const uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
  if ((network & ~mask) != 0) return 0;  // host bits set: no network
  out->network = network;
  out->mask = mask;
  out->upper = network | ~mask;
  out->prefix = prefix;
  out->anyAddress = network == 0 && prefix == 0;
  return 1;
}

int SslSubnetAllows(const char *restriction, const char *peerText) {
  SslSubnet net;
  const bool valid = SslParseSubnet(restriction, &net) != 0;
  if (valid && net.anyAddress) return 1;
  if (strcmp(peerText, "::1") == 0) return 1;
  uint32_t addr;
  if (!peerIpv4(peerText, &addr)) return 0;
  if ((addr >> 24) == 127) return 1;
  return valid && (addr & net.mask) == net.network ? 1 : 0;
}

int PlxSslState::checkPeerCert(SslPeerCertAttribs *attribs, char *errText) {
  getPeerChain();
  if (!getPeerCertAttribs(attribs, library, peerCert)) {
    UtlStrlcpy(message, "getPeerCertAttribs failed", sizeof message);
    if (errText != nullptr) HostAppendErrText(errText, "getPeerCertAttribs failed");
    return 0;
  }
  if (attribs->subnet == nullptr) return 1;
  // Only the address is compared: a reverse lookup would fail the check
  // whenever no name server answers.
  char addr[128] = "";
  HostError err;
  HostErrorClear(&err);
  int isLocal = 0;
  if (!SocketGetPeerInfo(socket, nullptr, 0, addr, sizeof addr, &err, &isLocal, 0)) {
    if (errText != nullptr) HostAppendErrText(errText, HostErrorText(&err));
    return 0;
  }
  if (!SslSubnetAllows(attribs->subnet, addr)) {
    UtlStrlcpy(message, "Invalid peer IP for Certificate", sizeof message);
    if (errText != nullptr) HostAppendErrText(errText, "Invalid peer IP for Certificate");
    return 0;
  }
  return 1;
}
