/* A C program of an application, built against an installed tree: it
 * includes the classic interface's one header and calls the classic
 * library.  No session is logged in, so the request fails with 4100 and the
 * record says so. */
#include <stdio.h>

#include "twk_classic.h"

int main(void) {
  TwkErrorSType err;
  (void)TwkExecuteStr("3+4", OOP_NIL);
  if (!TwkErr(&err) || err.number != 4100) {
    fprintf(stderr, "expected error 4100, got %d\n", (int)err.number);
    return 1;
  }
  printf("error %d: %s\n", (int)err.number, err.message);
  return 0;
}
