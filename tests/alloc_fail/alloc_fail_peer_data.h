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
// The cache name that the warm classic run sets before each login, and the
// error with which its stand-in (--client classic-cache) refuses a login
// under another: a number that no failed allocation explains
// (AllocFailErrorAllowed), so that the run reports such a login.
inline constexpr const char *kAllocFailCacheName = "AllocFailCache";
inline constexpr int32_t kAllocFailCacheRefused = 4053;

#endif
