#include "vantor_stand_in_x509.h"

#include <cstdio>
#include <memory>

#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_session.h"
#include "peer_vantor_space.h"
#include "peer_x509_login.h"
#include "support/test_certs.h"
#include "vantor_stand_in_session.h"

int VsServeX509Login(const std::string &certDir, const std::string &portFile, unsigned flags) {
  const TestCert ca = MakeTestCa();
  const TestCert client = MakeTestLeaf("DataCurator", 31, ca);
  WriteTestFile(certDir, "ca.pem", ca.pem());
  WriteTestFile(certDir, "client.pem", client.pem());
  WriteTestFile(certDir, "client.key", client.key.pem());
  // The launcher's certificate names it and the network it serves.
  TestCertSpec spec;
  spec.commonName = "launcher.tarnwell.test";
  spec.serial = 32;
  spec.subject = {{"1.3.6.1.4.1.32473.1.1", "hostNexil"}, {"1.3.6.1.4.1.32473.1.2", "127.0.0.0/8"}};
  const TestCert server = MakeTestCert(spec, &ca);

  peer::PeerSessionConfig sc;
  sc.readTimeoutMs = 60000;
  peer::PeerSession session(sc);
  peer::PeerX509LoginConfig xc;
  xc.clientCertPem = client.pem();
  xc.flags = flags;
  xc.clientInThisProcess = false;
  peer::PeerX509Login login(session, xc);
  // What vantor asks of a session right after its login, over the object
  // space.
  peer::PeerServeVantorSpace(session, false);
  VsRecord record;
  VsServeSession(session, record);

  peer::LauncherConfig lc;
  lc.replyLine = "MutualAuth=Ready\n";
  lc.tls.mode = peer::TlsMode::kCertificate;
  lc.tls.certPem = server.pem() + ca.pem();
  lc.tls.keyPem = server.key.pem();
  lc.tls.caPem = ca.pem();
  lc.answer = [&session](const std::string &) {
    peer::LauncherAnswer a;
    a.replyInTls = true;
    a.reply = std::string("SUCCESS  0") + '\0';
    a.afterReply = [&session](peer::Conn &conn) { session.serve(conn); };
    return a;
  };
  peer::Launcher launcher(lc);
  if (!peer::LauncherWritePortFile(portFile, launcher.port())) return 1;
  launcher.waitServed(1, 600000);
  launcher.stop();
  std::fprintf(stderr, "x509 logouts: %d\n", login.logouts());
  return login.faults().empty() && session.failure().empty() ? 0 : 1;
}
