// Opening trace files: appended to, private when new, never through a link
// (symbolic or hard), and only when what is there is a plain file of this
// process's own user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host_errno_map.h"
#include "host_fd.h"
#include "host_file.h"

namespace {

// The descriptor of a file that may be appended to, or -1 with errno set.
// The names are fixed and their folders may be shared, so whatever stands
// under the name may have been planted by someone else: a FIFO (an open
// without O_NONBLOCK waits for a reader for ever), a device, another user's
// file that would receive the trace, or a hard link to some file of this
// user.  What was opened is judged by the descriptor itself, so nothing can
// be swapped in between look and use.
int openOwnRegularFile(const char *path, int access) {
  const int fd = HostFdAboveStd(open64(
      path, access | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (fd < 0) return -1;
  struct stat64 st;
  int refusal = 0;
  if (fstat64(fd, &st) != 0) {
    refusal = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refusal = EINVAL;
  } else if (st.st_uid != geteuid()) {
    refusal = EACCES;
  } else if (st.st_nlink > 1) {
    // A hard link is the symbolic link that O_NOFOLLOW cannot see: planted
    // under the name, it makes the trace land in whatever file of this user
    // it names (for root, any root file on the file system).  A file this
    // process made, or an earlier run left, has the one name.
    refusal = EMLINK;
  } else {
    // A plain file never blocks, but the stream's writes should not meet a
    // flag they were not written for.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) refusal = errno;
  }
  if (refusal != 0) {
    close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

}  // namespace

FILE *HostOpenTraceFile(const char *path, int readable, int *errOut) {
  const int fd = openOwnRegularFile(path, readable ? O_RDWR : O_WRONLY);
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
