// The session process's side of the login, as the stand-in plays it.
#include "peer_login.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace peer {

namespace {

// Item 0 of request 0 must carry this value.
constexpr uint32_t kProtocolNumber = 37000;
constexpr uint64_t kNoRecord = 1;  // category of an absent optional error record

bool isBytes(const PeerItem &item) {
  return item.kind == ArgKind::byteArray || item.kind == ArgKind::emptyArray;
}

constexpr int kSilentMs = 60000;  // a client that never gives up fails its test here

// Reads and drops what the client sends until it closes the connection.
// Over TLS the client's close-notify ends the TLS reads first; its TCP close
// follows.
bool awaitClientClose(Conn &conn) {
  char b[4096];
  // Stops when readSome returns zero or less: the close, a read error or kSilentMs without data.
  while (conn.readSome(b, sizeof b, kSilentMs) > 0) {
  }
  // Without TLS that first end of reads is the TCP close itself; with TLS the raw socket is
  // drained as well. True is returned whatever happened, so this step never reports a failure.
  if (!conn.tlsOn()) return true;
  pollfd p{conn.fd(), POLLIN, 0};
  while (poll(&p, 1, kSilentMs) == 1 && recv(conn.fd(), b, sizeof b, 0) > 0) {
  }
  return true;
}

}  // namespace

PeerLogin::PeerLogin(PeerSession &session, PeerLoginConfig config)
    : session_(session), config_(std::move(config)) {
  // Request 0 must carry nine items; onLogin checks each of them.
  session_.on(0, 9, [this](const PeerCommand &c, PeerReply &r) { onLogin(c, r); });
  // Request 177 carries the password only when the peer does not check it
  // by SRP; a client that sends more or fewer items than that is caught by
  // the framing of what follows.
  const bool withPassword = config_.passwordIn177.value_or(!(config_.capabilities & kPeerCapSrp));
  // With kPeerCapSrp set and passwordIn177 unset, for example, withPassword is false and two items
  // are expected.
  session_.on(177, withPassword ? 3 : 2,
              [this](const PeerCommand &c, PeerReply &r) { onFinish(c, r); });
  session_.on(75, 3, [this](const PeerCommand &c, PeerReply &r) { onDeclare(c, r); });
  session_.on(36, 0, [this](const PeerCommand &c, PeerReply &r) { onLogout(c, r); });
}

Server::Script PeerLogin::script() {
  return [this](Conn &conn) {
    // A failed read of the connect line ends the script before any session is served; a wrong line
    // only records a fault and still gets the reply.
    if (config_.connectLine && !readConnectLine(conn)) return;
    serveAfterConnect(conn);
  };
}

void PeerLogin::serveAfterConnect(Conn &conn) {
  session_.serve(conn);
}

bool PeerLogin::readConnectLine(Conn &conn) {
  std::string line;
  for (;;) {
    char c;
    // Reads one byte at a time, so nothing after the newline is taken from the connection before
    // the session starts; each byte may take up to 10 seconds.
    if (!conn.readExact(&c, 1, 10000)) {
      fault("the connect line ended after \"" + line + "\"");
      return false;
    }
    if (c == '\n') break;
    line += c;
    // Checked after each byte, so a line without a newline is cut off at 65 bytes.
    if (line.size() > 64) {
      fault("the connect line is longer than 64 bytes");
      return false;
    }
  }
  // A wrong line is only a fault: the configured reply is still written, and its result decides
  // whether the session is served.
  if (line != "PlainText:vell") fault("connect line \"" + line + "\", not \"PlainText:vell\"");
  return conn.writeAll(config_.connectReply.data(), config_.connectReply.size());
}

void PeerLogin::fault(const std::string &what) {
  // Each fault goes to stderr at once and is kept for faults().
  fprintf(stderr, "peer: protocol fault: %s\n", what.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(what);
}

std::vector<std::string> PeerLogin::faults() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

void PeerLogin::refuse(const std::string &why) {
  std::lock_guard<std::mutex> lock(mutex_);
  refusals_.push_back(why);
}

std::vector<std::string> PeerLogin::refusals() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusals_;
}

std::vector<PeerLogin::Declared> PeerLogin::declared() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return declared_;
}

int PeerLogin::logouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logouts_;
}

int PeerLogin::successes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return successes_;
}

std::vector<PeerItem> PeerLogin::finishItems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finishItems_;
}

