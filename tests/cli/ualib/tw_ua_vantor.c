/* A user-action library that vantor's LOADUA loads: its entry point
 * declares one action and says so on standard output. */
#include <stdio.h>

#include "twk_user_action.h"

static OopType echo(OopType value) {
  return value;
}

TWK_EXPORT int TwkUserActionLibMain(void *library) {
  (void)library;
  int ok = TwkDeclareAction("uaVantorEcho", (TwkUserActionFn)echo, 1, 0, 1);
  printf("tw_ua_vantor: action declared %d\n", ok);
  fflush(stdout);
  return ok;
}
