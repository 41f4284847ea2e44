// Descriptor-level operations on open files.
#include "host_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int64_t HostSeekFd(int fd, int64_t offset, int whence) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (fd < 0 || whence < 0 || whence > 2) {
    errno = fd < 0 ? EBADF : EINVAL;
    return -1;
  }
  const off64_t r = lseek64(fd, static_cast<off64_t>(offset), kWhence[whence]);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int HostSyncFd(int fd) {
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

FILE *HostOpenStdCopy(int n, const char *mode) {
  if (n < 0 || n > 2 || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = fcntl(n, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode);
  if (f == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return f;
}
