// The session-process script engine: commands in through the peer's reader,
// scripted replies out through the connection, everything recorded.
#include "peer_session.h"

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <chrono>
#include <thread>
#include <utility>

namespace peer {

namespace {

const char *packetName(PeerEventKind kind) {
  switch (kind) {
    case PeerEventKind::result:
      return "MSG_RESULT";
    case PeerEventKind::errorHeader:
      return "PLX_MSG_ERR";
    case PeerEventKind::signal:
      return "signal";
    default:
      return "unexpected";
  }
}

// Inserts `between` before every packet of `bytes` but the first (and before
// the first too when `noiseFirst`). Bytes that cannot be framed go out as
// they are, with nothing inserted among them.
std::vector<uint8_t> interleave(const std::vector<uint8_t> &bytes,
                                const std::vector<uint8_t> &between, PeerDecodeMode mode,
                                bool noiseFirst) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  bool first = !noiseFirst;
  while (pos < bytes.size()) {
    PeerPacket pk;
    size_t len = 0;
    std::string why;
    if (PeerDecodePacket(bytes.data() + pos, bytes.size() - pos, mode, pk, &len, &why) !=
        PeerStatus::ok) {
      out.insert(out.end(), bytes.begin() + std::ptrdiff_t(pos), bytes.end());
      break;
    }
    if (!first) out.insert(out.end(), between.begin(), between.end());
    first = false;
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(pos),
               bytes.begin() + std::ptrdiff_t(pos + len));
    pos += len;
  }
  return out;
}

// With SO_LINGER 0 a close drops whatever is still queued for sending, so the
// reset would overtake the bytes a test wants the client to see first.
void waitSendQueueEmpty(int fd) {
  for (int i = 0; i < 1000; i++) {
    int queued = 0;
    if (ioctl(fd, SIOCOUTQ, &queued) != 0 || queued == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::vector<uint8_t> PeerCommand::bytes() const {
  std::vector<uint8_t> out;
  for (const auto &p : packets) out.insert(out.end(), p.wire.begin(), p.wire.end());
  return out;
}

PeerSession::PeerSession(PeerSessionConfig config) : config_(config) {}

void PeerSession::on(uint8_t code, int items, PeerHandler handler) {
  handlers_[code] = Entry{items, std::move(handler)};
}

PeerHandler PeerSession::handlerFor(uint8_t code) const {
  auto it = handlers_.find(code);
  return it == handlers_.end() ? PeerHandler() : it->second.handler;
}

void PeerSession::onBreak(PeerHandler handler) {
  breakHandler_ = std::move(handler);
}

Server::Script PeerSession::script() {
  return [this](Conn &conn) { serve(conn); };
}

std::vector<PeerCommand> PeerSession::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<PeerCommand> PeerSession::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PeerCommand> out;
  for (const auto &c : log_)
    if (c.kind == PeerEventKind::command) out.push_back(c);
  return out;
}

std::vector<PeerPacket> PeerSession::packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}

std::string PeerSession::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void PeerSession::fail(const std::string &why) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_.empty()) failure_ += "; ";
  failure_ += why;
}

void PeerSession::record(const PeerCommand &cmd) {
  if (!config_.record) return;
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(cmd);
  packets_.insert(packets_.end(), cmd.packets.begin(), cmd.packets.end());
}

void PeerSession::serve(Conn &conn) {
  conn_ = &conn;
  swapped_ = config_.clientSwapped;
  reader_ = PeerReader(PeerDecodeMode{swapped_, false});
  ended_ = false;
  hasPending_ = false;
  carried_.clear();
  while (!ended_) {
    PeerCommand cmd;
    Got got = nextCommand(cmd, false, config_.idleMs != 0 ? config_.idleMs : config_.readTimeoutMs);
    if (got == Got::end || got == Got::idle) break;
    record(cmd);
    if (!dispatch(cmd)) break;
  }
  conn_ = nullptr;
}

// One read from the connection into the reader.
PeerSession::Pumped PeerSession::pump(int timeoutMs) {
  uint8_t buf[65536];
  long n = conn_->readSome(buf, sizeof buf, timeoutMs);
  if (n > 0) {
    reader_.feed(buf, size_t(n));
    return Pumped::data;
  }
  if (n < 0 && conn_->lastError() == "read timed out") return Pumped::timeout;
  return Pumped::end;
}

int PeerSession::itemsFor(uint8_t code, bool awaitingAnswer) const {
  auto it = handlers_.find(code);
  if (it != handlers_.end()) return it->second.items;
  if (awaitingAnswer && code == kPeerContinueFromUserAction) return 2;  // OOP nil, OOP result
  if (awaitingAnswer && code == kPeerSignalError) return 9;  // OOP context, the error record
  return -1;
}

