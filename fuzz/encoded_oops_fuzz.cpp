// The encoded object-id arrays: arbitrary words (as a session process might
// send them) never make the decoder read past its input or write past its
// max, and its count is what it writes; and a sorted set of references
// built from the input encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "twk_encoded_ids.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// Decoding the words as given: exactly n words in, exactly the count out.
void decodeAnyWords(const uint8_t *data, size_t size) {
  const int32_t n = int32_t(size / 8);
  std::unique_ptr<OopType[]> in(new OopType[size_t(n) + 1]);
  memcpy(in.get(), data, size_t(n) * 8);
  const int32_t count = TwkFetchNumEncodedOops(in.get(), n);
  check(count >= 0);
  const int32_t max = count < 4096 ? count : 4096;
  std::unique_ptr<OopType[]> out(new OopType[size_t(max) + 1]);
  const int32_t written = TwkDecodeOopArray(in.get(), n, out.get(), max);
  check(written == (count <= max ? count : -1));
  if (max > 0) check(TwkDecodeOopArray(in.get(), n, out.get(), max - 1) == -1);
}

// Each input byte is a gap between object ids (0: the next id), so that
// runs are common.
void roundTrip(const uint8_t *data, size_t size) {
  std::set<OopType> ids;
  uint64_t id = 1;
  for (size_t i = 0; i < size && i < 4096; i++) {
    id += data[i] < 128 ? 1 : uint64_t(data[i]) * 37;
    ids.insert(id * 256 + 1);
  }
  std::vector<OopType> refs(ids.rbegin(), ids.rend());  // the encoder sorts
  const int32_t n = int32_t(refs.size());
  std::vector<OopType> encoded(refs.size() + 1);
  const int32_t words = TwkEncodeOopArray(refs.data(), n, encoded.data(), 1);
  check(words >= 0 && words <= n);
  check(TwkFetchNumEncodedOops(encoded.data(), words) == n);
  std::vector<OopType> decoded(refs.size() + 1);
  check(TwkDecodeOopArray(encoded.data(), words, decoded.data(), n) == n);
  decoded.resize(refs.size());
  if (n >= 4) check(decoded == std::vector<OopType>(ids.begin(), ids.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    decodeAnyWords(data + 1, size - 1);
  } else {
    roundTrip(data + 1, size - 1);
  }
  return 0;
}
