// Feeds arbitrary bytes to the stand-in peer's stream reader, as the peer
// reads whatever a client sends. The reader must answer the same events
// whether the bytes come at once or in pieces, record exactly the bytes it
// framed, and stay failed once it called the stream malformed. Error records
// and traversal bodies that turn up are decoded too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_codec.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

struct Outcome {
  std::vector<peer::PeerEventKind> kinds;
  std::vector<uint64_t> scalars;
  std::vector<size_t> sizes;
  std::vector<uint8_t> framed;  // the recorded packets' bytes, joined
  bool malformed = false;
};

void note(Outcome &o, const peer::PeerEvent &ev) {
  o.kinds.push_back(ev.kind);
  o.scalars.push_back(ev.kind == peer::PeerEventKind::item ? ev.item.scalar : ev.code);
  o.sizes.push_back(ev.item.bytes.size() + ev.item.words.size() + ev.item.units.size());
}

// Drains the reader; answers false once it is malformed.
bool drain(peer::PeerReader &r, Outcome &o, peer::PeerErrorRecordReader *rec, bool swapped) {
  peer::PeerEvent ev;
  for (;;) {
    peer::PeerStatus st = r.next(ev);
    if (st == peer::PeerStatus::needMore) return true;
    if (st == peer::PeerStatus::malformed) {
      check(!r.error().empty());
      check(r.next(ev) == peer::PeerStatus::malformed);
      o.malformed = true;
      return false;
    }
    note(o, ev);
    if (ev.kind == peer::PeerEventKind::item) {
      std::string why;
      if (rec != nullptr && rec->add(ev.item, &why) == peer::PeerStatus::malformed)
        check(!why.empty());
      if (ev.item.kind == peer::ArgKind::objReports) {
        std::vector<peer::PeerObjReport> reports;
        peer::PeerDecodeReports(ev.item.bytes.data(), ev.item.bytes.size(), swapped, reports, &why);
      }
    }
  }
}

Outcome run(const uint8_t *data, size_t size, peer::PeerDecodeMode mode, size_t piece) {
  peer::PeerReader r(mode);
  peer::PeerErrorRecordReader rec(mode.vylObjInfo);
  Outcome o;
  for (size_t pos = 0; pos < size;) {
    size_t n = piece == 0 ? size : std::min(piece, size - pos);
    r.feed(data + pos, n);
    pos += n;
    if (!drain(r, o, &rec, mode.swapped)) break;
  }
  for (const auto &p : r.packets()) o.framed.insert(o.framed.end(), p.wire.begin(), p.wire.end());
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the byte order, the 56-byte object information and
  // the size of the pieces the rest arrives in.
  peer::PeerDecodeMode mode{(data[0] & 1) != 0, (data[0] & 2) != 0};
  size_t piece = size_t(data[0] >> 2) + 1;
  data++;
  size--;

  Outcome whole = run(data, size, mode, 0);
  Outcome pieces = run(data, size, mode, piece);
  check(whole.kinds == pieces.kinds);
  check(whole.scalars == pieces.scalars);
  check(whole.sizes == pieces.sizes);
  check(whole.malformed == pieces.malformed);
  check(whole.framed == pieces.framed);
  // What was framed is a prefix of the input, byte for byte.
  check(whole.framed.size() <= size);
  for (size_t i = 0; i < whole.framed.size(); i++) check(whole.framed[i] == data[i]);
  return 0;
}
