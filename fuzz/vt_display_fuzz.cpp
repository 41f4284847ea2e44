// The object display over random object spaces (any classes, sizes, bytes,
// _bytesPerWord answers, cycles and access errors) with random display
// settings: every display ends, in text or in a command error, without
// losing the session.
#include <cstdint>
#include <string>
#include <vector>

#include "vt_fuzz_session.h"

namespace {

std::string gShown;

void keep(const std::string &text) {
  // Only the size matters; bounded so that a long run stays small.
  if (gShown.size() < (1u << 20)) gShown += text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  peer::PeerSession &session = vt_fuzz::loggedIn();
  VtDisplaySettings &s = VtDisplay();
  s.classOops = data[0] & 1;
  s.names = data[0] & 2;
  s.oops = data[0] & 4;
  s.structMode = data[0] & 8;
  s.oneBased = data[0] & 16;
  s.bytesMode = (data[0] >> 5) % 3;
  s.byteLimit = data[1] % 4 == 0 ? 0 : data[1];
  s.lev1ByteLimit = data[2] % 3 == 0 ? 0 : data[2];
  s.oopLimit = data[3] % 2 == 0 ? 0 : data[3] % 16;
  s.lev2OopLimit = data[4] % 2 == 0 ? 0 : data[4] % 8;
  const int level = static_cast<int>(data[5] % 5) - 1;
  std::vector<uint64_t> objects = peer::PeerVantorRandomSpace(session, data + 6, size - 6);
  for (uint64_t oop : objects) {
    gShown.clear();
    vt_fuzz::step([&] {
      VtDisplayParams p;
      p.printer = keep;
      p.level = level;
      p.showHeader = s.oops;
      p.bytesMode = s.bytesMode;
      p.oneBased = s.oneBased;
      VtDisplayObject(oop, p);
    });
  }
  VtFlushReleases();
  return 0;
}
