// Byte swaps, range checks and atomic bit operations.
#ifndef TW_HOST_BITS_H
#define TW_HOST_BITS_H

#include <cstdint>

uint16_t HostSwap16(uint16_t v);
uint32_t HostSwap32(uint32_t v);
uint64_t HostSwap64(uint64_t v);

// Whether value is representable as a signed n-bit number (1 <= n <= 64).
bool HostFitsInBits(int64_t value, int n);

// Change *word atomically and answer its old value.
uint32_t HostAtomicAnd(volatile uint32_t *word, uint32_t mask);
uint32_t HostAtomicOr(volatile uint32_t *word, uint32_t bits);

#endif
