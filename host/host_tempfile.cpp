// Temporary files, created exclusively so that nobody can slip a file or a
// link in under the name between its choice and its use.
#include "host_tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host_env.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "host_fd.h"
#include "host_filename.h"
#include "utl_string.h"

namespace {

constexpr char kUniqueTail[] = "XXXXXX.tmp";
constexpr int kSuffixLength = 4;  // ".tmp"

bool isDirectory(const char *path) {
  struct stat64 st;
  return stat64(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// $TMPDIR when it names a directory, else /tmp, else the current directory.
std::string tempDirectory() {
  char value[HOST_PATH_BUF_SIZE];
  if (HostGetEnv("TMPDIR", value, sizeof value) && isDirectory(value)) {
    std::string dir(value);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  if (isDirectory("/tmp")) return "/tmp";
  return ".";
}

// The template for mkostemps: "<dir>/<prefix>XXXXXX.tmp".
std::string nameTemplate(const char *prefix) {
  std::string dir = tempDirectory();
  if (dir.back() != '/') dir += '/';
  return dir + prefix + kUniqueTail;
}

// Creates the file (mode 0600, never an existing one) and answers its
// descriptor, or -1 with errno set.  name receives the file's name; a name
// that would not fit nameSize is refused before anything is created.
int createTemp(const char *prefix, char *name, size_t nameSize) {
  std::string path;
  try {
    path = nameTemplate(prefix);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;  // reported as every failure to create is
    return -1;
  }
  if (name == nullptr || path.size() >= nameSize) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int made = mkostemps(path.data(), kSuffixLength, O_CLOEXEC);
  if (made < 0) return -1;
  const int fd = HostFdAboveStd(made);
  if (fd < 0) {
    // Made, but it cannot be kept open: nothing may stay behind.
    const int e = errno;
    unlink(path.c_str());
    errno = e;
    return -1;
  }
  UtlStrlcpy(name, path.c_str(), nameSize);
  return fd;
}

void reportCreateFailure(int linuxErrno, char *errText, size_t errTextSize) {
  fprintf(stderr, "HostTempFileSpec failed. error=%d\n", HostWinErrFromErrno(linuxErrno));
  if (errText != nullptr) HostErrnoText(HostRuntimeErrFromErrno(linuxErrno), errText, errTextSize);
}

}  // namespace

int HostGetWindowsTempFileName(char *name, size_t size) {
  if (name == nullptr || size < HOST_TEMP_NAME_MIN) return 0;
  const int fd = createTemp("TWK", name, size);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

FILE *HostReopenTempFile(const char *name, const char *mode) {
  if (name == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool update = strchr(mode, '+') != nullptr;
  int flags;
  const char *streamMode;
  switch (mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      streamMode = update ? "r+" : "r";
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_TRUNC;
      streamMode = update ? "w+" : "w";
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_APPEND;
      streamMode = update ? "a+" : "a";
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  // Never O_CREAT: the file must be the one that was made.  O_NONBLOCK keeps
  // a FIFO put in its place from blocking the open; it is refused below.
  const int fd = HostFdAboveStd(open64(name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return nullptr;
  struct stat64 st;
  if (fstat64(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *f = fdopen(fd, streamMode);
  if (f == nullptr) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

namespace {

// A new temporary file named prefix... opened as a stream in mode; on a
// failure nothing is left behind and errText says why.
FILE *openTempStream(const char *prefix, const char *mode, char *name, size_t nameSize,
                     char *errText, size_t errTextSize) {
  const int fd = createTemp(prefix, name, nameSize);
  if (fd < 0) {
    reportCreateFailure(errno, errText, errTextSize);
    return nullptr;
  }
  FILE *f = fdopen(fd, mode);
  if (f == nullptr) {
    const int e = errno;
    close(fd);
    unlink(name);
    if (errText != nullptr) HostErrnoText(HostRuntimeErrFromErrno(e), errText, errTextSize);
  }
  return f;
}

}  // namespace

FILE *HostOpenTempFile(char *name, size_t nameSize, char *errText, size_t errTextSize) {
  return openTempStream("twtmp", "w", name, nameSize, errText, errTextSize);
}

int HostOpenTempFileFd(char *name, size_t nameSize, char *errText, size_t errTextSize) {
  // The descriptor itself is answered: a stream opened only to answer its
  // descriptor could never be released.
  const int fd = createTemp("twtmp", name, nameSize);
  if (fd < 0) reportCreateFailure(errno, errText, errTextSize);
  return fd;
}

FILE *HostOpenPrefixedTempFile(const char *prefix, char *name, size_t nameSize, char *errText,
                               size_t errTextSize) {
  return openTempStream(prefix, "w+", name, nameSize, errText, errTextSize);
}
