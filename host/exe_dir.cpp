// The executable's directory and name, known once per process.
#include "exe_dir.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Set once; unlocked like the rest of the loader's state.  The name is kept
// beside the directory for the process's own record.
bool exeDirKnown = false;
std::string exeDir;
std::string exeName;

}  // namespace

void UtlSetExeDir(const char *unused) {
  if (exeDirKnown) return;
  char path[2049];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) return;
  if (exeName.empty()) exeName = slash + 1;
  exeDir.assign(path, static_cast<size_t>(slash - path));
  exeDirKnown = true;
}

const char *UtlExeDir() {
  return exeDir.c_str();
}
