/* The host-service and server-listing headers compiled as C, called through
 * the shared classic library. */
#include <stddef.h>
#include <stdint.h>

#include "twk_host_services.h"
#include "twk_server_list.h"

int twkCapiHostServices(int64_t *answers, int count) {
  size_t matched = 0;
  int64_t seconds = 0;
  uint16_t milliseconds = 0;
  int64_t position = 0;
  if (count < 7) return 0;
  answers[0] = TwkUtlToUpper(0xE9);
  answers[1] = TwkUtlPartialStrCmp_("abc", "ABCD", &matched);
  answers[2] = (int64_t)matched;
  answers[3] = TwkHostFtime(&seconds, &milliseconds) == seconds && milliseconds < 1000;
  /* Without a callback no launcher is asked. */
  answers[4] = TwkServerForeach("db.invalid", NULL, NULL, 0);
  answers[5] = TwkServerFind("vell", "localhost", NULL, NULL);
  answers[6] = TwkHostftell(NULL, &position);
  return 1;
}
