// Error records read from a session's input: after an error header (as an
// error packet in a reply, served or raised), and as a reply's optional
// record.
#include <cstring>

#include "plx_fuzz_session.h"
#include "plx_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint8_t mode;
  PlxSession *s = plx_fuzz::session(data, size, &mode);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  try {
    if (mode & 4) {
      PlxReadErrRecord(s, &err);
    } else if (mode & 8) {
      PlxReadErr(s, &err);
    } else {
      // An error header first: the packet loop handles it (a 2259 record is
      // served and reading goes on).
      PlxReadResult(s);
    }
    plx_fuzz::check(err.argCount >= 0 && err.argCount <= TWK_MAX_ERROR_ARGS);
    plx_fuzz::check(strlen(err.message) <= 1024 && strlen(err.reason) <= 1024);
  } catch (const PlxException &) {
    // Any error, the peer's own numbers included (an error packet may carry 0).
  }
  plx_fuzz::checkInput(s);
  return 0;
}
