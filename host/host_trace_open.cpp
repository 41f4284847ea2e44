// Opening trace files: appended to, private when new, never through a link.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host_errno_map.h"
#include "host_file.h"

FILE *HostOpenTraceFile(const char *path, int readable, int *errOut) {
  const int access = readable ? O_RDWR : O_WRONLY;
  const int fd = open64(path, access | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE *f = nullptr;
  if (fd >= 0) {
    f = fdopen(fd, readable ? "a+" : "a");
    if (f == nullptr) {
      const int saved = errno;
      close(fd);
      errno = saved;
    }
  }
  if (errOut != nullptr) *errOut = f == nullptr ? HostRuntimeErrFromErrno(errno) : 0;
  return f;
}
