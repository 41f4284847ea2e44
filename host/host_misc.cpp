// Process end and the default logger's printer.
#include "host_misc.h"

#include <cstdio>
#include <cstdlib>

void HostExit(int status) {
  exit(status);
}

void HostPrintMsg(const char *text, int toStdout) {
  FILE *f = toStdout ? stdout : stderr;
  fputs(text, f);
  fflush(f);
}
