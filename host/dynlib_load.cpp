// Loading libraries by name and by kind, and finding this library's directory.
#include "dynlib.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_env.h"
#include "host_errno_map.h"
#include "host_error.h"
#include "utl_string.h"

namespace {

// The system's numbers for loader failures: module not found, name not
// found, not a library of this machine.
constexpr int kErrModNotFound = 126;
constexpr int kErrBadExeFormat = 193;
constexpr int kErrProcNotFound = 127;
constexpr int kErrNameTooLong = 206;

#if TW_BITS == 32
constexpr const char *kTarnwellBinDir = "/bin32/";
#else
constexpr const char *kTarnwellBinDir = "/bin/";
#endif

int quietFlag = 0;

// Links followed before a chain counts as a loop, as the kernel counts.
constexpr int kMaxLinkHops = 40;

// When path is a symbolic link whose chain of links ends at a name that
// does not exist, puts that name in missing and answers true.  A relative
// target is taken from the folder of the link that holds it, so that the
// name answered is one the reader can look at.
bool missingLinkTarget(const char *path, char *missing, size_t size) {
  char at[2048];
  char target[2048];
  if (UtlStrlcpy(at, path, sizeof at) >= sizeof at) return false;
  for (int hop = 0; hop <= kMaxLinkHops; hop++) {
    struct stat st;
    if (lstat(at, &st) != 0) {
      if (hop == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
      return UtlStrlcpy(missing, at, size) < size;
    }
    if (!S_ISLNK(st.st_mode)) return false;
    const ssize_t n = readlink(at, target, sizeof target - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target - 1) return false;
    target[n] = '\0';
    if (target[0] == '/') {
      UtlStrlcpy(at, target, sizeof at);
    } else {
      char *slash = strrchr(at, '/');
      size_t keep = slash != nullptr ? static_cast<size_t>(slash - at) + 1 : 0;
      at[keep] = '\0';
      if (UtlStrlcat(at, target, sizeof at) >= sizeof at) return false;
    }
  }
  return false;
}

bool envSet(const char *value) {
  return value != nullptr && value[0] != '\0';
}

bool isConsole(FILE *f) {
  return f == stdout || f == stderr;
}

void reportLine(FILE *report, const char *fmt, const char *arg) {
  if (report == nullptr) return;
  fprintf(report, fmt, arg);
  fflush(report);
}

// One attempt of DynLibLoadTwLib from a directory, reported when asked.
int loadFromDir(const char *dir, const char *fileName, const char *subDir, void **handle,
                char *errText, size_t errSize, FILE *report, char *path, size_t pathSize) {
  int n = snprintf(path, pathSize, "%s%s%s", dir, subDir, fileName);
  reportLine(report, "DynLibLoadTwLib attempting to load %s\n", path);
  int ok = 0;
  if (n < 0 || static_cast<size_t>(n) >= pathSize) {
    DynLibNameTooLong(path, errText, errSize);
  } else {
    ok = DynLibLoad(path, handle, errText, errSize);
  }
  if (!ok && errText != nullptr) reportLine(report, "%s\n", errText);
  return ok;
}

}  // namespace

int DynLibSetQuiet(int value) {
  int old = quietFlag;
  if (value >= 0) quietFlag = value;
  return old;
}

void DynLibNameTooLong(const char *path, char *errText, size_t errSize) {
  if (errText != nullptr && errSize > 0) {
    snprintf(errText, errSize, "LoadLibrary(%s) failed with errcode %d: %s", path, kErrNameTooLong,
             "The file name is too long.");
  }
}

int DynLibLoad(const char *name, void **handle, char *errText, size_t errSize) {
  char translated[2048];
  *handle = nullptr;
  // A name cut to fit would name another file: it is refused whole.
  if (strlen(name) >= sizeof translated) {
    DynLibNameTooLong(name, errText, errSize);
    return 0;
  }
  DynLibTranslateName(translated, sizeof translated, name);
  const char *debug = getenv("TW_DEBUG_SHARED_LIBS");
  bool debugOn = envSet(debug);
  if (debugOn) {
    printf("[Debug]: Translated library name\n from '%s'\n   to  '%s'\n", name, translated);
  }
  errno = 0;
  void *h = dlopen(translated, RTLD_NOW | RTLD_LOCAL);
  const int loadErrno = errno;
  *handle = h;
  if (h != nullptr) {
    if (debugOn) {
      printf("[DEBUG]: Successfully loaded: %s\n", translated);
      fflush(stdout);
    }
    return 1;
  }
  // dlerror's text says what went wrong; the number is the one the system's
  // loader gives: not enough memory, a file that is no library for this
  // machine, else a module (or one it needs) that cannot be found.  Memory
  // is told by errno alone: the loader's own text for it may even claim a
  // missing file (a path it could not copy), or name no cause at all.
  const char *why = dlerror();
  bool badFormat = why != nullptr && (strstr(why, "invalid ELF header") != nullptr ||
                                      strstr(why, "wrong ELF class") != nullptr ||
                                      strstr(why, "file too short") != nullptr);
  const bool noMemory = loadErrno == ENOMEM;
  int code = noMemory    ? HostWinErrFromErrno(ENOMEM)
             : badFormat ? kErrBadExeFormat
                         : kErrModNotFound;
  char local[2048];
  char *text = errText != nullptr ? errText : local;
  size_t textSize = errText != nullptr ? errSize : sizeof local;
  if (textSize > 0 && noMemory) {
    char memoryText[128];
    HostWinErrorText(code, memoryText, static_cast<int>(sizeof memoryText));
    snprintf(text, textSize, "LoadLibrary(%s) failed with errcode %d: %s (%s)", translated, code,
             memoryText, why != nullptr ? why : "");
  } else if (textSize > 0) {
    snprintf(text, textSize, "LoadLibrary(%s) failed with errcode %d: %s", translated, code,
             why != nullptr ? why : "");
    // The loader names a link that leads nowhere (the TLS link of an
    // installation, once the system's library has moved or its 32-bit
    // package is missing) as a missing file: what it misses is named too.
    char missing[2048];
    if (code == kErrModNotFound && strchr(translated, '/') != nullptr &&
        missingLinkTarget(translated, missing, sizeof missing)) {
      UtlStrlcat(text, " (a link to ", textSize);
      UtlStrlcat(text, missing, textSize);
      UtlStrlcat(text, ", which does not exist)", textSize);
    }
  }
  if (debugOn) {
    printf("Failed to load %s: %s\n", name, textSize > 0 ? text : "");
    fflush(stdout);
  }
  return 0;
}

void *DynLibGetSymbol(void *handle, const char *name, char *errText, size_t errSize) {
  dlerror();
  void *addr = dlsym(handle, name);
  if (addr == nullptr && errText != nullptr && errSize > 0) {
    snprintf(errText, errSize, "GetProcAddress(%s) failed with errocde=%d", name, kErrProcNotFound);
  }
  return addr;
}

void DynLibUnload(void *handle) {
  if (handle != nullptr) dlclose(handle);
}

int DynLibModulePath(const void *address, char *path, size_t size) {
  Dl_info info;
  struct link_map *map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) return 0;
  // The program itself has an empty name in the link map (dladdr then gives
  // argv[0], which may be relative to a directory left long ago).
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
    ssize_t n = readlink("/proc/self/exe", path, size > 0 ? size - 1 : 0);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) return 0;
    path[n] = '\0';
    return 1;
  }
  return UtlStrlcpy(path, map->l_name, size) < size ? 1 : 0;
}

