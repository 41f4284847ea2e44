// A small script of stream contents that drives both directions of the peer's
// codec: each step is written with the writer, and the events the reader
// answers for the written bytes are checked against the same steps.
#ifndef TW_TESTS_PEER_SCRIPT_H
#define TW_TESTS_PEER_SCRIPT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "peer_codec.h"

namespace peer_test {

// Bytes written as a list of numbers, for expected streams.
inline std::vector<uint8_t> V(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

enum class Op {
  command,
  hardBreak,
  softBreak,
  result,
  errorHeader,
  signal,
  pad1,
  padN,
  canonInt,
  byteItem,
  boolItem,
  int32,
  uint32,
  oop,
  i64,
  u64,
  emptyArray,
  byteArray,
  word8Array,
  intArray,
  u16Array,
  compressedBytes,  // one compressed BYTE_ARRAY chunk holding the whole array
  travBuf,
  objInfo,
  vylObjInfo,
  errorRecord,
};

struct Step {
  Op op = Op::result;
  uint64_t a = 0;  // scalar value, sequence, signal kind, pad length, status
  uint64_t b = 0;  // request code
  peer::ArgKind kind = peer::ArgKind::undef;
  std::vector<uint64_t> words;
  std::vector<int32_t> ints;
  std::vector<uint16_t> units;
  std::string text;
  size_t maxChunk = 0;
  peer::PeerObjInfo info;
  peer::PeerErrorRecord error;
  std::vector<peer::PeerObjReport> reports;
};

Step Cmd(uint16_t seq, uint8_t code);
Step Simple(Op op, uint64_t value = 0);  // breaks, result, header, signal, pads, scalars
Step Bytes(std::string text, size_t maxChunk = 0);
Step Words(peer::ArgKind kind, std::vector<uint64_t> words, size_t maxChunk = 0);
Step Ints(std::vector<int32_t> ints, size_t maxChunk = 0);
Step Units(std::vector<uint16_t> units, size_t maxChunk = 0);
Step CompressedBytes(std::string text);
Step TravBuf(std::vector<peer::PeerObjReport> reports, uint32_t status);
Step Info(const peer::PeerObjInfo &info, bool vyl);
Step ErrorRecord(peer::PeerErrorRecord record);

// Writes the steps with a writer in the given order.
std::vector<uint8_t> WriteScript(const std::vector<Step> &steps, bool swapped);

// Reads `bytes` (whole, or one byte at a time) and checks that the events
// are exactly those of the steps. Reports failures through GoogleTest.
void CheckReadsAs(const std::vector<uint8_t> &bytes, const std::vector<Step> &steps, bool swapped,
                  bool oneByteAtATime);

}  // namespace peer_test

#endif
