// Object information (40 and 56 bytes) and the value that follows it, read
// into a buffer of any capacity.
#include <vector>

#include "plx_fuzz_session.h"
#include "plx_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  const int64_t capacity = (mode >> 3) * 8;
  std::vector<uint8_t> value(static_cast<size_t>(capacity));
  PlxObjInfoOut info{};
  try {
    const int64_t n = (mode & 4) != 0 ? PlxReadVylObjInfo(s, &info, value.data(), capacity)
                                      : PlxReadObjInfo(s, &info, value.data(), capacity);
    plx_fuzz::check(n >= 0 && n <= capacity);
  } catch (const PlxException &) {
    // Any error, the peer's own numbers included (an error packet may carry 0).
  }
  plx_fuzz::checkInput(s);
  return 0;
}
