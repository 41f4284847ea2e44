// Directories, deletion and directory listings.
#include "host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "host_errno_map.h"
#include "host_fd.h"
#include "host_filename.h"
#include "host_path_arg.h"
#include "host_wide_text.h"

namespace {

// Longest pattern the wide listing takes, in characters.
constexpr size_t kMaxWidePattern = 2047;

void setOut(int *out, int value) {
  if (out != nullptr) *out = value;
}

int failWith(int *err, int linuxErrno) {
  setOut(err, 20000 + HostWinErrFromErrno(linuxErrno));
  return 0;
}

bool hasWildcard(const char *name) {
  return strpbrk(name, "*?") != nullptr;
}

// '*' matches any run of characters (none included), '?' exactly one; every
// other character stands for itself.  "*.*" means every name, as it does on
// the platform the system was designed on, where names without a '.' match it.
bool wildcardMatch(const char *pattern, const char *name) {
  if (strcmp(pattern, "*.*") == 0) return true;
  const char *starP = nullptr;  // pattern just after the last '*'
  const char *starN = nullptr;  // name position that '*' is tried from
  while (*name != '\0') {
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (starP != nullptr) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// An expanded name split into the directory to read and the pattern of the
// entries wanted.  dir is empty for the root, so that dir + "/" + entry is
// always the entry's full name.
struct Listing {
  std::string dir;
  std::string pattern;
};

Listing splitListing(const char *expanded) {
  std::string name(expanded);
  Listing l;
  if (!hasWildcard(expanded)) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    l.dir = name == "/" ? "" : name;
    l.pattern = "*";
    return l;
  }
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    // Expanded names are absolute; kept for safety.
    l.dir = ".";
    l.pattern = name;
  } else {
    l.dir = name.substr(0, slash);
    l.pattern = name.substr(slash + 1);
  }
  return l;
}

// Calls fn(name) for every entry of l.dir that matches l.pattern.  false
// when the directory cannot be read.
template <typename Fn>
bool eachMatch(const Listing &l, Fn fn) {
  // opendir's own open, made here so that the listing's descriptor is kept
  // off the standard numbers while fn runs.
  const int fd = HostFdAboveStd(
      open64(l.dir.empty() ? "/" : l.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) return false;
  DIR *d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent *e = readdir(d)) {
    if (wildcardMatch(l.pattern.c_str(), e->d_name)) fn(dirfd(d), e->d_name);
  }
  closedir(d);
  return true;
}

int mkdirWithMode(const char *expanded, mode_t mode, int *err) {
  if (mkdir(expanded, mode) != 0) {
    setOut(err, 20000 + HostWinErrFromMkdirErrno(errno));
    return 0;
  }
  setOut(err, 0);
  return 1;
}

int mkdirExpanded(const char *expanded, int *err) {
  return mkdirWithMode(expanded, 0777, err);
}

int rmdirExpanded(const char *expanded, int *err) {
  if (rmdir(expanded) != 0) return failWith(err, errno);
  setOut(err, 0);
  return 1;
}

int deleteExpanded(const char *expanded, int *err) {
  // The name may have gained a wildcard through its expansion.
  if (hasWildcard(expanded)) return failWith(err, EINVAL);
  if (unlink(expanded) != 0) return failWith(err, errno);
  setOut(err, 0);
  return 1;
}

bool expandName(const char *name, char *out, size_t size) {
  return HostExpandArg(name, out, size);
}

bool expandName(const wchar_t *name, char *out, size_t size) {
  return HostExpandWideArg(name, out, size);
}

// Runs op on the expansion of name, narrow or wide; a name that does not
// expand fails with the expansion's errno.
template <typename Char>
int onExpanded(const Char *name, int *err, int (*op)(const char *expanded, int *err)) {
  char expanded[HOST_PATH_BUF_SIZE];
  if (!expandName(name, expanded, sizeof expanded)) return failWith(err, errno);
  return op(expanded, err);
}

}  // namespace

