// The search for the TLS library and its version check.  The library is
// loaded and accepted at most once per process; a refused or missing one is
// searched for again by the next call.
//
// The current directory is not searched: a library planted where a program
// happens to be started would otherwise run inside it.
#include "dynlib.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host_error.h"
#include "tw_debug.h"
#include "utl_string.h"

namespace {

void *sslHandle = nullptr;
bool sslLoaded = false;

// Restores the quiet flag on every way out.
class QuietScope {
 public:
  explicit QuietScope(int quiet) : old_(DynLibSetQuiet(quiet)) {}
  ~QuietScope() { DynLibSetQuiet(old_); }
  QuietScope(const QuietScope &) = delete;
  QuietScope &operator=(const QuietScope &) = delete;

 private:
  int old_;
};

int loadSslFromPath(const char *dir, const char *fileName, const char *description, void **handle,
                    char *path, size_t pathSize, char *errText, size_t errSize) {
  size_t len = strlen(dir);
  const char *sep = (len > 0 && dir[len - 1] == '/') ? "" : "/";
  int n = snprintf(path, pathSize, "%s%s%s", dir, sep, fileName);
  TwDebugPrint(TW_DEBUG_KIND_SSL, "   loadSslFromPath: attempting to open file %s\n", path);
  int ok = 0;
  if (n < 0 || static_cast<size_t>(n) >= pathSize) {
    DynLibNameTooLong(path, errText, errSize);
  } else {
    ok = DynLibLoad(path, handle, errText, errSize);
  }
  TwDebugPrint(TW_DEBUG_KIND_SSL, "     load of %s using %s: %s\n", path, description,
               ok ? "ok" : "failed");
  if (!ok && errText != nullptr && errText[0] != '\0') {
    TwDebugPrint(TW_DEBUG_KIND_SSL, "     err=%s\n", errText);
  }
  return ok;
}

// Accepts a library of OpenSSL 1.1.0 or later; anything else is refused
// with a text in errText.
bool checkSslVersion(void *handle, const char *path, char *errText, size_t errSize) {
  if (DynLibGetSymbol(handle, "OpenSSL_version", nullptr, 0) != nullptr &&
      DynLibGetSymbol(handle, "OpenSSL_version_num", nullptr, 0) != nullptr) {
    return true;
  }
  using OldVersionFn = const char *(*)(int);
  auto oldVersion =
      reinterpret_cast<OldVersionFn>(DynLibGetSymbol(handle, "SSLeay_version", nullptr, 0));
  if (oldVersion != nullptr && DynLibGetSymbol(handle, "SSLeay", nullptr, 0) != nullptr) {
    const char *text = oldVersion(0);
    snprintf(errText, errSize,
             "OpenSSL shared library (%s) is version '%s', which is not supported. Minimum "
             "supported version is 1.1.0",
             path, text != nullptr ? text : "");
  } else {
    snprintf(errText, errSize, "%s is not an OpenSSL shared library", path);
  }
  return false;
}

}  // namespace

int DynLibUtlLoadSSL(void **handle, char *errText, size_t errSize, int quiet) {
  char localErr[HOST_ERRTEXT_SIZE];
  if (errText == nullptr || errSize == 0) {
    errText = localErr;
    errSize = sizeof localErr;
  }
  errText[0] = '\0';
  if (sslLoaded) {
    TwDebugPrint(TW_DEBUG_KIND_SSL, "[Debug]: DynLibUtlLoadSSL: SSL library was already loaded.\n");
    *handle = sslHandle;
    return 1;
  }
  *handle = nullptr;
  QuietScope quietScope(quiet);

  char fileName[1024];
  if (!DynLibFileName(DYNLIB_KIND_SSL, fileName, sizeof fileName, errText, errSize, nullptr)) {
    return 0;
  }

  void *h = nullptr;
  char path[2048] = "";
  bool fromOwnDir = false;
  char ownDir[2048];
  // The failure of a library that lies beside this one (memory that ran
  // out, say) is the one to tell: the search goes on, but a later attempt's
  // text ("neither $TARNWELL_LIB nor $TARNWELL is set") would name the
  // wrong cause.  The installation's link counts even when it leads nowhere
  // (the system's TLS library moved, or its 32-bit package is missing):
  // lstat, as a test that follows the link would find nothing there.
  char besideFailure[HOST_ERRTEXT_SIZE] = "";
  if (DynLibGetOwnDir(ownDir, sizeof ownDir)) {
    fromOwnDir = loadSslFromPath(ownDir, fileName, "twk lib path", &h, path, sizeof path, errText,
                                 errSize) != 0;
    struct stat st;
    if (!fromOwnDir && lstat(path, &st) == 0)
      UtlStrlcpy(besideFailure, errText, sizeof besideFailure);
  }
  if (!fromOwnDir) {
    TwDebugPrint(TW_DEBUG_KIND_SSL, "     Trying DynLibLoadTwLib()\n");
    FILE *report = quiet ? TwDebugFile(TW_DEBUG_KIND_SSL) : stdout;
    if (!DynLibLoadTwLib(DYNLIB_KIND_SSL, nullptr, &h, errText, errSize, report, 0, path,
                         sizeof path, nullptr)) {
      if (besideFailure[0] != '\0') {
        char later[HOST_ERRTEXT_SIZE];
        UtlStrlcpy(later, errText, sizeof later);
        snprintf(errText, errSize, "%s; %s", besideFailure, later);
      }
      if (TwDebugIsOn(TW_DEBUG_KIND_SSL)) {
        TwDebugPrint(TW_DEBUG_KIND_SSL, "failed to load SSL library. File name expected is: %s\n",
                     fileName);
        if (errText[0] != '\0') TwDebugPrint(TW_DEBUG_KIND_SSL, "Error is: %s\n", errText);
      }
      return 0;
    }
  }

  if (!checkSslVersion(h, path, errText, errSize)) {
    TwDebugPrint(TW_DEBUG_KIND_SSL, "[Debug]: DynLibUtlLoadSSL: %s", errText);
    printf("[Error]: %s\n", errText);
    fflush(stdout);
    // A refused library is never used; it does not stay in the process.
    DynLibUnload(h);
    return 0;
  }

  sslHandle = h;
  sslLoaded = true;
  *handle = h;
  if (!quiet && fromOwnDir) {
    printf("[Info]: Loaded %s\n", path);
    fflush(stdout);
  }
  TwDebugPrint(TW_DEBUG_KIND_SSL, "libssl: loaded %s\n", path);
  return 1;
}
