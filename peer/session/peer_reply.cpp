// Scripting one reply: the writer's bytes are cut into parts at every point
// where the peer must stop writing and do something else first.
#include "peer_session.h"

namespace peer {

void PeerReply::flush() {
  // With nothing written, no part is added. Each bytes part keeps the byte order in effect while
  // it was written.
  if (out.bytes().empty()) return;
  Part p;
  p.kind = PartKind::bytes;
  p.swapped = out.mode().swapped;
  p.bytes = out.take();
  parts_.push_back(std::move(p));
}

void PeerReply::compress(bool on) {
  PeerWriteMode m = out.mode();
  m.fullCompression = on;
  out.setMode(m);
}

void PeerReply::announceOrder(uint32_t flags) {
  // Bit 0 selects swapping. The flags word goes out in the old order, and only later writes use
  // the new one.
  bool swapped = (flags & 1) != 0;
  out.canonInt(flags);
  flush();
  Part p;
  p.kind = PartKind::order;
  p.swapped = swapped;
  parts_.push_back(std::move(p));
  PeerWriteMode m = out.mode();
  m.swapped = swapped;
  out.setMode(m);
}

// The continuation runs with the client's answer and writes what follows it.
void PeerReply::awaitAnswer(Continuation then) {
  flush();
  Part p;
  p.kind = PartKind::await;
  p.then = std::move(then);
  parts_.push_back(std::move(p));
}

void PeerReply::callAction(const PeerErrorRecord &request, Continuation then) {
  out.errorPacket(request);
  awaitAnswer(std::move(then));
}

// The session waits this long for a break packet before it carries on with the next part.
void PeerReply::awaitBreak(int timeoutMs) {
  flush();
  Part p;
  p.kind = PartKind::awaitBreak;
  p.ms = timeoutMs;
  parts_.push_back(std::move(p));
}

void PeerReply::pause(int ms) {
  flush();
  Part p;
  p.kind = PartKind::pause;
  p.ms = ms;
  parts_.push_back(std::move(p));
}

void PeerReply::onConnection(std::function<bool(Conn &)> step, std::string what) {
  flush();
  Part p;
  p.kind = PartKind::connection;
  p.step = std::move(step);
  p.what = std::move(what);
  parts_.push_back(std::move(p));
}

}  // namespace peer