int DynLibGetOwnDir(char *dir, size_t size) {
  // The module that holds this function is the client library this copy of
  // the host layer was linked into.
  char path[4096];
  if (!DynLibModulePath(reinterpret_cast<const void *>(&DynLibGetOwnDir), path, sizeof path)) {
    return 0;
  }
  char *slash = strrchr(path, '/');
  if (slash == nullptr) {
    printf("strrchr failure\n");
    return 0;
  }
  slash[1] = '\0';
  return UtlStrlcpy(dir, path, size) < size ? 1 : 0;
}

int DynLibLoadTwLib(int kind, const char *name, void **handle, char *errText, size_t errSize,
                    FILE *report, int unusedFlag, char *outPath, size_t pathSize,
                    const char *explicitDir) {
  *handle = nullptr;
  if (quietFlag && isConsole(report)) report = nullptr;

  char localPath[2048];
  if (outPath == nullptr || pathSize == 0) {
    outPath = localPath;
    pathSize = sizeof localPath;
  }
  outPath[0] = '\0';

  char localErr[2048];
  if (errText == nullptr || errSize == 0) {
    errText = localErr;
    errSize = sizeof localErr;
  }
  errText[0] = '\0';

  char fileName[1024];
  if (kind >= 1) {
    if (!DynLibFileName(kind, fileName, sizeof fileName, errText, errSize, nullptr)) return 0;
  } else {
    const char *given = name != nullptr ? name : "";
    if (UtlStrlcpy(fileName, given, sizeof fileName) >= sizeof fileName) {
      DynLibNameTooLong(given, errText, errSize);
      return 0;
    }
  }

  bool explicitGiven = envSet(explicitDir);
  char libDirEnv[2048];
  const char *libDir = explicitDir;
  if (!explicitGiven)
    libDir = HostGetEnv("TARNWELL_LIB", libDirEnv, sizeof libDirEnv) ? libDirEnv : nullptr;
  bool libDirTried = false;
  int ok = 0;
  if (envSet(libDir)) {
    libDirTried = true;
    reportLine(report, "DynLibLoadTwLib using $TARNWELL_LIB=%s\n", libDir);
    ok = loadFromDir(libDir, fileName, "/", handle, errText, errSize, report, outPath, pathSize);
    // An explicit directory is the caller's only choice: no fallback.
    if (!ok && explicitGiven) return 0;
  }
  if (!ok) {
    char home[2048];
    if (HostGetEnv("TARNWELL", home, sizeof home)) {
      // The attempt under $TARNWELL is reported only as the second choice.
      FILE *attemptReport = libDirTried ? report : nullptr;
      reportLine(attemptReport, "DynLibLoadTwLib using $TARNWELL=%s\n", home);
      ok = loadFromDir(home, fileName, kTarnwellBinDir, handle, errText, errSize, attemptReport,
                       outPath, pathSize);
    } else if (!libDirTried) {
      snprintf(errText, errSize, "%s not loaded: neither $TARNWELL_LIB nor $TARNWELL is set",
               fileName);
    }
  }

  if (!quietFlag) {
    if (ok) {
      reportLine(report, "[Info]: Loaded %s\n", outPath);
    } else {
      fprintf(stderr, "%s\n", errText);
      fflush(stderr);
    }
  } else if (!ok) {
    reportLine(report, "%s\n", errText);
  }
  return ok;
}
