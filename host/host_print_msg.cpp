// The default logger's printer.
#include "host_print_msg.h"

#include <cstdio>

void HostPrintMsg(const char *text, int toStdout) {
  FILE *f = toStdout ? stdout : stderr;
  fputs(text, f);
  fflush(f);
}