void PeerLogin::onLogin(const PeerCommand &cmd, PeerReply &reply) {
  const auto &it = cmd.items;
  // With a wrong item count no check is safe to index, so the connection is closed without any
  // reply.
  if (it.size() != 9) {
    fault("request 0 has " + std::to_string(it.size()) + " items, not 9");
    reply.delivery.ending = PeerEnding::close;
    return;
  }
  static constexpr ArgKind kCanon = ArgKind::canonInt;
  // Each check records a fault and goes on, so one request reports every mismatch at once and
  // still gets its normal reply.
  auto canon = [&](size_t i, uint32_t want, const char *what) {
    if (it[i].kind != kCanon) {
      fault(std::string("request 0: ") + what + " is not a CanonINT");
    } else if (uint32_t(it[i].scalar) != want) {
      fault(std::string("request 0: ") + what + " " + std::to_string(uint32_t(it[i].scalar)) +
            ", not " + std::to_string(want));
    }
  };
  auto text = [&](size_t i, const std::optional<std::string> &want, const char *what) {
    if (!isBytes(it[i])) {
      fault(std::string("request 0: ") + what + " is not a BYTE_ARRAY");
    } else if (want && it[i].asText() != *want) {
      fault(std::string("request 0: ") + what + " \"" + it[i].asText() + "\", not \"" + *want +
            "\"");
    }
  };
  canon(0, kProtocolNumber, "protocol number");
  text(1, config_.holtNrs, "repository NRS");
  // A user the session process does not know fails the TLS-SRP handshake
  // below, keyed for its own user, as a wrong password does.
  const bool otherUser =
      config_.refuseWrongCredentials && isBytes(it[2]) && it[2].asText() != config_.user;
  const std::string wrongUser = otherUser ? it[2].asText() : "";
  // The user check is skipped for a user that will be refused, because that mismatch is expected
  // and ends in the failed handshake.
  if (!otherUser) text(2, config_.user, "user");
  text(3, config_.vellService, "service");
  text(4, config_.cacheName, "cache name");
  canon(5, 0, "item 6");
  constexpr uint32_t kPasswordless = 0x80;
  // kPasswordless in item 6 counts only when passwordlessRefusal is configured; otherwise it takes
  // part in the flags check below and is recorded as a fault.
  const bool passwordless = config_.passwordlessRefusal && it[6].kind == kCanon &&
                            (uint32_t(it[6].scalar) & kPasswordless) != 0;
  uint32_t flags = config_.flags;
  // otherFlags is a second accepted value, compared with kPasswordless masked off: with otherFlags
  // 3 and item 6 0x83, flags becomes 3 and the check below expects 0x83.
  if (config_.otherFlags && it[6].kind == kCanon &&
      (uint32_t(it[6].scalar) & ~kPasswordless) == *config_.otherFlags) {
    flags = *config_.otherFlags;
  }
  canon(6, passwordless ? flags | kPasswordless : flags, "flags");
  canon(7, uint32_t(config_.haltOnError), "halt-on-error");
  // A client in this process must send this process's id; any other client may send any positive
  // id or -1.
  if (config_.clientInThisProcess) {
    canon(8, uint32_t(getpid()), "process id");
  } else if (it[8].kind != kCanon || (it[8].asInt() <= 0 && it[8].asInt() != -1)) {
    fault("request 0: process id " + std::to_string(it[8].asInt()));
  }

  if (passwordless) {
    refuse("no password (" + std::to_string(config_.passwordlessRefusal->number) + ")");
    reply.out.errorPacket(*config_.passwordlessRefusal);
    return;
  }
  {
    // The first refuseLogins logins are refused; the count is kept under mutex_, and the lock is
    // released first because refuse() locks mutex_ itself.
    std::unique_lock<std::mutex> lock(mutex_);
    if (refused_ < config_.refuseLogins) {
      ++refused_;
      lock.unlock();
      refuse("refused as asked (" + std::to_string(config_.refusal.number) + ")");
      reply.out.errorPacket(config_.refusal);
      return;
    }
  }
  // The accepted reply: result, capability order, header size, the warning flag, process id and
  // signal count, then the warning record, or kNoRecord when no record is configured.
  reply.out.result();
  reply.announceOrder(config_.capabilities);
  reply.out.canonInt(config_.objRepHdrSize);
  reply.out.boolItem(config_.firstWarning ? 1 : 0);
  reply.out.canonInt(uint32_t(config_.vellProcessId));
  reply.out.canonInt(uint32_t(config_.loginSignalCount));
  if (config_.firstWarning) {
    if (config_.firstWarningRecord) {
      reply.out.errorRecord(*config_.firstWarningRecord);
    } else {
      reply.out.oop(kNoRecord);
    }
  }
  // A client that refuses this reply goes no further: no TLS is offered.
  const bool clientGoesOn =
      config_.objRepHdrSize == 40 && (!config_.firstWarning || config_.firstWarningRecord);
  if (!clientGoesOn) return;
  TlsConfig tls = config_.tls;
  tls.mode = TlsMode::kSrp;
  tls.srpUser = config_.user;
  // Without kPeerCapSrp the client cannot know the user's password, so the handshake is keyed with
  // defaultSrpPassword.
  tls.srpPassword =
      (config_.capabilities & kPeerCapSrp) ? config_.password : config_.defaultSrpPassword;
  // kHandshake leaves the client without a TLS peer: no handshake is started and its traffic is
  // only drained until it closes.
  if (config_.silence == PeerLoginConfig::Silence::kHandshake) {
    reply.onConnection(awaitClientClose, "");
    return;
  }
  if (!config_.refuseWrongCredentials) {
    // A failed handshake here is reported with this message.
    reply.onConnection([tls](Conn &conn) { return conn.startTls(tls); },
                       "the TLS-SRP handshake after the first reply failed");
    return;
  }
  // The handshake fails for a wrong user or password: the login is refused.
  reply.onConnection(
      [this, tls, wrongUser](Conn &conn) {
        if (conn.startTls(tls)) return true;
        refuse(wrongUser.empty()
                   ? "a wrong password (the TLS-SRP handshake failed)"
                   : "user \"" + wrongUser + "\" is not the stand-in's \"" + config_.user + "\"");
        return false;
      },
      "");
}

