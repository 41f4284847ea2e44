// Opening, closing, reading, writing and positioning files.
#include "host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_errno_map.h"
#include "host_error.h"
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
  FILE *f = fopen64(path, mode);
  setOut(errOut, f == nullptr ? HostRuntimeErrFromErrno(errno) : 0);
  return f;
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
