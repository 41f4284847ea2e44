// What the tests share with the code model: the source of "Animal >> layout"
// and the fixed reference of its block.  No dependencies.
#ifndef TW_PEER_CODE_LAYOUT_H
#define TW_PEER_CODE_LAYOUT_H

#include <cstdint>
#include <string>

namespace peer {

// A block in "Dog >> printOn:", at the same reference in every stand-in;
// its source is PeerCodeBlockSource().
inline constexpr uint64_t kPeerCodeBlock = 0x7700101;
inline const char *PeerCodeBlockSource() {
  return "[:each | aStream print: each]";
}

// A source with tabs and lone carriage returns at many offsets, long enough
// to cross the listing's piece boundaries at every tab width: the method
// "Animal >> layout".
inline std::string PeerCodeLayoutSource() {
  std::string s = "layout\n";
  for (int i = 0; i < 400; i++) {
    s += std::string(size_t(i % 7), 'x');
    s += '\t';
    s += std::to_string(i);
    s += (i % 5 == 0) ? "\r" : (i % 5 == 1 ? "\r\n" : "\n");
  }
  s += "^1\r";
  return s;
}

}  // namespace peer

#endif
