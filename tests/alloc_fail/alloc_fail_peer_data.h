// What the allocation-failure tests and their stand-in agree on.
#ifndef TW_TESTS_ALLOC_FAIL_PEER_DATA_H
#define TW_TESTS_ALLOC_FAIL_PEER_DATA_H

#include <cstdint>

inline constexpr const char *kAllocFailUser = "DataCurator";
inline constexpr const char *kAllocFailPassword = "swordfish";
// A byte object of class String in the stand-in's store.
inline constexpr uint64_t kAllocFailBytesOop = 0x4401;
inline constexpr uint64_t kAllocFailStringClass = 74753;
inline constexpr char kAllocFailBytes[] = "the bytes of a String";

#endif
