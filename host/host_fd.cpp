// Descriptor-level operations on open files.
#include "host_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A copy of fd at 3 or above with fd's close-on-exec flag, or -1.
int copyAboveStd(int fd) {
  // F_DUPFD takes the lowest free descriptor from 3 up and leaves close-on-exec clear on the copy.
  // The copy is therefore inherited exactly when fd was. A failed F_GETFD selects the
  // close-on-exec form.
  const int fdFlags = fcntl(fd, F_GETFD);
  const bool inherited = fdFlags != -1 && (fdFlags & FD_CLOEXEC) == 0;
  return fcntl(fd, inherited ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
}

}  // namespace

int64_t HostSeekFd(int fd, int64_t offset, int whence) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // whence indexes kWhence, so only 0 to 2 are accepted. A negative fd is reported as EBADF before
  // whence is checked.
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
  // The copy is always close-on-exec, and descriptor n itself stays open.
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

int HostFdAboveStd(int fd) {
  // Descriptors outside 0 to 2 pass through unchanged, including -1 from a failed open. Otherwise
  // the original is closed even when the copy fails, in which case the answer is -1 with the
  // copy's errno.
  if (fd < 0 || fd > 2) return fd;
  const int copy = copyAboveStd(fd);
  const int saved = errno;
  close(fd);
  errno = saved;
  return copy;
}

FILE *HostStreamAboveStd(FILE *stream, const char *mode) {
  if (stream == nullptr) return nullptr;
  const int fd = fileno(stream);
  // The stream is closed whenever its descriptor is 0 to 2, so on failure the caller gets nullptr
  // and no stream.
  if (fd < 0 || fd > 2) return stream;
  const int copy = copyAboveStd(fd);
  FILE *moved = copy >= 0 ? fdopen(copy, mode) : nullptr;
  const int saved = errno;
  if (moved == nullptr && copy >= 0) close(copy);
  fclose(stream);
  errno = saved;
  return moved;
}

int HostCloseFd(int fd) {
  // Linux releases the descriptor even when close is interrupted: never retried.
  return close(fd) == 0 || errno == EINTR ? 0 : -1;
}
