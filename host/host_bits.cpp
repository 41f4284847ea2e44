// Byte swaps, range checks and atomic bit operations.
#include "host_bits.h"

uint16_t HostSwap16(uint16_t v) {
  return __builtin_bswap16(v);
}
uint32_t HostSwap32(uint32_t v) {
  return __builtin_bswap32(v);
}
uint64_t HostSwap64(uint64_t v) {
  return __builtin_bswap64(v);
}

// A signed n-bit range check: n=8 gives limit 128, so -128 through 127 fit and 128 does not; n of
// 64 or more accepts every value, n of 0 or less none.
bool HostFitsInBits(int64_t value, int n) {
  if (n >= 64) return true;
  if (n <= 0) return false;
  const int64_t limit = static_cast<int64_t>(uint64_t{1} << (n - 1));
  return value >= -limit && value < limit;
}

// Both atomic helpers return the word as it was before the change, with sequentially consistent
// ordering.
uint32_t HostAtomicAnd(volatile uint32_t *word, uint32_t mask) {
  return __atomic_fetch_and(word, mask, __ATOMIC_SEQ_CST);
}

uint32_t HostAtomicOr(volatile uint32_t *word, uint32_t bits) {
  return __atomic_fetch_or(word, bits, __ATOMIC_SEQ_CST);
}
