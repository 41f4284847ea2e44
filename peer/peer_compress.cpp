// LZ4 block compression for the stand-in peer.
#include "peer_compress.h"

#include <lz4.h>

#include <climits>
#include <stdexcept>

namespace peer {

std::vector<uint8_t> PeerCompress(const uint8_t *src, size_t n) {
  if (n > size_t(LZ4_MAX_INPUT_SIZE)) throw std::invalid_argument("block too large to compress");
  std::vector<uint8_t> out(static_cast<size_t>(LZ4_compressBound(int(n))));
  int got = LZ4_compress_default(reinterpret_cast<const char *>(src),
                                 reinterpret_cast<char *>(out.data()), int(n), int(out.size()));
  if (got <= 0) throw std::invalid_argument("LZ4 compression failed");
  out.resize(size_t(got));
  return out;
}

bool PeerUncompress(const uint8_t *src, size_t n, size_t expected, std::vector<uint8_t> &out) {
  if (n > size_t(INT_MAX) || expected > size_t(INT_MAX)) return false;
  // No block expands by more than 255 to 1; refusing larger claims keeps a
  // corrupt header from making the peer allocate gigabytes.
  if (expected > uint64_t{n} * 255 + 64) return false;
  out.resize(expected);
  // An empty destination still gets a valid pointer: LZ4 rejects a null one.
  uint8_t none = 0;
  int got = LZ4_decompress_safe(reinterpret_cast<const char *>(src),
                                reinterpret_cast<char *>(expected ? out.data() : &none), int(n),
                                int(expected));
  return got >= 0 && size_t(got) == expected;
}

}  // namespace peer
