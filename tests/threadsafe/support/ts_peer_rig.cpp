#include "support/ts_peer_rig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/open_descriptors.h"
#include "common/tls_session_script.h"
#include "plx_ssl_state.h"

namespace ts_test {

namespace {

peer::PeerSessionConfig configFor(bool bigEndian, bool fullCompression) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = bigEndian;
  cfg.fullCompression = fullCompression;
  return cfg;
}

}  // namespace

TsPeerRig::TsPeerRig(bool big, bool compression, bool withTls)
    : session(configFor(big, compression)),
      bigEndian(big),
      fullCompression(compression),
      tls(withTls) {}

TsPeerRig::~TsPeerRig() {
  finish();
}

void TsPeerRig::start() {
  server =
      std::make_unique<peer::Server>(tls ? AnonymousTlsSessionScript(session) : session.script());
  // A failed ASSERT only returns from start(), so ts stays null and finish() skips the detach.
  const int fd = ConnectLoopback(server->port());
  ASSERT_GE(fd, 0);
  TwkErrorSType err = CleanRecord();
  ts = TsAttachConnectedSession(fd, bigEndian ? 1 : 0, fullCompression ? 1 : 0, &err);
  ASSERT_NE(ts, nullptr) << err.number << " " << err.message;
  if (tls) {
    ASSERT_EQ(PlxSslConnect(&ts->transport.netConnection, PLX_SSL_ANON_CLIENT), 1);
    ASSERT_EQ(ts->transport.netConnection.sslOn, 1);
  }
}

void TsPeerRig::finish() {
  if (finished_) return;
  // The flag keeps a later finish, such as the destructor's, from detaching or waiting again.
  finished_ = true;
  if (ts != nullptr && tsSessionLooksLive(ts)) {
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(TsDetachSession(ts, &err), 1) << err.number << " " << err.message;
  }
  if (server) {
    EXPECT_TRUE(server->waitDone(60000));
  }
}

bool Call(TwkSession *session, TwkErrorSType *err, int code,
          const std::function<void(TsTransport *)> &items,
          const std::function<void(TsTransport *)> &reply) {
  // The whole request, reply readers included, runs inside one tsCall, whose answer is Call's.
  return tsCall(session, err, [&](TsTransport *t) {
    PlxBeginCmdTs(t, code);
    if (items) items(t);
    PlxFinishCmdTs(t);
    if (reply) reply(t);
  });
}

std::optional<peer::PeerCommand> ExpectOneCommand(const peer::PeerSession &session, int code,
                                                  const std::vector<peer::ArgKind> &kinds) {
  const std::vector<peer::PeerCommand> cmds = session.commands();
  EXPECT_EQ(cmds.size(), 1u);
  if (cmds.size() != 1) return std::nullopt;
  EXPECT_EQ(cmds[0].code, code);
  EXPECT_EQ(cmds[0].items.size(), kinds.size());
  for (size_t i = 0; i < kinds.size() && i < cmds[0].items.size(); i++) {
    EXPECT_EQ(cmds[0].items[i].kind, kinds[i]) << "item " << i;
  }
  return cmds[0];
}

TwkErrorSType CleanRecord() {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  err.category = OOP_NIL;
  return err;
}

int OpenDescriptors() {
  // Example: five listed entries give two open descriptors; a failed listing stays -1.
  const int n = OpenDescriptorEntries();
  // ".", ".." and the listing's own descriptor.
  return n < 0 ? -1 : n - 3;
}

}  // namespace ts_test
