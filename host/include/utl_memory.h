// Allocation that never answers null: on failure the process ends with
// status 3 after one line on standard error.
#ifndef TW_UTL_MEMORY_H
#define TW_UTL_MEMORY_H

#include <cstddef>

void *UtlMalloc(size_t size, const char *tag);
// The end of UtlMalloc for an allocation made elsewhere that failed: the
// message, then the process ends with status 3.
[[noreturn]] void UtlMallocFailed(size_t size, const char *tag);
void *UtlMallocFileLine(size_t size, int line, const char *sourceName);
void *UtlReallocFileLine(void *block, size_t size, int line, const char *sourceName);

#define UTL_MALLOC(size) UtlMallocFileLine((size), __LINE__, __FILE__)
#define UTL_REALLOC(block, size) UtlReallocFileLine((block), (size), __LINE__, __FILE__)

#endif
