// Status, existence, size, modification time and kind of files.
#include "host_file_info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_errno_map.h"
#include "host_fd.h"
#include "host_filename.h"
#include "host_path_arg.h"
#include "host_wide_text.h"

namespace {

// The largest size a 32-bit size answer can carry: all ones means "failed".
constexpr int64_t kMaxSize32 = 0xFFFFFFFE;

void setOut(int *out, int value) {
  if (out != nullptr) *out = value;
}

// stat64 retried on EINTR; answers 0 or the Linux errno of the failure.
int statRetry(const char *path, HostStatRecord *st) {
  for (;;) {
    if (stat64(path, st) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Offsets the Windows number by 20000, which is the range HostErrCodeText passes to
// HostWinErrorText.
int winErr(int linuxErrno) {
  return 20000 + HostWinErrFromErrno(linuxErrno);
}

// expanded is null when the name could not be expanded (errno says why).
int modTime(const char *expanded, int64_t *seconds, HostError *err, bool withText) {
  HostStatRecord st;
  const int e = expanded != nullptr ? statRetry(expanded, &st) : errno;
  if (e == 0) {
    if (seconds != nullptr) *seconds = static_cast<int64_t>(st.st_mtime);
    return 1;
  }
  if (err != nullptr) {
    HostErrorClear(err);
    // The record holds the runtime number, so its formatted text comes from HostErrCodeText. Only
    // the narrow variant also writes "stat(name)".
    HostErrorSetErrno(err, HostRuntimeErrFromErrno(e));
    if (withText) HostErrorPrintf(err, "stat(%s)", expanded != nullptr ? expanded : "");
  }
  return 0;
}

// expanded is null when the name could not be expanded (errno says why).
int fileSize(const char *expanded, int64_t *size, int *found, int *err) {
  // found is set to 1 first and drops to 0 only for ENOENT, so any other failure still reports the
  // file as found.
  setOut(found, 1);
  HostStatRecord st;
  int e = expanded != nullptr ? statRetry(expanded, &st) : errno;
  // A directory succeeds with size 0 and is never opened.
  if (e == 0 && S_ISDIR(st.st_mode)) {
    if (size != nullptr) *size = 0;
    setOut(err, 0);
    return 1;
  }
  if (e == 0) {
    // Opened, as the size call needs an open file: a file that cannot be read
    // reports its failure here.  O_NONBLOCK keeps a FIFO from hanging.
    const int fd = HostFdAboveStd(open64(expanded, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd < 0) {
      e = errno;
    } else {
      if (fstat64(fd, &st) != 0) e = errno;
      close(fd);
    }
  }
  // Sizes past kMaxSize32 fail with EFBIG: a 5 GiB file answers 0, with err set to 20000 plus the
  // Windows number of EFBIG.
  if (e == 0 && st.st_size > kMaxSize32) e = EFBIG;
  if (e != 0) {
    if (e == ENOENT) setOut(found, 0);
    setOut(err, winErr(e));
    return 0;
  }
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  setOut(err, 0);
  return 1;
}

int isDirectory(const char *name, int *err) {
  HostStatRecord st;
  const int e = statRetry(name, &st);
  if (e != 0) {
    setOut(err, winErr(e));
    // 6 marks failure, beside 1 for a directory and 0 for anything else.
    return 6;
  }
  setOut(err, 0);
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

}  // namespace

int HostStat(const char *path, HostStatRecord *st, char *errText, size_t errTextSize) {
  char expanded[HOST_PATH_BUF_SIZE];
  const int e = HostExpandArg(path, expanded, sizeof expanded) ? statRetry(expanded, st) : errno;
  if (e == 0) return 1;
  if (errText != nullptr) HostErrnoText(HostRuntimeErrFromErrno(e), errText, errTextSize);
  // errno is set again from e because HostErrnoText may have changed it, and HostPathIsDirectory
  // reads errno to detect ENOENT.
  errno = e;
  return 0;
}

int HostFileModTime(const char *path, int64_t *seconds, HostError *err) {
  char expanded[HOST_PATH_BUF_SIZE];
  const bool ok = HostExpandArg(path, expanded, sizeof expanded);
  return modTime(ok ? expanded : nullptr, seconds, err, true);
}

int HostFileModTimeW(const wchar_t *path, int64_t *seconds, HostError *err) {
  char expanded[HOST_PATH_BUF_SIZE];
  const bool ok = HostExpandWideArg(path, expanded, sizeof expanded);
  return modTime(ok ? expanded : nullptr, seconds, err, false);
}

bool HostFileExists(const char *name, int *err, char *expanded, size_t expandedSize) {
  char local[HOST_PATH_BUF_SIZE];
  // Without a caller buffer, the expanded name goes to a local buffer and is then dropped.
  if (expanded == nullptr || expandedSize == 0) {
    expanded = local;
    expandedSize = sizeof local;
  }
  HostStatRecord st;
  const int e = HostExpandArg(name, expanded, expandedSize) ? statRetry(expanded, &st) : errno;
  // Any stat failure answers false, not only a missing file; err carries the offset Windows number
  // that tells which failure it was.
  setOut(err, e == 0 ? 0 : winErr(e));
  return e == 0;
}

int HostFileSize(const char *name, int64_t *size, int *found, int *err, char *expanded,
                 size_t expandedSize) {
  char local[HOST_PATH_BUF_SIZE];
  if (expanded == nullptr || expandedSize == 0) {
    expanded = local;
    expandedSize = sizeof local;
  }
  const bool ok = HostExpandArg(name, expanded, expandedSize);
  return fileSize(ok ? expanded : nullptr, size, found, err);
}

int HostFileSizeW(const wchar_t *name, int64_t *size, int *found, int *err) {
  char expanded[HOST_PATH_BUF_SIZE];
  const bool ok = HostExpandWideArg(name, expanded, sizeof expanded);
  return fileSize(ok ? expanded : nullptr, size, found, err);
}

int HostIsDirectory(const char *name, int *err) {
  if (name == nullptr) {
    setOut(err, winErr(EINVAL));
    return 6;
  }
  return isDirectory(name, err);
}

int HostIsDirectoryW(const wchar_t *name, int *err) {
  std::string narrow;
  if (!HostWideToUtf8(name, &narrow)) {
    // A null name is reported as EINVAL, and text that does not convert as EILSEQ.
    setOut(err, winErr(name == nullptr ? EINVAL : EILSEQ));
    return 6;
  }
  return isDirectory(narrow.c_str(), err);
}

int HostPathIsDirectory(const char *name, int *found) {
  setOut(found, 1);
  HostStatRecord st;
  // A failure answers 0, the same as a plain file. found drops to 0 only when HostStat leaves
  // errno at ENOENT.
  if (HostStat(name, &st, nullptr, 0) == 0) {
    if (errno == ENOENT) setOut(found, 0);
    return 0;
  }
  return S_ISDIR(st.st_mode) ? 1 : 0;
}
