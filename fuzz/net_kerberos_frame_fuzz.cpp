// A stream of Kerberos frames as a launcher sends them: each length word is
// judged before anything is allocated for its token, and a token is taken
// only when the word allows one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net_launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t pos = 0;
  while (pos + 4 <= size) {
    uint32_t length = 12345;
    int has = NetKerberosFrameLength(data + pos, &length);
    pos += 4;
    if (has < 0) break;  // the exchange fails here
    if (has == 0) {
      if (length != 0) abort();
      continue;
    }
    if (length == 0 || length > NET_KERBEROS_MAX_TOKEN || (length & 0x80000000u) != 0) abort();
    if (size - pos < length) break;
    std::vector<uint8_t> token(data + pos, data + pos + length);
    pos += length;
  }
  return 0;
}
