// The traversal reader and the byte reversal of report bodies: headers with
// any sizes, pads and compression, bodies of any reports, read into a buffer
// of the exact size it announces, so that a write past it is caught.
#include <vector>

#include "plx_fuzz_session.h"
#include "plx_swizzle.h"
#include "plx_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  const uint32_t allocated = (mode & 0x80) != 0 ? 2048 : 65536;
  std::vector<uint8_t> storage(TWK_TRAV_BUF_HDR_SIZE + allocated);
  auto *buf = reinterpret_cast<TwkTravBufType *>(storage.data());
  buf->allocatedBytes = allocated;
  try {
    PlxReadTravBuf(s, buf);
    plx_fuzz::check(buf->usedBytes <= allocated);
  } catch (const PlxException &) {
    // Any error, the peer's own numbers included (an error packet may carry 0).
  }
  plx_fuzz::checkInput(s);

  // The walks alone, on the raw bytes, in place and into a destination.
  if (size > 1) {
    std::vector<uint8_t> body(data + 1, data + size);
    std::vector<uint8_t> dest(body.size());
    try {
      if (mode & 8) {
        swizzleTravBufOut(s, body.data(), body.data() + body.size(), nullptr, 0);
      } else {
        swizzleTravBuf(s, body.data(), body.data() + body.size(), dest.data(), dest.size());
      }
    } catch (const PlxException &e) {
      plx_fuzz::check(e.number() == 2167);
    }
  }
  return 0;
}
