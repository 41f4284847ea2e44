// Text of the two-byte string class as the session process reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace peer {

// The UTF-8 form of a two-byte string's bytes (code units low byte first);
// a surrogate pair becomes one character, an odd last byte is dropped.
std::string PeerUtf8OfTwoByte(const std::vector<uint8_t> &bytes);

}  // namespace peer
