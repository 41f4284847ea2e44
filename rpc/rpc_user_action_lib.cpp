// User-action libraries: shared libraries loaded by name whose entry point
// TwkUserActionLibMain registers their actions.  Actions registered while an
// entry point runs are stamped with the library's handle, so that unloading
// the library takes their functions away with it.
//
// The library is looked for in the executable's directory, then in
// $TARNWELL/ualib.  The current directory is never searched: a library
// planted where a program happens to start would otherwise run in it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "dynlib.h"
#include "err_msg.h"
#include "err_num.h"
#include "exe_dir.h"
#include "host_env.h"
#include "host_error.h"
#include "host_filename.h"
#include "plx_exception.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_user_action.h"
#include "twk_err_jump.h"
#include "utl_string.h"

namespace {

constexpr size_t kMessageSize = 2048;
constexpr size_t kSearchPathSize = 2048;
constexpr const char *kEntryName = "TwkUserActionLibMain";

struct LoadedLibrary {
  TwkUserActionLibMainFn entry;
  void *handle;
  std::string name;
  std::string path;
  uint32_t flags = 0;
};

// Newest first.
std::list<LoadedLibrary> gLoaded;
// The library whose entry point is running, null otherwise.
void *gLoading = nullptr;

const LoadedLibrary *loadedWith(bool (*same)(const LoadedLibrary &, const void *),
                                const void *key) {
  for (const LoadedLibrary &lib : gLoaded) {
    if (same(lib, key)) return &lib;
  }
  return nullptr;
}

void alreadyLoaded(char *msg, const char *name, const LoadedLibrary &lib) {
  snprintf(msg, kMessageSize,
           "User action library '%s' is already loaded.\nThe full path of the loaded library "
           "is:\n  %s\n",
           name, lib.path.c_str());
}

// The directories searched, in the system's list form (';' between them).
std::string searchPath() {
  std::string path;
  const char *exeDir = UtlExeDir();
  if (exeDir != nullptr && exeDir[0] != '\0') path = exeDir;
  char tarnwell[kSearchPathSize];
  if (HostGetEnv("TARNWELL", tarnwell, sizeof tarnwell) && tarnwell[0] != '\0') {
    if (!path.empty()) path += ";";
    path += tarnwell;
    if (path.back() != '/') path += "/";
    path += "ualib";
  }
  if (path.size() > kSearchPathSize) path.resize(kSearchPathSize);
  return path;
}

// Runs the entry point with the application's innermost error jump
// disabled.  Answers 1 when it returned (result in *answer), 0 when an
// error unwound out of it.
int runEntry(TwkUserActionLibMainFn entry, void *handle, int *answer) {
  const int jumpWas = TwkSupTakeErrJumpEnabled();
  void *savedHandler = UnwindGetHandler();
  int point = 0;
  UnwindInstallHandler(&point, TWK_UNWIND_NONE);
  int returned = 1;
  gLoading = handle;
  try {
    *answer = entry(handle);
  } catch (const PlxException &) {
    returned = 0;
  }
  gLoading = nullptr;
  UnwindSetHandler(savedHandler);
  (void)UnwindTakeStatus();
  TwkSupSetErrJumpEnabled(jumpWas);
  return returned;
}

}  // namespace

void *TwkActLoadingLibrary() {
  return gLoading;
}

void TwkActUnloadLibrary(void *handle) {
  TwkActDetachLibrary(handle);
  DynLibUnload(handle);
}

namespace {

// TwkActLoadUaLib's steps.  Whatever the load keeps (its record in gLoaded)
// is made before the library is loaded, so that memory running out leaves
// no library loaded and no action registered; once the entry point has
// run, nothing is allocated any more.
int loadUaLib(const char *name, int mustLoad, TwkUserActionLibMainFn *entryOut, char *msg) {
  if (name == nullptr || name[0] == '\0') {
    snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary failed, no library name; Filename: ");
    return 0;
  }
  const LoadedLibrary *byName = loadedWith(
      [](const LoadedLibrary &l, const void *k) { return l.name == static_cast<const char *>(k); },
      name);
  if (byName != nullptr) {
    alreadyLoaded(msg, name, *byName);
    return 0;
  }

  char expanded[HOST_PATH_BUF_SIZE];
  const char *wanted = name;
  if (name[0] == '$' || name[0] == '%') {
    errno = 0;
    if (!HostExpandFileName(name, expanded, sizeof expanded)) {
      if (errno == ENOMEM) throw std::bad_alloc();  // answered below, as every memory failure
      snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary failed, %s; Filename: %s",
               "the name cannot be expanded", name);
      return 0;
    }
    wanted = expanded;
  }
  char path[HOST_PATH_BUF_SIZE];
  const std::string dirs = searchPath();
  HostError searchErr;
  memset(&searchErr, 0, sizeof searchErr);
  if (dirs.empty() || !HostSearchPath(dirs.c_str(), wanted, ".so", path, sizeof path, &searchErr)) {
    UtlStrlcpy(path, wanted, sizeof path);
  }

