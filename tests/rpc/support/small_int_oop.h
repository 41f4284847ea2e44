// A SmallInteger as an OOP, written out here (the value above the tag bits,
// tag 2) rather than taken from the conversions under test.
#ifndef TW_TESTS_RPC_SMALL_INT_OOP_H
#define TW_TESTS_RPC_SMALL_INT_OOP_H

#include <cstdint>

#include "twk_oop_type.h"

namespace rpc_test {

constexpr OopType SmallIntOop(int64_t v) {
  return (uint64_t(v) << 3) | 2;
}

}  // namespace rpc_test

#endif
