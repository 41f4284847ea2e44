// TwDString: a growable text that starts in an inline buffer.
//
// The owner provides the storage (usually on the stack) and must call
// TwDStringFree before the storage goes away once the text may have moved to
// the heap.  No locking: a string belongs to one thread at a time.
#ifndef TW_TW_DSTRING_H
#define TW_TW_DSTRING_H

#include <cstdint>

constexpr int64_t TW_DSTRING_INLINE_SIZE = 200;

struct TwDString {
  TwDString() = default;
  // text may point into inlineText: a copy would alias the original's buffer.
  TwDString(const TwDString &) = delete;
  TwDString &operator=(const TwDString &) = delete;

  char *text;        // inlineText or a heap block; always NUL-terminated
  int64_t length;    // bytes used, not counting the terminator
  int64_t capacity;  // bytes available in text (TW_DSTRING_INLINE_SIZE while inline)
  char inlineText[TW_DSTRING_INLINE_SIZE];
};

// Empty text in the inline buffer.
void TwDStringInit(TwDString *ds);

// Appends n bytes (n < 0: bytes is a NUL-terminated text, appended whole) and
// answers the text.  Bytes may contain NULs when n is given.  The text moves
// to a heap block of 2 * (length + n) bytes once length + n reaches the
// capacity; pointers taken from text earlier are then stale.  Never fails:
// running out of memory ends the process.
char *TwDStringAppend(TwDString *ds, const char *bytes, int64_t n);

// Frees a heap block and leaves the string as TwDStringInit does; it may be reused.
void TwDStringFree(TwDString *ds);

#endif
