// Comparison of encoded bytes with a golden vector, skipping its filler.
#ifndef TW_TESTS_GOLDEN_COMPARE_H
#define TW_TESTS_GOLDEN_COMPARE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "golden_vectors.h"

// Answers success when got equals want except in the filler ranges.
::testing::AssertionResult SameWireBytes(const uint8_t *got, size_t gotLength, const uint8_t *want,
                                         size_t wantLength,
                                         std::initializer_list<golden::Fill> fill = {});

inline ::testing::AssertionResult SameWireBytes(const std::vector<uint8_t> &got,
                                                const uint8_t *want, size_t wantLength,
                                                std::initializer_list<golden::Fill> fill = {}) {
  return SameWireBytes(got.data(), got.size(), want, wantLength, fill);
}

std::string HexBytes(const uint8_t *p, size_t n);

#endif