  const LoadedLibrary *byPath = loadedWith(
      [](const LoadedLibrary &l, const void *k) { return l.path == static_cast<const char *>(k); },
      path);
  if (byPath != nullptr) {
    snprintf(msg, kMessageSize,
             "User action library '%s' is already loaded.\nIt was loaded with the name '%s'.\n",
             name, byPath->name.c_str());
    return 0;
  }
  std::list<LoadedLibrary> record;
  record.push_back(LoadedLibrary{nullptr, nullptr, name, path});

  void *handle = nullptr;
  char reason[kMessageSize];
  reason[0] = '\0';
  if (!DynLibLoad(path, &handle, reason, sizeof reason) || handle == nullptr) {
    if (!mustLoad) return 1;
    snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary failed, %s; Filename: %s", reason, path);
    return 0;
  }
  auto entry = reinterpret_cast<TwkUserActionLibMainFn>(
      DynLibGetSymbol(handle, kEntryName, reason, sizeof reason));
  if (entry == nullptr) {
    snprintf(msg, kMessageSize,
             "TwkLoadUserActionLibrary could not find '%s' in %s \n  Reason: %s\n", kEntryName,
             path, reason);
    DynLibUnload(handle);
    return 0;
  }
  const LoadedLibrary *byEntry =
      loadedWith([](const LoadedLibrary &l,
                    const void *k) { return reinterpret_cast<const void *>(l.entry) == k; },
                 reinterpret_cast<const void *>(entry));
  if (byEntry != nullptr) {
    alreadyLoaded(msg, name, *byEntry);
    DynLibUnload(handle);
    return 0;
  }

  // A failure the entry point left behind is this load's, not an earlier
  // call's: the record starts clear.
  TwkSupClearError();
  int answer = 0;
  if (!runEntry(entry, handle, &answer)) {
    TwkSupClearError();
    TwkActUnloadLibrary(handle);
    snprintf(msg, kMessageSize, "TWK error during TwkActLoadUaLib");
    return 0;
  }
  TwkErrorSType err;
  if (TwkErr(&err)) {
    TwkActUnloadLibrary(handle);
    snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary could not initialize %s \n  Reason: %s\n",
             path, err.message);
    return 0;
  }
  if (answer == 0) {
    TwkActUnloadLibrary(handle);
    snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary could not initialize %s \n  Reason: %s\n",
             path, "user action library is incompatible");
    return 0;
  }
  if (entryOut != nullptr) *entryOut = entry;
  record.front().entry = entry;
  record.front().handle = handle;
  gLoaded.splice(gLoaded.begin(), record);
  return 1;
}

}  // namespace

int TwkActLoadUaLib(const char *name, int mustLoad, TwkUserActionLibMainFn *entryOut, char *msg) {
  msg[0] = '\0';
  try {
    return loadUaLib(name, mustLoad, entryOut, msg);
  } catch (const std::bad_alloc &) {
    // Reported as the loader's other refusals are, through the message.
    snprintf(msg, kMessageSize, "TwkLoadUserActionLibrary failed, %s; Filename: %s",
             ErrMsgTextOf(TWK_ERR_NO_MEMORY), name);
    return 0;
  }
}

extern "C" {

TWK_EXPORT int TwkLoadUserActionLibrary(const char *name, int mustLoad,
                                        TwkUserActionLibMainFn *entryOut, char *msgBuf,
                                        size_t msgSize) {
  char msg[kMessageSize];
  const int ok = TwkActLoadUaLib(name, mustLoad, entryOut, msg);
  if (!ok && msgBuf != nullptr && msgSize > 0) UtlStrlcpy(msgBuf, msg, msgSize);
  return ok;
}

}  // extern "C"
