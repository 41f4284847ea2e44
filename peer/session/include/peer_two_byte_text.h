// Text of the two-byte string class as the session process reads it, and
// the one UTF-8 encoder of the stand-in's texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peer {

// The UTF-8 form of a two-byte string's bytes (code units low byte first);
// a surrogate pair becomes one character, an odd last byte is dropped.
std::string PeerUtf8OfTwoByte(const std::vector<uint8_t> &bytes);

// Appends the UTF-8 form of one code point (at most 0x10FFFF).
void PeerAppendUtf8(std::string *out, uint32_t codePoint);

// Latin-1 (8-bit) text as UTF-8.
std::string PeerUtf8OfLatin1(std::string_view text);

}  // namespace peer
