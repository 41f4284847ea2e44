// Failing the Nth allocation of the calling thread.  The test program
// defines malloc, calloc, realloc and the C++ allocation operators
// (alloc_interpose.cpp); the shared client libraries and the C and C++
// run-times they call reach them, as every allocation of the process does.
// Only allocations of the armed thread are counted.
#ifndef TW_TESTS_ALLOC_INTERPOSE_H
#define TW_TESTS_ALLOC_INTERPOSE_H

#include <cstdint>

// Counts this thread's allocations from now on; the failAt-th (1 the
// first) answers null, each other one succeeds.  failAt 0 fails none.
void AllocFailArm(int64_t failAt);
// Stops counting; answers how many allocations were counted.
int64_t AllocFailDisarm();
// Counts again after AllocFailDisarm, from where the count stood.
void AllocFailResume();
// From the next AllocFailArm on, notes each counted allocation's place in
// the program, the code that asked for it (the caller of malloc or of the
// C++ operator; not the size, which follows the data): the Nth's in
// places[N - 1], up to capacity of them (the rest are counted only).
// nullptr stops it.
void AllocFailRecordPlaces(uint64_t *places, int64_t capacity);
// Whether the armed allocation failed since the last AllocFailArm.
bool AllocFailInjected();
// Whether that failed allocation was asked for by a system library (the C
// library's resolver, OpenSSL's libssl or libcrypto) rather than by the
// client library's own code or this program.
bool AllocFailInSystemLibrary();

#endif
