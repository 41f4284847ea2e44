// Allocation wrappers: a failed allocation ends the process with status 3.
#include "utl_memory.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "host_exit.h"

namespace {

// Every allocation failure in this file ends here, so each one leaves the process with the same
// status 3.
[[noreturn]] void memoryExhausted() {
  HostExit(3);
}

}  // namespace

void UtlMallocFailed(size_t size, const char *tag) {
  // Standard output is flushed first so that anything already buffered there appears before the
  // failure line on standard error.
  fflush(stdout);
  // The size is printed whole: a 32-bit figure would be wrong from 4 GiB on.
  fprintf(stderr, "malloc failure allocating %" PRIu64 " bytes: %s\n", static_cast<uint64_t>(size),
          tag != nullptr ? tag : "");
  memoryExhausted();
}

// The answer is never null: a failed malloc goes to UtlMallocFailed, which does not return.
void *UtlMalloc(size_t size, const char *tag) {
  void *p = malloc(size);
  if (p == nullptr) UtlMallocFailed(size, tag);
  return p;
}

void *UtlMallocFileLine(size_t size, int line, const char *sourceName) {
  void *p = malloc(size);
  if (p == nullptr) {
    fflush(stdout);
    fprintf(stderr, "malloc failure allocating %" PRId64 " bytes from %s line %d\n",
            static_cast<int64_t>(size), sourceName != nullptr ? sourceName : " ", line);
    memoryExhausted();
  }
  return p;
}

void *UtlReallocFileLine(void *block, size_t size, int line, const char *sourceName) {
  void *p = realloc(block, size);
  // A null answer for size 0 is not a failure, since realloc may then free the block, so the
  // caller can receive null only in that case.
  if (p == nullptr && size != 0) {
    fflush(stdout);
    fprintf(stderr, "realloc failure allocating %" PRId64 " bytes from %s line %d\n",
            static_cast<int64_t>(size), sourceName != nullptr ? sourceName : " ", line);
    memoryExhausted();
  }
  return p;
}
