/* The thread-safe library's public header compiled as C: the probes on
 * pointers that name no session. */
#include <stdint.h>
#include <string.h>

#include "twk_ts.h"

int twkTsCapiProbeBadPointers(int32_t *numbers, int count) {
  TwkErrorSType err;
  TwkSession *low = (TwkSession *)(uintptr_t)0x10;
  TwkSession *odd = (TwkSession *)(uintptr_t)0x1003;
  if (count < 4) return 0;
  memset(&err, 0, sizeof err);
  if (TwkTsCallInProgress(low, &err) != -1) return 0;
  numbers[0] = err.number;
  memset(&err, 0, sizeof err);
  if (TwkTsSocket(odd, &err) != -1) return 0;
  numbers[1] = err.number;
  memset(&err, 0, sizeof err);
  if (TwkTsKeepAliveCount(low, &err) != -1) return 0;
  numbers[2] = err.number;
  numbers[3] = TwkTsSessionIsRemote(odd);
  return 1;
}
