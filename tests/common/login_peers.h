// What the login tests of both libraries set up alike around the stand-in
// peer: the session process's settings for a login, the launcher's answer,
// the protocol faults gathered after a login, and for certificate logins
// the client's CA, certificate and key files and the certificate launcher's
// TLS.
#ifndef TW_TESTS_LOGIN_PEERS_H
#define TW_TESTS_LOGIN_PEERS_H

#include <functional>
#include <optional>
#include <string>

#include "launcher_peer.h"
#include "peer_login.h"
#include "peer_session.h"
#include "support/test_certs.h"
#include "twk_x509_login.h"

// A session process that reads the client's byte order and gives up on a
// silent client after five seconds.
inline peer::PeerSessionConfig LoginTestSessionConfig() {
  peer::PeerSessionConfig c;
  c.clientSwapped = true;
  c.readTimeoutMs = 5000;
  return c;
}

// Whether the launcher's answered port text keeps its connection for the
// session process: "", "0" and texts beginning with "0" do.
inline bool LoginTestKeepsConnection(const std::optional<std::string> &port) {
  return port && (port->empty() || (*port)[0] == '0');
}

// The launcher's answer: "ERROR  " and error when set, else "SUCCESS  " and
// port (vellPort when unset), the connection then served by serveKept when
// the port text keeps it.
inline peer::LauncherAnswer LoginTestLauncherAnswer(
    const std::optional<std::string> &error, const std::optional<std::string> &port,
    const std::string &vellPort, const std::function<void(peer::Conn &)> &serveKept) {
  peer::LauncherAnswer a;
  if (error) {
    a.reply = "ERROR  " + *error + std::string(1, '\0');
    return a;
  }
  a.reply = "SUCCESS  " + port.value_or(vellPort) + std::string(1, '\0');
  if (LoginTestKeepsConnection(port)) a.afterReply = serveKept;
  return a;
}

// The session process's failure and the login's protocol faults, "; "
// between them; empty when there were none.
inline std::string LoginTestProblems(const peer::PeerSession &session,
                                     const peer::PeerLogin &login) {
  std::string all = session.failure();
  for (const std::string &f : login.faults()) all += (all.empty() ? "" : "; ") + f;
  return all;
}

// The CA, a client certificate for "alice" with the given serial and its
// key, and files holding them in a fresh folder.
struct LoginTestCerts {
  explicit LoginTestCerts(long serial) : client(MakeTestLeaf("alice", serial, ca)) {}
  TestCert ca = MakeTestCa();
  TestCert client;
  std::string dir = MakeTestDir();
  std::string keyFile = WriteTestFile(dir, "client.key", client.key.pem());
  std::string certFile = WriteTestFile(dir, "client.pem", client.pem());
  std::string caFile = WriteTestFile(dir, "ca.pem", ca.pem());
};

// The certificate login's argument with the client's files of certs and the
// launcher at 127.0.0.1 port; certs and port must outlive it.
inline TwkX509LoginArg LoginTestX509Arg(const LoginTestCerts &certs, const char *port) {
  TwkX509LoginArg a;
  a.nexilHostOrIp = "127.0.0.1";
  a.nexilNameOrPort = port;
  a.privateKey = certs.keyFile.c_str();
  a.certificate = certs.certFile.c_str();
  a.caCertificate = certs.caFile.c_str();
  return a;
}

// A certificate launcher's TLS on lc: its certificate "launcher.tarnwell.test"
// (serial given, naming the launcher "hostNexil" and the subnet it serves)
// signed by ca, asking the client for a certificate of the same CA; it
// answers in TLS after the line "MutualAuth=Ready".
inline void LoginTestCertLauncher(peer::LauncherConfig &lc, const TestCert &ca, long serial,
                                  const std::string &subnet) {
  TestCertSpec spec;
  spec.commonName = "launcher.tarnwell.test";
  spec.serial = serial;
  spec.subject = {{"1.3.6.1.4.1.32473.1.1", "hostNexil"}, {"1.3.6.1.4.1.32473.1.2", subnet}};
  const TestCert server = MakeTestCert(spec, &ca);
  lc.replyLine = "MutualAuth=Ready\n";
  lc.tls.mode = peer::TlsMode::kCertificate;
  lc.tls.certPem = server.pem() + ca.pem();
  lc.tls.keyPem = server.key.pem();
  lc.tls.caPem = ca.pem();
}

#endif
