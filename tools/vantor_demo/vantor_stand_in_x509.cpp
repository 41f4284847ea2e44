#include "vantor_stand_in_x509.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher_peer.h"
#include "launcher_stand_in.h"
#include "peer_session.h"
#include "peer_stand_in_program.h"
#include "peer_vantor_space.h"
#include "peer_x509_login.h"
#include "support/test_certs.h"
#include "vantor_stand_in_session.h"

namespace {

// Writes text to dir/name; false after the reason, which names the folder,
// on standard error.  (The tests' WriteTestFile would leave a folder that
// cannot be written without a word, and vantor would find no certificate.)
bool writeInto(const std::string &dir, const char *name, const std::string &text) {
  const std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "w");
  bool written = f != nullptr && fwrite(text.data(), 1, text.size(), f) == text.size();
  int why = errno;
  if (f != nullptr && fclose(f) != 0 && written) {
    written = false;
    why = errno;
  }
  if (written) return true;
  fprintf(stderr, "vantor_stand_in: cannot write the certificates into the folder %s (%s): %s\n",
          dir.c_str(), path.c_str(), strerror(why));
  return false;
}

}  // namespace

int VsServeX509Login(const std::string &certDir, const std::string &portFile, unsigned flags,
                     const sigset_t &stops) {
  const TestCert ca = MakeTestCa();
  const TestCert client = MakeTestLeaf("DataCurator", 31, ca);
  if (!writeInto(certDir, "ca.pem", ca.pem()) || !writeInto(certDir, "client.pem", client.pem()) ||
      !writeInto(certDir, "client.key", client.key.pem())) {
    return 1;
  }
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

  // The session is served on the launcher's thread, over its connection: a
  // stop ends it there.
  peer::PeerStandInConnection current;
  peer::LauncherConfig lc;
  lc.replyLine = "MutualAuth=Ready\n";
  lc.tls.mode = peer::TlsMode::kCertificate;
  lc.tls.certPem = server.pem() + ca.pem();
  lc.tls.keyPem = server.key.pem();
  lc.tls.caPem = ca.pem();
  lc.answer = [&session, &current](const std::string &) {
    peer::LauncherAnswer a;
    a.replyInTls = true;
    a.reply = std::string("SUCCESS  0") + '\0';
    a.afterReply = [&session, &current](peer::Conn &conn) {
      current.begin(conn.fd());
      session.serve(conn);
      current.end();
    };
    return a;
  };
  peer::Launcher launcher(lc);
  if (!portFile.empty() && !peer::LauncherWritePortFile(portFile, launcher.port())) return 1;
  // The session is served behind the launcher, on its connection.
  std::printf("stand-in launcher on port %u\n", launcher.port());
  std::fflush(stdout);
  peer::PeerStandInServe(
      stops, [&launcher] { return launcher.served() >= 1; }, true);
  current.interrupt();
  launcher.stop();
  std::fprintf(stderr, "x509 logouts: %d\n", login.logouts());
  return login.faults().empty() && session.failure().empty() ? 0 : 1;
}
