// Expansion of the names given to the file functions.
#include "host_path_arg.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "host_filename.h"
#include "host_wide_text.h"

bool HostExpandArg(const char *name, char *out, size_t size) {
  if (name == nullptr) {
    errno = EINVAL;
    return false;
  }
  errno = 0;
  if (HostExpandFileName(name, out, size) != 0) return true;
  if (errno == ENOMEM) return false;  // memory ran out: told as it is
  // Otherwise the expansion fails for a result that does not fit, or for a
  // relative name when the current directory cannot be had.
  char cwd[2];
  errno = (getcwd(cwd, sizeof cwd) == nullptr && errno == ENOENT) ? ENOENT : ENAMETOOLONG;
  return false;
}

bool HostExpandWideArg(const wchar_t *name, char *out, size_t size) {
  std::string narrow;
  if (!HostWideToUtf8(name, &narrow)) {
    errno = name == nullptr ? EINVAL : EILSEQ;
    return false;
  }
  return HostExpandArg(narrow.c_str(), out, size);
}
