// Pearson's string hash, for hash sets keyed by text.
#ifndef TW_PEARSON_HASH_H
#define TW_PEARSON_HASH_H

#include <cstdint>

// Pearson's string hash in three byte lanes: a 24-bit value, 0 for "".
uint32_t PearsonHashString(const char *text);

#endif
