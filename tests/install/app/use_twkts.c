/* A C program of an application, built against an installed tree with the
 * thread-safe library: an invalid session pointer is refused with 4100 in
 * the caller's record. */
#include <stdio.h>
#include <string.h>

#include "twk_ts.h"

int main(void) {
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  if (TwkTsSocket(NULL, &err) != -1 || err.number != 4100) {
    fprintf(stderr, "expected error 4100, got %d\n", (int)err.number);
    return 1;
  }
  printf("error %d\n", (int)err.number);
  return 0;
}
