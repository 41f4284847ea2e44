// File names: expansion of the names that users, scripts and the session
// process give, and the search along a path list.
//
// Every file name that a user, a script or the session process gives passes
// through HostExpandFileName before a file is touched.  Names are POSIX
// names: expansion keeps %NAME% and $NAME references, rewrites '\' to '/',
// and resolves relative names against the current directory.  There are no
// drive letters, and a name with '/' is already native (no conversion
// program is run).
//
// None of these functions reports through a HostError except HostSearchPath:
// they answer 0 and leave an empty output.
#ifndef TW_HOST_FILENAME_H
#define TW_HOST_FILENAME_H

#include <cstddef>

#include "host_error.h"

// Size of the buffers that hold an expanded narrow file name (2,048
// characters and the terminator).
constexpr size_t HOST_PATH_BUF_SIZE = 2049;
// Size, in characters, of the out buffer of HostExpandFileNameW.
constexpr size_t HOST_WPATH_BUF_SIZE = 2048;
// Longest variable name of a leading $NAME reference.
constexpr size_t HOST_ENV_REF_NAME_MAX = 255;

// Expands a file name into out (size bytes; callers use HOST_PATH_BUF_SIZE):
//   1. %NAME% references of set variables are replaced by their values; when
//      the result does not fit, the name goes on as given.
//   2. Otherwise a leading $NAME (up to the first '/', ':' or '\', at most
//      HOST_ENV_REF_NAME_MAX characters) is replaced by the value of NAME
//      (HostGetEnv) when it has one.
//   3. A name that does not begin with '/' or '\' is put after the current
//      directory and a '/'.
//   4. Every '\' becomes '/'; leading separators are kept, any later run of
//      '/' becomes one.
// Answers 1 with the expanded name.  Answers 0 with out emptied when the
// expanded name does not fit (a cut name would name another file), the
// current directory is unknown, or memory ran out (errno ENOMEM); with size
// 0 nothing is written.
int HostExpandFileName(const char *name, char *out, size_t size);

// The same for wide texts; out holds HOST_WPATH_BUF_SIZE characters.
int HostExpandFileNameW(const wchar_t *name, wchar_t *out);

// Names are native here, so the translation of a name with '/' into the
// platform's form is the identity: copies name into out and answers 1, or
// answers 0 with out emptied when it does not fit.
int HostCygpathToWindows(const char *name, char *out, size_t size);

// Looks for fileName in the directories of pathList (separated by ';', the
// system's list form; null: the directories of PATH, separated by ':').
// The extension (with its '.') is added when the name's last component has
// none.  A name beginning with '/' is only checked as it stands.  Answers 1
// with the absolute name of the first file found (not a directory).
// Nothing found: 0, the record gets 20002 and "SearchPath(<name>)".  A found
// name that does not fit out: 0, code -1 and the text below.
int HostSearchPath(const char *pathList, const char *fileName, const char *extension, char *out,
                   size_t size, HostError *err);

#endif
