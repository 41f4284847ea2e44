// LZ4 blocks of compressed array chunks and traversal buffers. Each block
// stands alone: no dictionary or stream state is shared between items.
#ifndef TW_PEER_COMPRESS_H
#define TW_PEER_COMPRESS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace peer {

// One block holding `n` bytes. Throws std::invalid_argument above the
// block format's limit.
std::vector<uint8_t> PeerCompress(const uint8_t *src, size_t n);

// Decodes one block that must yield exactly `expected` bytes into `out`.
// Answers false (leaving `out` unspecified) for a corrupt block or a size
// that differs from `expected`.
bool PeerUncompress(const uint8_t *src, size_t n, size_t expected, std::vector<uint8_t> &out);

}  // namespace peer

#endif