void PeerLogin::onFinish(const PeerCommand &cmd, PeerReply &reply) {
  const auto &it = cmd.items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept before any check, so finishItems() shows even a malformed request.
    finishItems_ = it;
  }
  const bool srp = (config_.capabilities & kPeerCapSrp) != 0;
  const bool wantPassword = config_.passwordIn177.value_or(!srp);
  uint32_t final = config_.finalFlags;
  // The success bit stays as configured when the item count is wrong; only a mismatching password
  // clears it.
  if (it.size() < 2 || it.size() > 3) {
    fault("request 177 has " + std::to_string(it.size()) + " items");
  } else {
    if (it[0].kind != ArgKind::int32 || it[0].asInt() != config_.passwordKind) {
      fault("request 177: password kind " + std::to_string(it[0].asInt()) + ", not " +
            std::to_string(config_.passwordKind));
    }
    if (!isBytes(it[1]) || it[1].asText() != config_.user) {
      fault("request 177: user \"" + it[1].asText() + "\", not \"" + config_.user + "\"");
    }
    const bool hasPassword = it.size() == 3;
    if (hasPassword && !wantPassword) fault("request 177 carries a password it must not carry");
    if (!hasPassword && wantPassword) fault("request 177 lacks the password");
    // A password is compared only when one is both sent and expected.
    if (hasPassword && wantPassword && it[2].asText() != config_.password) {
      final &= ~kPeerFinalSuccess;  // a wrong password: the login is refused
      if (config_.refuseWrongCredentials) refuse("a wrong password in request 177");
    }
  }
  // Only replies that carry the success bit are counted.
  if (final & kPeerFinalSuccess) {
    std::lock_guard<std::mutex> lock(mutex_);
    successes_++;
  }
  reply.out.canonInt(final);
  // With the warning bit the final flags are followed by the warning record, or kNoRecord when
  // none is configured.
  if (final & kPeerFinalWarning) {
    if (config_.finalWarningRecord) {
      reply.out.errorRecord(*config_.finalWarningRecord);
    } else {
      reply.out.oop(kNoRecord);
    }
  }
  const bool clientGoesOn =
      (final & kPeerFinalSuccess) && (!(final & kPeerFinalWarning) || config_.finalWarningRecord);
  // kCloseNotify leaves TLS up and only drains until the client closes; otherwise TLS is stopped
  // unless kPeerFinalKeepTls is set.
  if (clientGoesOn && config_.silence == PeerLoginConfig::Silence::kCloseNotify) {
    reply.onConnection(awaitClientClose, "");
  } else if (clientGoesOn && !(final & kPeerFinalKeepTls)) {
    reply.onConnection([](Conn &conn) { return conn.stopTls(true); },
                       "ending TLS after the final reply failed");
  }
}

void PeerLogin::onDeclare(const PeerCommand &cmd, PeerReply &reply) {
  const auto &it = cmd.items;
  bool refused = false;
  // A malformed request is a fault and is not recorded, but still gets the reply with false.
  if (it.size() != 3 || !isBytes(it[0]) || it[1].kind != ArgKind::int32 ||
      it[2].kind != ArgKind::int32) {
    fault("request 75 is not BYTE_ARRAY, INT, INT");
  } else {
    Declared d{it[0].asText(), it[1].asInt(), it[2].asInt()};
    // Refused when the declared name is in refusedActions; the declaration is recorded either way.
    refused = config_.refusedActions.count(d.name) != 0;
    std::lock_guard<std::mutex> lock(mutex_);
    declared_.push_back(d);
  }
  // kDeclareReply writes no reply at all and waits for the client to close.
  if (config_.silence == PeerLoginConfig::Silence::kDeclareReply) {
    reply.onConnection(awaitClientClose, "");
    return;
  }
  reply.out.boolItem(refused ? 1 : 0);
}

void PeerLogin::onLogout(const PeerCommand &, PeerReply &reply) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logouts_++;
  }
  reply.out.result();
}

}  // namespace peer
