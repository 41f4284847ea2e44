// The run-length encoding of ascending object-id arrays.  The references of
// consecutive object ids are 256 apart (object id x 256 + 1), so a run of
// them is written as its first reference, the marker OOP_ILLEGAL (which is
// never a reference of an object) and its last reference.
//
// The decoder reads arrays the session process sends: it never reads past
// the n words it is given and never writes past max, whatever the words
// hold, and its count is the exact number of words it writes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "twk_encoded_ids.h"

namespace {

constexpr OopType kRunMarker = OOP_ILLEGAL;
constexpr uint64_t kIdStep = 256;

// The references a run from prev to last expands to: prev + 256, prev +
// 512, ... while below last, then last itself.  A last at or below prev
// (never written by the encoder) still stands for last alone.
uint64_t runLength(uint64_t prev, uint64_t last) {
  if (last <= prev) return 1;
  return (last - prev - 1) / kIdStep + 1;
}

// Walks the encoded words, handing each reference to emit until it answers
// false.  A marker as the last word has no last reference and stands for
// nothing.
template <typename Emit>
void walkEncoded(const OopType *e, int32_t n, Emit &&emit) {
  uint64_t prev = 1;
  for (int32_t i = 0; i < n; i++) {
    if (e[i] != kRunMarker) {
      prev = e[i];
      if (!emit(prev)) return;
      continue;
    }
    if (i + 1 >= n) return;
    const uint64_t last = e[++i];
    while (last > prev && last - prev > kIdStep) {
      prev += kIdStep;
      if (!emit(prev)) return;
    }
    prev = last;
    if (!emit(prev)) return;
  }
}

}  // namespace

extern "C" {

TWK_EXPORT int32_t TwkEncodeOopArray(OopType *refs, int32_t n, OopType *out, BoolType sort) {
  if (n <= 0) return 0;
  if (refs == nullptr || out == nullptr) return -1;
  if (n < 4) {
    memcpy(out, refs, sizeof(OopType) * size_t(n));
    return n;
  }
  if (sort) std::sort(refs, refs + n);
  int32_t i = 0;
  int32_t o = 0;
  while (o < n && i < n) {
    const uint64_t x = refs[i++];
    out[o++] = x;
    if (i < n && o < n && refs[i] <= x) return -1;
    if (n - i >= 2 && n - o >= 2 && refs[i + 1] == x + 2 * kIdStep) {
      uint64_t last = x;
      while (i < n && refs[i] == last + kIdStep) last = refs[i++];
      out[o++] = kRunMarker;
      out[o++] = last;
      // The run's end is tested like any other reference: a repeat of it
      // (or a smaller one) after the run is not ascending either.
      if (i < n && refs[i] <= last) return -1;
    }
  }
  return o;
}

TWK_EXPORT int32_t TwkFetchNumEncodedOops(const OopType *encoded, int32_t n) {
  if (encoded == nullptr) return 0;
  uint64_t count = 0;
  uint64_t prev = 1;
  for (int32_t i = 0; i < n && count < uint64_t(INT32_MAX); i++) {
    if (encoded[i] != kRunMarker) {
      prev = encoded[i];
      count++;
    } else if (i + 1 < n) {
      const uint64_t last = encoded[++i];
      count += runLength(prev, last);
      prev = last;
    }
  }
  return count > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(count);
}

TWK_EXPORT int32_t TwkDecodeOopArray(const OopType *encoded, int32_t n, OopType *out, int32_t max) {
  if (n > 0 && (encoded == nullptr || out == nullptr)) return -1;
  const int32_t count = TwkFetchNumEncodedOops(encoded, n);
  if (max < count) return -1;
  int32_t written = 0;
  walkEncoded(encoded, n, [&](uint64_t ref) {
    if (written >= max) return false;
    out[written++] = ref;
    return true;
  });
  return written;
}

}  // extern "C"
