// Array assembly: chunks of any sizes, kinds, totals, pads and compressed
// bodies, read into buffers of any capacity, twice in a row.
#include "plx_fuzz_session.h"
#include "plx_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  static uint8_t bytes[70000];
  const int64_t capacity = (mode & 0x80) != 0 ? (mode & 0x7C) * 8 : 70000;
  for (int item = 0; item < 2; item++) {
    try {
      if (mode & 0x40) {
        const int64_t cap = capacity / 8;
        const int64_t n = AssembleI64Array(s, reinterpret_cast<uint64_t *>(bytes), cap,
                                           (mode & 2) != 0 ? PlxArg::OOP_ARRAY : PlxArg::I64_ARRAY);
        plx_fuzz::check(n >= 0 && n <= cap);
      } else {
        const int64_t n = AssembleByteArray(s, bytes, capacity);
        plx_fuzz::check(n >= 0 && n <= capacity);
      }
    } catch (const PlxException &) {
      // Any error, the peer's own numbers included.
    }
    plx_fuzz::checkInput(s);
  }
  return 0;
}
