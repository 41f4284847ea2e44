/* The client library's main road, from C with nothing but the public
 * headers and the shared library: log in, execute Smalltalk, show a result
 * and an error, log out.
 *
 *   twk_login_demo SERVICE_NRS USER PASSWORD
 *
 * SERVICE_NRS names the session-process service and the launcher that
 * starts it, for example "!@127.0.0.1#nexil:50377!vellnetobject". */
#include <stdio.h>
#include <stdlib.h>

#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"

static void showError(const char *what) {
  TwkErrorSType err;
  if (TwkErr(&err)) {
    printf("%s: error %d, %s%s%s\n", what, err.number, err.message, err.reason[0] ? " / " : "",
           err.reason);
  } else {
    printf("%s: no error\n", what);
  }
}

int main(int argc, char **argv) {
  char errorText[1024];
  OopType result;
  if (argc != 4) {
    fprintf(stderr, "usage: %s SERVICE_NRS USER PASSWORD\n", argv[0]);
    return 2;
  }
  if (!TwkInit()) {
    fprintf(stderr, "TwkInit failed: the TLS library could not be loaded\n");
    return 1;
  }
  if (!TwkSetNetEx_(NULL, NULL, NULL, argv[1], 0, errorText, sizeof errorText)) {
    fprintf(stderr, "TwkSetNetEx_: %s\n", errorText);
    return 1;
  }
  if (!TwkLogin(argv[2], argv[3])) {
    showError("TwkLogin");
    return 1;
  }

  result = TwkExecuteStr("3+4", OOP_NIL);
  if ((result & 7) == 2) {
    printf("3+4 = %lld\n", (long long)((int64_t)result >> 3));
  } else {
    showError("3+4");
  }

  result = TwkExecuteStr("nil foo", OOP_NIL);
  printf("nil foo answered 0x%llx: ", (unsigned long long)result);
  showError("nil foo");

  TwkLogout();
  printf("logged out\n");
  TwkShutdown();
  return 0;
}
