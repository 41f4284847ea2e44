/* An application of the classic library that a service manager starts with
 * its standard output closed: it logs in, executes 3+4 twice and prints each
 * result while the session is logged in, logs out and prints once more.
 * What it prints goes nowhere; the session process must receive the
 * protocol's packets and nothing else.  A failing call is told on standard
 * error and ends the program with status 1.
 *
 *   twk_stdout_closed_app SERVICE_NRS USER PASSWORD */
#include <stdio.h>

#include "twk_classic.h"

static int failed(const char *what) {
  TwkErrorSType err;
  if (TwkErr(&err)) {
    fprintf(stderr, "%s: error %d, %s\n", what, (int)err.number, err.message);
  } else {
    fprintf(stderr, "%s failed\n", what);
  }
  return 1;
}

int main(int argc, char **argv) {
  char errorText[1024];
  int i;
  if (argc != 4) {
    fprintf(stderr, "usage: %s SERVICE_NRS USER PASSWORD\n", argv[0]);
    return 2;
  }
  if (!TwkInit()) return failed("TwkInit");
  if (!TwkSetNetEx_(NULL, NULL, NULL, argv[1], 0, errorText, sizeof errorText)) {
    fprintf(stderr, "TwkSetNetEx_: %s\n", errorText);
    return 1;
  }
  if (!TwkLogin(argv[2], argv[3])) return failed("TwkLogin");
  for (i = 0; i < 2; i++) {
    /* The SmallInteger 7. */
    if (TwkExecuteStr("3+4", OOP_NIL) != 7 * 8 + 2) return failed("3+4");
    printf("3+4 = 7\n");
    fflush(stdout);
  }
  TwkLogout();
  printf("logged out\n");
  fflush(stdout);
  return 0;
}