void PeerSession::finishCommand(PeerCommand &cmd, bool lastPacketIsNext) {
  cmd.packets = std::move(carried_);
  carried_.clear();
  for (auto &p : reader_.takePackets()) cmd.packets.push_back(std::move(p));
  if (lastPacketIsNext && !cmd.packets.empty()) {
    carried_.push_back(std::move(cmd.packets.back()));
    cmd.packets.pop_back();
  }
}

// Reads the next command (or break) of the client. A command ends after the
// item count its script gives; without one, at the next command or break or
// when the client pauses.
PeerSession::Got PeerSession::nextCommand(PeerCommand &cmd, bool awaitingAnswer, int idleMs) {
  cmd = PeerCommand{};
  Reading r{cmd, awaitingAnswer, idleMs};
  Got got = Got::end;
  for (;;) {
    PeerEvent ev;
    if (hasPending_) {
      ev = std::move(pending_);
      hasPending_ = false;
    } else {
      PeerStatus st = reader_.next(ev);
      if (st == PeerStatus::malformed) {
        fail("the client's stream cannot be framed: " + reader_.error());
        return Got::end;
      }
      if (st == PeerStatus::needMore) {
        if (awaitClient(r, &got)) continue;
        return got;
      }
    }
    if (takeEvent(r, ev, &got)) return got;
  }
}

// No whole packet is buffered: waits for the client as long as the command
// being read allows.  true when more came; otherwise false with *got.
bool PeerSession::awaitClient(Reading &r, Got *got) {
  const bool quietEnds = r.open && r.expected < 0 && !reader_.inArray() && reader_.buffered() == 0;
  const bool between = !r.open && reader_.buffered() == 0;
  const Pumped p = pump(quietEnds ? config_.quietMs : between ? r.idleMs : config_.readTimeoutMs);
  if (p == Pumped::data) return true;
  if (quietEnds && p == Pumped::timeout) {
    finishCommand(r.cmd, false);
    *got = Got::command;
    return false;
  }
  if (between && (!r.awaitingAnswer || p == Pumped::timeout)) {
    *got = p == Pumped::timeout ? Got::idle : Got::end;
    return false;
  }
  fail(r.open ? "the client stopped inside request " + std::to_string(r.cmd.code) + " after " +
                    std::to_string(r.cmd.items.size()) + " items"
       : r.awaitingAnswer && between ? std::string("the client left without answering")
                                     : "the client stopped inside a packet");
  *got = Got::end;
  return false;
}

// Adds an event to the command being read.  true when the reading is over,
// with *got.
bool PeerSession::takeEvent(Reading &r, PeerEvent &ev, Got *got) {
  PeerCommand &cmd = r.cmd;
  *got = Got::end;
  switch (ev.kind) {
    case PeerEventKind::command:
    case PeerEventKind::hardBreak:
    case PeerEventKind::softBreak:
      if (r.open) {
        if (r.expected >= 0) {
          fail("request " + std::to_string(cmd.code) + " ended after " +
               std::to_string(cmd.items.size()) + " of its " + std::to_string(r.expected) +
               " items");
          return true;
        }
        // This packet begins what comes next: the open command is complete.
        pending_ = std::move(ev);
        hasPending_ = true;
        finishCommand(cmd, true);
        *got = Got::command;
        return true;
      }
      cmd.kind = ev.kind;
      if (ev.kind != PeerEventKind::command) {
        finishCommand(cmd, false);
        *got = Got::brk;
        return true;
      }
      r.open = true;
      cmd.seq = ev.seq;
      cmd.code = ev.code;
      r.expected = itemsFor(ev.code, r.awaitingAnswer);
      if (r.expected != 0) return false;
      finishCommand(cmd, false);
      *got = Got::command;
      return true;
    case PeerEventKind::item:
      if (!r.open) {
        fail("an argument item outside any command");
        return true;
      }
      cmd.items.push_back(std::move(ev.item));
      if (r.expected < 0 || cmd.items.size() != size_t(r.expected)) return false;
      finishCommand(cmd, false);
      *got = Got::command;
      return true;
    default:
      fail(std::string("the client sent a ") + packetName(ev.kind) + " packet");
      return true;
  }
}

// Answers one command or break; false when the connection is over.
bool PeerSession::dispatch(const PeerCommand &cmd) {
  PeerHandler handler;
  if (cmd.kind != PeerEventKind::command) {
    if (!breakHandler_) return true;
    handler = breakHandler_;
  } else {
    auto it = handlers_.find(cmd.code);
    if (it == handlers_.end()) {
      fail("no reply scripted for request " + std::to_string(cmd.code));
      endConnection(PeerEnding::close);
      return false;
    }
    handler = it->second.handler;
  }
  PeerReply reply(writeMode());
  handler(cmd, reply);
  reply.flush();
  return deliver(reply);
}

