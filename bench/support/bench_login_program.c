/* The login benchmark's baseline: a C program of its own, started as a
 * process as vantor is, that starts the library and makes the logins a
 * script of LOGIN and LOGOUT lines makes, with the scripts' settings.
 *   bench_login_program <network resource string> <logins>
 * Exits with 0 when every login was accepted. */
#include <stdlib.h>

#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_settings.h"

int main(int argc, char **argv) {
  char errorText[1024];
  int logins = 0;
  int i = 0;
  if (argc != 3) {
    return 2;
  }
  logins = atoi(argv[2]);
  if (TwkInit() != 1 ||
      !TwkSetNetEx_("tarnwell", NULL, NULL, argv[1], 0, errorText, sizeof errorText)) {
    return 1;
  }
  TwkSetCacheName_("VantorR");
  for (i = 0; i < logins; ++i) {
    if (!TwkLoginEx("DataCurator", "swordfish", 0x30, -1)) {
      return 1;
    }
    TwkLogout();
  }
  return TwkErr(NULL) ? 1 : 0;
}
