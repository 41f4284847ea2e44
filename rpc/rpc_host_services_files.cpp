// File services of the classic library.  Positions, offsets and counts stay
// 64-bit from the caller to the system call.  A service without an error
// text of its own that failed for memory raises 2208 (rpc_no_memory.h).
#include <cerrno>
#include <cstdio>

#include "host_dir.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "host_file.h"
#include "host_file_info.h"
#include "host_tempfile.h"
#include "rpc_no_memory.h"
#include "twk_host_services.h"

extern "C" {

// The prefix is not read: temporary files always carry the library's prefix,
// and the host's second argument (an error text to write) is not the
// caller's read-only prefix.
FILE *TwkHostOpenTempFile(char *name, const char * /*prefix*/, size_t size) {
  errno = 0;
  FILE *f = HostOpenTempFile(name, size, nullptr, 0);
  RpcRaiseIfNoMemory(f != nullptr);
  return f;
}

int TwkHostOpenTempFile_(char *name, const char * /*prefix*/, size_t size) {
  errno = 0;
  const int fd = HostOpenTempFileFd(name, size, nullptr, 0);
  RpcRaiseIfNoMemory(fd >= 0);
  return fd;
}

int64_t TwkHostReadFile_(int fd, void *buffer, int64_t n) {
  return HostReadFile(fd, buffer, n);
}

int64_t TwkHostWriteFile_(int fd, const void *data, int64_t n) {
  return HostWriteFile(fd, data, n);
}

BoolType TwkHostSeek(int fd, int64_t offset) {
  return HostSeek(fd, offset) ? 1 : 0;
}

int TwkHostRemoveFile(const char *name) {
  errno = 0;
  const int ok = HostRemoveFile(name);
  RpcRaiseIfNoMemory(ok);
  return ok;
}

int64_t TwkHostftell(FILE *stream, int64_t *position) {
  if (stream == nullptr) {
    errno = EINVAL;
    if (position != nullptr) *position = -1;
    return -1;
  }
  return HostFtell(stream, position);
}

int TwkHostfseek(FILE *stream, const int32_t *offset) {
  if (stream == nullptr || offset == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return std::fseek(stream, *offset, SEEK_SET);
}

int TwkUnixIoStat(const char *name, struct stat64 *record, char *errorText, size_t size) {
  // No record to fill: the failure of an invalid argument.
  if (record == nullptr) {
    errno = EINVAL;
    if (errorText != nullptr) HostErrnoText(HostRuntimeErrFromErrno(EINVAL), errorText, size);
    return 0;
  }
  return HostStat(name, record, errorText, size);
}

// Without a mode nothing can be opened: the failure of an invalid argument.
FILE *TwkUtlOpenFile(const char *name, const char *mode, char *errorText, size_t size) {
  if (mode == nullptr) {
    errno = EINVAL;
    if (errorText != nullptr) HostErrnoText(HostRuntimeErrFromErrno(EINVAL), errorText, size);
    return nullptr;
  }
  return UtlOpenFile(name, mode, errorText, size);
}

BoolType TwkPathIsDirectory(const char *name) {
  int found = 0;
  errno = 0;
  const int isDirectory = HostPathIsDirectory(name, &found) == 1 ? 1 : 0;
  RpcRaiseIfNoMemory(isDirectory);
  return isDirectory;
}

}  // extern "C"
