// Byte-range locks on open streams.
//
// Open-file-description locks (F_OFD_SETLK) rather than classic record locks:
// classic locks belong to the process, so a second stream of the same process
// would be granted a range that the first holds, and closing any descriptor
// of the file would drop every lock.  Callers rely on two streams conflicting
// as two handles do.
#include "host_file_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>

#include "host_errno_map.h"
#include "host_time.h"

namespace {

// Pause between two attempts of a lock with a time-out.
constexpr int64_t kRetryNanos = 20'000'000;

// Fills fl for a range of non-negative offset and length.  Length 0, and a
// range that would pass the largest offset, reach to the end of every
// possible file (the kernel refuses a range that overflows).
void describeRange(struct flock64 *fl, short type, int64_t offset, int64_t length) {
  *fl = {};
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_start = offset;
  fl->l_len = length <= INT64_MAX - offset ? length : 0;
  fl->l_pid = 0;  // required for open-file-description locks
}

// One request; answers 0 or the Linux errno.
int request(int fd, int cmd, struct flock64 *fl) {
  return fcntl64(fd, cmd, fl) == 0 ? 0 : errno;
}

bool isConflict(int e) {
  return e == EAGAIN || e == EACCES;
}

// The system's text for a failed lock call, complete: nothing is appended
// when the record is formatted later.
int recordFailure(HostError *err, const char *call, int linuxErrno) {
  if (err == nullptr) return -1;
  const int win = HostWinErrFromErrno(linuxErrno);
  char text[512];
  HostWinErrorText(win, text, static_cast<int>(sizeof text));
  HostErrorClear(err);
  err->errCode = 20000 + win;
  HostErrorPrintf(err, "%s failed with error %d: %s", call, win, text);
  err->formatted = 1;
  return -1;
}

// The stream's descriptor, or -1 after noting the failure in *err.  A
// negative offset or length (which the kernel would take as a range before
// offset) is refused as an invalid parameter.
int checkedFd(FILE *stream, int64_t offset, int64_t length, const char *call, HostError *err) {
  const int fd = stream != nullptr ? fileno(stream) : -1;
  if (fd < 0) {
    if (err != nullptr) HostErrorAppendText(err, "Invalid file handle");
    return -1;
  }
  if (offset < 0 || length < 0) return recordFailure(err, call, EINVAL);
  return fd;
}

}  // namespace

int HostLockFile(FILE *stream, int exclusive, int64_t offset, int64_t length, int timeoutMs,
                 HostError *err) {
  const int fd = checkedFd(stream, offset, length, "LockFileEx()", err);
  if (fd < 0) return -1;
  struct flock64 fl;
  describeRange(&fl, exclusive ? F_WRLCK : F_RDLCK, offset, length);

  if (timeoutMs == -1) {
    int e;
    do {
      e = request(fd, F_OFD_SETLKW, &fl);
    } while (e == EINTR);
    return e == 0 ? 1 : recordFailure(err, "LockFileEx()", e);
  }

  const int64_t start = HostNanoClock();
  const int64_t limit = static_cast<int64_t>(timeoutMs) * 1'000'000;
  for (;;) {
    const int e = request(fd, F_OFD_SETLK, &fl);
    if (e == 0) return 1;
    if (e == EINTR) continue;
    if (!isConflict(e)) return recordFailure(err, "LockFileEx()", e);
    const int64_t left = limit - (HostNanoClock() - start);
    if (left <= 0) return 0;
    // The last attempt falls on the time-out rather than up to 20 ms after it.
    HostNanoSleep(left < kRetryNanos ? left : kRetryNanos);
  }
}

int HostUnlockFile(FILE *stream, int64_t offset, int64_t length, HostError *err) {
  const int fd = checkedFd(stream, offset, length, "UnlockFileEx()", err);
  if (fd < 0) return -1;
  struct flock64 fl;
  describeRange(&fl, F_UNLCK, offset, length);
  int e;
  do {
    e = request(fd, F_OFD_SETLK, &fl);
  } while (e == EINTR);
  return e == 0 ? 1 : recordFailure(err, "UnlockFileEx()", e);
}