bool PeerSession::deliver(PeerReply &reply) {
  long long sent = 0;
  bool afterPacket = false;  // noise is due before the next packet
  for (auto &part : reply.parts_) {
    switch (part.kind) {
      case PeerReply::PartKind::bytes:
        if (!sendBytes(part, afterPacket, reply, sent)) return false;
        afterPacket = true;
        break;
      case PeerReply::PartKind::order:
        swapped_ = part.swapped;
        reader_.setMode(PeerDecodeMode{swapped_, false});
        break;
      case PeerReply::PartKind::pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(part.ms));
        afterPacket = false;
        break;
      case PeerReply::PartKind::connection:
        if (!part.step(*conn_)) {
          fail(part.what);
          return false;
        }
        afterPacket = false;
        break;
      case PeerReply::PartKind::awaitBreak:
        if (!awaitBreak(part.ms)) return false;
        afterPacket = false;
        break;
      case PeerReply::PartKind::await:
        if (!awaitAnswer(part, reply, sent)) return false;
        afterPacket = false;
        break;
    }
  }
  if (reply.delivery.cutAt >= 0 || reply.delivery.ending != PeerEnding::keepOpen) {
    endConnection(reply.delivery.ending == PeerEnding::reset ? PeerEnding::reset
                                                             : PeerEnding::close);
    return false;
  }
  return true;
}

// Reads the break a reply waits for; false when the connection is over.
bool PeerSession::awaitBreak(int ms) {
  PeerCommand got;
  Got g = nextCommand(got, false, ms);
  if (g == Got::idle) {
    fail("no break arrived");
    return false;
  }
  if (g == Got::end) return false;
  record(got);
  if (g != Got::brk) {
    fail("request " + std::to_string(got.code) + " arrived where a break was awaited");
    return false;
  }
  return true;
}

// Serves the requests that a client action makes, as usual, until its answer
// arrives; then sends what the part's then() writes.  false when the
// connection is over.
bool PeerSession::awaitAnswer(const PeerReply::Part &part, PeerReply &reply, long long &sent) {
  for (;;) {
    PeerCommand got;
    Got g = nextCommand(got, true, config_.readTimeoutMs);
    if (g == Got::idle) {
      fail("the client did not answer the call of a client action");
      return false;
    }
    if (g == Got::end) return false;
    record(got);
    if (g == Got::command &&
        (got.code == kPeerContinueFromUserAction || got.code == kPeerSignalError)) {
      if (!part.then) return true;
      // In the order and compression the reply was left in.
      PeerWriter w(reply.out.mode());
      part.then(got, w);
      PeerReply::Part rest;
      rest.swapped = w.mode().swapped;
      rest.bytes = w.take();
      return rest.bytes.empty() || sendBytes(rest, false, reply, sent);
    }
    if (!dispatch(got)) return false;
  }
}

// Writes one part of a reply as its delivery asks; false when the connection
// is over (cut as scripted, or the client gone).
bool PeerSession::sendBytes(const PeerReply::Part &part, bool noiseFirst, const PeerReply &reply,
                            long long &sent) {
  const PeerDelivery &d = reply.delivery;
  std::vector<uint8_t> wire =
      d.between.empty() ? part.bytes
                        : interleave(part.bytes, d.between,
                                     PeerDecodeMode{part.swapped, reply.vylObjInfo}, noiseFirst);
  size_t take = wire.size();
  bool cut = d.cutAt >= 0 && sent + (long long)wire.size() >= d.cutAt;
  if (cut) take = size_t(d.cutAt - sent);
  if (take > 0 && !conn_->writeAll(wire.data(), take, d.segment, d.pauseUs)) {
    ended_ = true;  // the client is gone; nothing more can be said
    return false;
  }
  sent += (long long)take;
  if (cut) {
    endConnection(d.ending == PeerEnding::reset ? PeerEnding::reset : PeerEnding::close);
    return false;
  }
  return true;
}

void PeerSession::endConnection(PeerEnding how) {
  // Whatever the client already sent is read (and recorded by the
  // connection) first: unread input would turn a close into a reset.
  uint8_t buf[4096];
  while (conn_->readSome(buf, sizeof buf, 0) > 0) {
  }
  if (how == PeerEnding::reset) {
    waitSendQueueEmpty(conn_->fd());
    conn_->resetNow();
  } else {
    conn_->closeNow();
  }
  ended_ = true;
}

}  // namespace peer
