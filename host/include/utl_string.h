// Bounded copies, comparisons and scanning of NUL-terminated texts.
#ifndef TW_UTL_STRING_H
#define TW_UTL_STRING_H

#include <cstddef>

// Copies at most size - 1 characters and terminates when size > 0.
// Answers strlen(src): a result >= size means the copy was cut.
size_t UtlStrlcpy(char *dst, const char *src, size_t size);

// Appends within a total of size bytes and terminates.  Answers the length it
// tried to make.  A destination with no NUL within size is left alone.
size_t UtlStrlcat(char *dst, const char *src, size_t size);

// -1, 0 or 1; compares after the runtime's toupper; a text that ends first is smaller.
int HostStrCmpi(const char *a, const char *b);

// 0 when equal ignoring ASCII case, -1 when a is a proper prefix of b, else 1
// (also when either is empty).
int UtlPartialStrCmp(const char *a, const char *b);

// memcmp of the common length, then the shorter is smaller.  -1, 0 or 1.
int HostCompareBytes(const void *a, const void *b, size_t lenA, size_t lenB);

// First blank, tab or newline (or the end) / first character that is none of them.
const char *HostSkipToSpace(const char *text);
const char *HostSkipSpaces(const char *text);

#endif
