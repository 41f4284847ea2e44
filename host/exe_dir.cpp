// The executable's directory and name, known once per process.
#include "exe_dir.h"

#include <unistd.h>

#include <cstring>

#include "utl_string.h"

namespace {

// Set once; unlocked like the rest of the loader's state.  The name is kept
// beside the directory for the process's own record.  Plain arrays: the
// first call may come while memory has run out (an application's start).
constexpr size_t kExePathSize = 2049;
bool exeDirKnown = false;
char exeDir[kExePathSize];
char exeName[kExePathSize];

}  // namespace

void UtlSetExeDir(const char *unused) {
  if (exeDirKnown) return;
  char path[kExePathSize];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  char *slash = strrchr(path, '/');
  if (slash == nullptr) return;
  if (exeName[0] == '\0') UtlStrlcpy(exeName, slash + 1, sizeof exeName);
  *slash = '\0';
  UtlStrlcpy(exeDir, path, sizeof exeDir);
  exeDirKnown = true;
}

const char *UtlExeDir() {
  return exeDir;
}
