/* Traversals, encoded id arrays, UTF-8 text, messages and signal polls used
 * from C through the shared library.  No session is logged in: the calls
 * that need one fail with 4100 and answer their failure values. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "twk_encoded_ids.h"
#include "twk_err_jump.h"
#include "twk_messages.h"
#include "twk_symbols.h"
#include "twk_traversal.h"

static int lastError(void) {
  TwkErrorSType err;
  return TwkErr(&err) ? err.number : 0;
}

/* 1 when the session-free functions answer as they must. */
int capiBulkWithoutSession(void) {
  OopType refs[4] = {0x101, 0x201, 0x301, 0x401};
  OopType words[4];
  OopType back[4];
  char dest[4];
  size_t length = 0;
  uint32_t ch = 0;
  if (TwkEncodeOopArray(refs, 4, words, 0) != 3 || words[1] != OOP_ILLEGAL) return 0;
  if (TwkDecodeOopArray(words, 3, back, 4) != 4 || back[3] != 0x401) return 0;
  if (TwkFetchNumEncodedOops(words, 3) != 4) return 0;
  if (TwkNextUtf8Character("\xC3\xA9", 2, &ch) != 2 || ch != 0xE9) return 0;
  if (!TwkUtf8To8bit("\xC3\xA9", dest, 2) || (uint8_t)dest[0] != 0xE9 || dest[1] != 0) return 0;
  if (!TwkAll7Bit("abc", &length) || length != 3) return 0;
  return 1;
}

/* The failure values of calls that need a session. */
int capiBulkFailures(void) {
  static uint64_t words[(8 + 2048) / 8];
  TwkTravBufType *buf = (TwkTravBufType *)words;
  OopType root = 0x101;
  buf->allocatedBytes = 2048;
  if (TwkTraverseObjs(&root, 1, buf, 0) != 0 || lastError() != 4100) return 0;
  buf->allocatedBytes = 2047;
  if (TwkMoreTraversal(buf) != 1 || lastError() != 2217) return 0;
  if (TwkPerform__(root, "size", NULL, 0) != OOP_ILLEGAL || lastError() != 4100) return 0;
  if (TwkPerform(root, "size", NULL, 0) != OOP_NIL || lastError() != 4100) return 0;
  if (TwkCommit() != 0 || lastError() != 4100) return 0;
  if (TwkPollForSignal() != 1 || lastError() != 4100) return 0;
  if (TwkGetFreeOop() != OOP_ILLEGAL || lastError() != 4100) return 0;
  return 1;
}
