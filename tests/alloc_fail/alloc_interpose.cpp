// The allocation functions of the test program, each handing over to the
// allocator that would otherwise have served the call.
//
// How they coexist with the sanitizers (measured with clang 14):
// - Plain trees: glibc supports replacing malloc; its own internal calls
//   (strdup, fopen, OpenSSL's CRYPTO_malloc through malloc) reach these
//   definitions, and __libc_malloc and its kin are the real allocator.
// - AddressSanitizer: its malloc, calloc and realloc are weak aliases of
//   __interceptor_malloc and friends, so a program may define its own and
//   hand over to the interceptor: every block still comes from the
//   sanitizer's allocator, poisoned, tracked and leak-checked.  Its operator
//   new does not go through malloc and dies when its allocator fails, so the
//   C++ operators are defined here too, through malloc; the sanitizer's
//   copies are then not linked at all.  The functions the sanitizer
//   intercepts whole (strdup and the like) take its allocator directly and
//   are not failed in that tree; the plain tree fails them.
// - Every tree: the definitions are exported from the program (the build
//   hides symbols by default), or the libraries would not reach them.
// - ThreadSanitizer: the test is not built there (tests/alloc_fail
//   CMakeLists.txt says why).
#include "alloc_interpose.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#if defined(TW_ALLOC_FAIL_ASAN)
void *__interceptor_malloc(size_t size);
void *__interceptor_calloc(size_t count, size_t size);
void *__interceptor_realloc(void *block, size_t size);
#define TW_REAL_MALLOC __interceptor_malloc
#define TW_REAL_CALLOC __interceptor_calloc
#define TW_REAL_REALLOC __interceptor_realloc
#else
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
#define TW_REAL_MALLOC __libc_malloc
#define TW_REAL_CALLOC __libc_calloc
#define TW_REAL_REALLOC __libc_realloc
#endif
}

namespace {

// Plain thread-local data of the executable: reached without allocating.
struct Counter {
  bool armed;
  bool injected;
  int64_t failAt;
  int64_t count;
  void *caller;  // the code that asked for the failed allocation
};
thread_local Counter tCounter;
// AllocFailRecordPlaces: where the places go.
uint64_t *gPlaces = nullptr;
int64_t gPlacesCapacity = 0;

// Whether this allocation, asked for by the code at caller, is the one to
// fail.  Not instrumented: the sanitizer's own start-up allocates before its
// shadow memory exists, and a checked access of this thread-local data would
// fault there.
// place: what AllocFailRecordPlaces notes (the caller too, but for the C++
// operators').
__attribute__((no_sanitize("address"))) bool failThisOne(void *caller, void *place) {
  Counter &c = tCounter;
  if (!c.armed) return false;
  if (c.count < gPlacesCapacity) gPlaces[c.count] = reinterpret_cast<uintptr_t>(place);
  if (++c.count != c.failAt) return false;
  c.injected = true;
  c.caller = caller;
  // As the C library's allocator says it: its callers (the loader, the
  // resolver) report the failure by errno.
  errno = ENOMEM;
  return true;
}

bool failThisOne(void *caller) {
  return failThisOne(caller, caller);
}

// The C++ operators' block.  Its caller, as AllocFailInSystemLibrary sees
// it, is this program (as when the operators called malloc); its place is
// the code that called the operator.
void *newBlockOrNull(size_t size, void *place) {
  return failThisOne(reinterpret_cast<void *>(&newBlockOrNull), place)
             ? nullptr
             : TW_REAL_MALLOC(size == 0 ? 1 : size);
}

void *newBlock(size_t size, void *place) {
  void *p = newBlockOrNull(size, place);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void AllocFailArm(int64_t failAt) {
  tCounter = Counter{true, false, failAt, 0, nullptr};
}

int64_t AllocFailDisarm() {
  tCounter.armed = false;
  return tCounter.count;
}

void AllocFailResume() {
  tCounter.armed = true;
}

void AllocFailRecordPlaces(uint64_t *places, int64_t capacity) {
  gPlaces = places;
  gPlacesCapacity = places != nullptr ? capacity : 0;
}

bool AllocFailInjected() {
  return tCounter.injected;
}

bool AllocFailInSystemLibrary() {
  Dl_info info;
  if (!tCounter.injected || dladdr(tCounter.caller, &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  // The client libraries' C++ code reaches malloc through the operators
  // above, in this program; their C code calls it directly.
  const char *base = strrchr(info.dli_fname, '/');
  base = base != nullptr ? base + 1 : info.dli_fname;
  return strncmp(base, "lib", 3) == 0 && strncmp(base, "libtwk", 6) != 0;
}
#define TW_INTERPOSED __attribute__((visibility("default")))

extern "C" TW_INTERPOSED void *malloc(size_t size) {
  return failThisOne(__builtin_return_address(0)) ? nullptr : TW_REAL_MALLOC(size);
}

extern "C" TW_INTERPOSED void *calloc(size_t count, size_t size) {
  return failThisOne(__builtin_return_address(0)) ? nullptr : TW_REAL_CALLOC(count, size);
}

extern "C" TW_INTERPOSED void *realloc(void *block, size_t size) {
  // realloc(p, 0) frees: not an allocation that can fail.
  if (block != nullptr && size == 0) return TW_REAL_REALLOC(block, size);
  return failThisOne(__builtin_return_address(0)) ? nullptr : TW_REAL_REALLOC(block, size);
}

TW_INTERPOSED void *operator new(size_t size) {
  return newBlock(size, __builtin_return_address(0));
}
TW_INTERPOSED void *operator new[](size_t size) {
  return newBlock(size, __builtin_return_address(0));
}
TW_INTERPOSED void *operator new(size_t size, const std::nothrow_t &) noexcept {
  return newBlockOrNull(size, __builtin_return_address(0));
}
TW_INTERPOSED void *operator new[](size_t size, const std::nothrow_t &) noexcept {
  return newBlockOrNull(size, __builtin_return_address(0));
}
TW_INTERPOSED void operator delete(void *p) noexcept {
  free(p);
}
TW_INTERPOSED void operator delete[](void *p) noexcept {
  free(p);
}
TW_INTERPOSED void operator delete(void *p, size_t) noexcept {
  free(p);
}
TW_INTERPOSED void operator delete[](void *p, size_t) noexcept {
  free(p);
}
TW_INTERPOSED void operator delete(void *p, const std::nothrow_t &) noexcept {
  free(p);
}
TW_INTERPOSED void operator delete[](void *p, const std::nothrow_t &) noexcept {
  free(p);
}
