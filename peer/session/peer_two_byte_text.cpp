/*
 * Converts text to UTF-8. PeerAppendUtf8 encodes one code point in one to four bytes, and both
 * converters call it. PeerUtf8OfLatin1 treats each byte as its own code point; PeerUtf8OfTwoByte
 * reads two-byte code units.
 */
#include "peer_two_byte_text.h"

namespace peer {

void PeerAppendUtf8(std::string *out, uint32_t c) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xF0 | (c >> 18));
    *out += char(0x80 | ((c >> 12) & 0x3F));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

std::string PeerUtf8OfLatin1(std::string_view text) {
  std::string out;
  for (unsigned char c : text) PeerAppendUtf8(&out, c);
  return out;
}

// The UTF-8 form of a two-byte string: code units low byte first, a
// surrogate pair joined into one character.
std::string PeerUtf8OfTwoByte(const std::vector<uint8_t> &bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t c = bytes[i] | (uint32_t(bytes[i + 1]) << 8);
    // A high surrogate followed by a low surrogate is joined into one code point: D83D then DE00
    // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is encoded as it
    // stands, and a trailing odd byte is skipped by the loop bound.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      uint32_t low = bytes[i + 2] | (uint32_t(bytes[i + 3]) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    PeerAppendUtf8(&out, c);
  }
  return out;
}

}  // namespace peer
