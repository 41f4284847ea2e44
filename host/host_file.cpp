// Opening, closing, reading, writing and positioning files.
#include "host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_errno_map.h"
#include "host_error.h"
#include "host_fd.h"
#include "host_path_arg.h"
#include "host_wide_text.h"

namespace {

// One read or write asks for at most this much, so that a count always fits
// the ssize_t answer on 32-bit builds too.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

void setOut(int *out, int value) {
  if (out != nullptr) *out = value;
}

// fopen64 keeps files beyond 2 GiB usable on 32-bit builds.
FILE *openAsIs(const char *path, const char *mode, int *errOut) {
  FILE *f = HostStreamAboveStd(fopen64(path, mode), mode);
  setOut(errOut, f == nullptr ? HostRuntimeErrFromErrno(errno) : 0);
  return f;
}

// The open flags that fopen gives mode, or -1 for a mode it refuses.
int openFlagsOfMode(const char *mode) {
  int access;
  int flags;
  switch (mode[0]) {
    case 'r':
      access = O_RDONLY;
      flags = 0;
      break;
    case 'w':
      access = O_WRONLY;
      flags = O_CREAT | O_TRUNC;
      break;
    case 'a':
      access = O_WRONLY;
      flags = O_CREAT | O_APPEND;
      break;
    default:
      return -1;
  }
  for (const char *p = mode + 1; *p != '\0' && *p != ','; p++) {
    if (*p == '+') access = O_RDWR;
    if (*p == 'x') flags |= O_EXCL;
    if (*p == 'e') flags |= O_CLOEXEC;
  }
  return access | flags;
}

}  // namespace

FILE *HostFopen(const char *name, const char *mode, int *errOut) {
  char expanded[HOST_PATH_BUF_SIZE];
  if (!HostExpandArg(name, expanded, sizeof expanded)) {
    setOut(errOut, HostRuntimeErrFromErrno(errno));
    return nullptr;
  }
  return openAsIs(expanded, mode, errOut);
}

FILE *HostFopenW(const wchar_t *name, const wchar_t *mode, int *errOut) {
  char expanded[HOST_PATH_BUF_SIZE];
  std::string narrowMode;
  if (!HostExpandWideArg(name, expanded, sizeof expanded)) {
    setOut(errOut, HostRuntimeErrFromErrno(errno));
    return nullptr;
  }
  if (!HostWideToUtf8(mode, &narrowMode)) {
    setOut(errOut, HostRuntimeErrFromErrno(EINVAL));
    return nullptr;
  }
  return openAsIs(expanded, narrowMode.c_str(), errOut);
}

FILE *HostFopenErrno(const char *path, const char *mode, int *errOut) {
  return openAsIs(path, mode, errOut);
}

int HostOpenFd(const char *path, const char *mode, int *errOut) {
  const int flags = mode != nullptr ? openFlagsOfMode(mode) : -1;
  if (path == nullptr || flags == -1) {
    setOut(errOut, HostRuntimeErrFromErrno(EINVAL));
    return -1;
  }
  const int fd = HostFdAboveStd(open64(path, flags, 0666));
  setOut(errOut, fd < 0 ? HostRuntimeErrFromErrno(errno) : 0);
  return fd;
}

FILE *HostFopenErrText(const char *path, const char *mode, char *errText, size_t errTextSize) {
  int code = 0;
  FILE *f = openAsIs(path, mode, &code);
  if (f == nullptr && errText != nullptr) HostErrCodeText(&code, errText, errTextSize);
  return f;
}

FILE *UtlOpenFile(const char *name, const char *mode, char *errText, size_t errTextSize) {
  int code = 0;
  FILE *f = HostFopen(name, mode, &code);
  if (f == nullptr && errText != nullptr) HostErrnoText(code, errText, errTextSize);
  return f;
}

int HostFclose(FILE *stream) {
  if (stream == nullptr || stream == stdin || stream == stdout || stream == stderr) return 0;
  // No retry on EINTR: the stream is released whatever fclose answers, and a
  // second fclose would use freed memory.
  return fclose(stream);
}

int64_t HostReadFile(int fd, void *buf, int64_t n) {
  if (fd < 0 || buf == nullptr || n <= 0) return 0;
  char *p = static_cast<char *>(buf);
  int64_t done = 0;
  while (done < n) {
    const int64_t want = n - done < kMaxTransfer ? n - done : kMaxTransfer;
    const ssize_t got = read(fd, p + done, static_cast<size_t>(want));
    if (got > 0) {
      done += got;
    } else if (got == 0) {
      break;  // end of file
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return done;
}

int64_t HostWriteFile(int fd, const void *data, int64_t n) {
  if (fd < 0 || data == nullptr || n < 0) return -1;
  const char *p = static_cast<const char *>(data);
  int64_t done = 0;
  while (done < n) {
    const int64_t want = n - done < kMaxTransfer ? n - done : kMaxTransfer;
    const ssize_t put = write(fd, p + done, static_cast<size_t>(want));
    if (put > 0) {
      done += put;
    } else if (put == 0 || errno != EINTR) {
      // A write that moves nothing would repeat for ever.
      return -1;
    }
  }
  return n;
}

bool HostSeek(int fd, int64_t offset) {
  // lseek's failure answer is -1, which must not pass for offset -1.
  return offset >= 0 && lseek64(fd, offset, SEEK_SET) == offset;
}

int64_t HostFtell(FILE *stream, int64_t *pos) {
  // The full 64-bit position: a 32-bit answer would be wrong past 2 GiB.
  const int64_t at = ftello64(stream);
  if (pos != nullptr) *pos = at;
  return at;
}
