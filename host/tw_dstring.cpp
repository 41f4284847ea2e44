// Dynamic strings: an inline buffer first, then heap blocks that double the
// needed size, so that a run of appends copies each byte a bounded number of times.
#include "tw_dstring.h"

#include <cstdlib>
#include <cstring>

#include "utl_memory.h"

void TwDStringInit(TwDString *ds) {
  ds->text = ds->inlineText;
  ds->length = 0;
  ds->capacity = TW_DSTRING_INLINE_SIZE;
  ds->inlineText[0] = '\0';
}

char *TwDStringAppend(TwDString *ds, const char *bytes, int64_t n) {
  if (n < 0) n = static_cast<int64_t>(strlen(bytes));
  const int64_t needed = ds->length + n;
  // Growing once length + n reaches the capacity keeps a byte for the terminator.
  if (needed >= ds->capacity) {
    const int64_t newSize = 2 * needed;
    char *block = static_cast<char *>(UtlMalloc(static_cast<size_t>(newSize), "twdstring"));
    memcpy(block, ds->text, static_cast<size_t>(ds->length));
    // The bytes may lie in the old buffer (a string appended to itself), so
    // they are copied before that buffer is freed.
    memcpy(block + ds->length, bytes, static_cast<size_t>(n));
    if (ds->text != ds->inlineText) free(ds->text);
    ds->text = block;
    ds->capacity = newSize;
  } else if (n > 0) {
    memmove(ds->text + ds->length, bytes, static_cast<size_t>(n));
  }
  ds->length = needed;
  ds->text[needed] = '\0';
  return ds->text;
}

void TwDStringFree(TwDString *ds) {
  if (ds->text != ds->inlineText) free(ds->text);
  TwDStringInit(ds);
}