int HostMkdir(const char *name, int *err) {
  return onExpanded(name, err, mkdirExpanded);
}

int HostMkdirW(const wchar_t *name, int *err) {
  return onExpanded(name, err, mkdirExpanded);
}

int HostMkdirMode(const char *name, unsigned mode, int *err) {
  char expanded[HOST_PATH_BUF_SIZE];
  if (name == nullptr || !expandName(name, expanded, sizeof expanded)) return failWith(err, errno);
  return mkdirWithMode(expanded, static_cast<mode_t>(mode & 07777), err);
}

int HostMkdirModeW(const wchar_t *name, unsigned mode, int *err) {
  char expanded[HOST_PATH_BUF_SIZE];
  if (name == nullptr || !expandName(name, expanded, sizeof expanded)) return failWith(err, errno);
  return mkdirWithMode(expanded, static_cast<mode_t>(mode & 07777), err);
}

int HostRmdir(const char *name, int *err) {
  return onExpanded(name, err, rmdirExpanded);
}

int HostRmdirW(const wchar_t *name, int *err) {
  return onExpanded(name, err, rmdirExpanded);
}

int HostDeleteFile(const char *name, int *err) {
  if (name != nullptr && hasWildcard(name)) return failWith(err, EINVAL);
  return onExpanded(name, err, deleteExpanded);
}

int HostDeleteFileW(const wchar_t *name, int *err) {
  if (name != nullptr && wcspbrk(name, L"*?") != nullptr) return failWith(err, EINVAL);
  return onExpanded(name, err, deleteExpanded);
}

int HostRemoveFile(const char *name) {
  if (name == nullptr || name[0] == '\0') return 0;
  char expanded[HOST_PATH_BUF_SIZE];
  if (!HostExpandArg(name, expanded, sizeof expanded)) return 0;
  if (!hasWildcard(name)) return unlink(expanded) == 0 ? 1 : 0;

  // The listing is C++; this answers as a C function does (0, errno ENOMEM)
  // when memory runs out.
  try {
    const Listing l = splitListing(expanded);
    if (hasWildcard(l.dir.c_str())) return 0;  // wildcards only in the last component
    int matched = 0;
    int failed = 0;
    const bool read = eachMatch(l, [&](int dirFd, const char *entry) {
      struct stat64 st;
      if (fstatat64(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ++failed;  // vanished or unreadable: not deleted by us
        return;
      }
      if (S_ISDIR(st.st_mode)) return;
      ++matched;
      if (unlinkat(dirFd, entry, 0) != 0) ++failed;
    });
    return (read && matched > 0 && failed == 0) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return 0;
  }
}

int HostForEachDirEntry(const char *name, HostDirEntryFn fn, void *user) {
  if (name == nullptr || name[0] == '\0' || fn == nullptr) return 1;
  char expanded[HOST_PATH_BUF_SIZE];
  if (!HostExpandArg(name, expanded, sizeof expanded)) return 1;
  const Listing l = splitListing(expanded);
  eachMatch(l, [&](int, const char *entry) { fn(l.dir.c_str(), entry, "/", user); });
  return 1;
}

int HostForEachDirEntryW(const wchar_t *name, HostDirEntryFnW fn, void *user) {
  if (name == nullptr || name[0] == L'\0' || fn == nullptr) return 1;
  char expanded[HOST_PATH_BUF_SIZE];
  if (!HostExpandWideArg(name, expanded, sizeof expanded)) return 0;
  const Listing l = splitListing(expanded);
  const std::wstring dir = HostUtf8ToWide(l.dir.c_str());
  // The pattern the listing stands for: the directory, '/' and the pattern.
  if (dir.size() + 1 + HostUtf8ToWide(l.pattern.c_str()).size() > kMaxWidePattern) return 0;
  eachMatch(l, [&](int, const char *entry) {
    fn(dir.c_str(), HostUtf8ToWide(entry).c_str(), L"/", user);
  });
  return 1;
}
