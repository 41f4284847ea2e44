// Loading of shared libraries at run time: the TLS library by its kind along
// a fixed search order, user-action libraries by name.
//
// The quiet flag, the TLS library's handle and loaded flag and the executable
// directory are process-wide and unlocked: callers serialise the first loads
// (libtwkrpc from its initialisation, libtwkts under its library-wide lock).
// Nothing loaded here is ever unloaded by the system.
#ifndef TW_DYNLIB_H
#define TW_DYNLIB_H

#include <cstddef>
#include <cstdio>

// Kinds 1 to 24 are valid; only those below have a base name.
enum DynLibKind : int {
  DYNLIB_KIND_TWKRPC = 2,
  DYNLIB_KIND_SSL = 7,
  DYNLIB_KIND_TWKTS = 11,
  DYNLIB_KIND_TWKLNK_SLOW = 12,
  DYNLIB_KIND_TWKLNK_NOOP = 13,
};

// "<base>-<version>-<bits>.so".  versionText null: the build's version.
// Answers 1, or 0 with "[Internal error]: invalid library kind %d for
// platform" in errText (when given) for a kind without a base name.
int DynLibFileName(int kind, char *name, size_t size, char *errText, size_t errSize,
                   const char *versionText);

// Directory, ending in '/', of the module that holds this code (the loaded
// client library).  Answers 0 when it cannot be found.
int DynLibGetOwnDir(char *dir, size_t size);

// The file of the loaded module that holds address (the program's own file
// for the program).  Answers 1, or 0 when it cannot be had or does not fit.
int DynLibModulePath(const void *address, char *path, size_t size);

// Names are native here: the bounded copy of name.  Answers out.
char *DynLibTranslateName(char *out, size_t size, const char *name);

// Loads name (dlopen, symbols bound now).  On failure *handle is null and
// errText (when given) holds "LoadLibrary(%s) failed with errcode %d: %s".
// TW_DEBUG_SHARED_LIBS set and not empty (read at each call) prints the
// translation and the outcome on standard output.
int DynLibLoad(const char *name, void **handle, char *errText, size_t errSize);

// Fills errText (when given) for a library path that does not fit its
// buffer: such a path is never loaded cut, as it would name another file.
void DynLibNameTooLong(const char *path, char *errText, size_t errSize);

// Address of an exported name, or null with "GetProcAddress(%s) failed with
// errocde=%d" in errText (when given).
void *DynLibGetSymbol(void *handle, const char *name, char *errText, size_t errSize);

void DynLibUnload(void *handle);

// Answers the previous quiet flag; sets it to value unless value is negative.
int DynLibSetQuiet(int value);

// Loads a library kind (or, for kind < 1, the file name given) from explicitDir
// when given and not empty, else from $TARNWELL_LIB, then from $TARNWELL/bin
// ($TARNWELL/bin32 in the x86 build).  An explicit directory that fails ends
// the search.  Progress goes to report (may be null); while the quiet flag is
// set nothing is written to standard output or standard error through it.
// outPath (may be null) receives the path that was loaded or last tried.
// unusedFlag is kept for the callers' sake and not read.
int DynLibLoadTwLib(int kind, const char *name, void **handle, char *errText, size_t errSize,
                    FILE *report, int unusedFlag, char *outPath, size_t pathSize,
                    const char *explicitDir);

// Loads and checks the TLS library once per process and answers its handle
// in *handle.  Searches the directory of this library, then $TARNWELL_LIB and
// $TARNWELL/bin.  A library without OpenSSL_version/OpenSSL_version_num is
// refused and the next call searches again.  errText: HOST_ERRTEXT_SIZE bytes
// in every caller.
int DynLibUtlLoadSSL(void **handle, char *errText, size_t errSize, int quiet);

// Replaces every '/' by '\' in place.  Never apply it to a file name here:
// names are native.
void HostSlashesToBackslashes(char *text);

#endif
