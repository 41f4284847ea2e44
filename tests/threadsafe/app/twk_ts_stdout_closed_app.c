/* An application of the thread-safe library that a service manager starts
 * with its standard output closed: it logs in, executes 3+4 twice and prints
 * each result while the session is logged in, logs out and prints once
 * more.  What it prints (and the library's own login and logout lines) goes
 * nowhere; the session process must receive the protocol's packets and
 * nothing else.  A failing call is told on standard error and ends the
 * program with status 1.
 *
 *   twk_ts_stdout_closed_app SERVICE_NRS USER PASSWORD */
#include <stdio.h>
#include <string.h>

#include "twk_ts.h"

static int failed(const char *what, const TwkErrorSType *err) {
  fprintf(stderr, "%s: error %d, %s\n", what, (int)err->number, err->message);
  return 1;
}

int main(int argc, char **argv) {
  TwkErrorSType err;
  TwkSession *session;
  int i;
  if (argc != 4) {
    fprintf(stderr, "usage: %s SERVICE_NRS USER PASSWORD\n", argv[0]);
    return 2;
  }
  memset(&err, 0, sizeof err);
  /* Not quiet: the library prints its login line on standard output. */
  session =
      TwkTsLogin(NULL, NULL, NULL, NULL, argv[1], argv[2], argv[3], 0, 0xffffffffu, NULL, &err);
  if (session == NULL) return failed("TwkTsLogin", &err);
  for (i = 0; i < 2; i++) {
    /* The SmallInteger 7. */
    if (TwkTsExecute(session, "3+4", OOP_NIL, OOP_NIL, OOP_NIL, 0, 0, &err) != 7 * 8 + 2) {
      return failed("3+4", &err);
    }
    printf("3+4 = 7\n");
    fflush(stdout);
  }
  if (!TwkTsLogout(session, &err)) return failed("TwkTsLogout", &err);
  printf("logged out\n");
  fflush(stdout);
  return 0;
}
