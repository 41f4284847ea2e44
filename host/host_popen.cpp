// Running a command line and collecting its output.
#include "host_popen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

char *HostPopenRead(const char *command, char *out, size_t size) {
  if (command == nullptr || out == nullptr || size == 0) return nullptr;
  // "e": the pipe is close-on-exec, so that no other child inherits it.
  FILE *pipe = popen(command, "re");
  if (pipe == nullptr) return nullptr;
  size_t used = 0;
  // 128-byte pieces, as long as there is room; the rest of the output is
  // left unread and the command sees its pipe close.
  while (used < size - 1) {
    const size_t want = size - 1 - used < 128 ? size - 1 - used : 128;
    const size_t got = fread(out + used, 1, want, pipe);
    used += got;
    if (got < want) break;
  }
  out[used] = '\0';
  pclose(pipe);
  while (used > 0 && isspace(static_cast<unsigned char>(out[used - 1]))) out[--used] = '\0';
  return out;
}
