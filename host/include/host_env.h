// Environment variables and file names.
//
// Every file name that a user, a script or the session process gives passes
// through HostExpandFileName before a file is touched.  Names are POSIX
// names: expansion keeps %NAME% and $NAME references, rewrites '\' to '/',
// and resolves relative names against the current directory.  There are no
// drive letters, and a name with '/' is already native (no conversion
// program is run).
//
// Wide texts are wchar_t texts; the process environment itself holds UTF-8,
// and the wide functions convert on the way in and out.
//
// None of these functions reports through a HostError except HostSearchPath:
// they answer 0 (or false) and leave an empty or unchanged output.
// Thread safety: the runtime's environment is the only shared state; setting
// a variable while another thread reads one is the caller's race to avoid.
#ifndef TW_HOST_ENV_H
#define TW_HOST_ENV_H

#include <cstddef>

#include "host_error.h"

// Size of the buffers that hold an expanded narrow file name (2,048
// characters and the terminator).
constexpr size_t HOST_PATH_BUF_SIZE = 2049;
// Size, in characters, of the out buffer of HostExpandFileNameW.
constexpr size_t HOST_WPATH_BUF_SIZE = 2048;
// Longest variable name of a leading $NAME reference.
constexpr size_t HOST_ENV_REF_NAME_MAX = 255;

// 1 with the value in buf, or 0 with buf emptied (when size > 0) when the
// variable is unset, empty, or too long to fit with its terminator.
// An unset TARNWELL (any letter case) is derived once asked for: the parent
// of the executable's directory, when that holds the subdirectories "bin"
// and "sys"; it is then set for the process (as TARNWELL) and answered.
int HostGetEnv(const char *name, char *buf, size_t size);

// The same for wide texts (size in characters), without the derivation.
int HostGetEnvW(const wchar_t *name, wchar_t *buf, size_t size);

// 1 when the variable exists with a non-empty value.
int HostEnvIsSet(const char *name);

// 1 on success, else 0.  With a value, sets name to value; an empty value
// removes the variable.  Without a value, name must hold "NAME=VALUE" (an
// empty VALUE removes NAME).  The runtime keeps its own copy: the caller's
// texts may be freed afterwards.
int HostSetEnv(const char *name, const char *value);
int HostSetEnvW(const wchar_t *name, const wchar_t *value);

// The value of TARNWELL_CHILD_LOG_<pid>, read once into a heap copy kept for
// the life of the process, or null when unset.  HostChildLogNameClear
// empties the cache once the log has been deleted; the name is then null
// for good.
const char *HostChildLogName();
void HostChildLogNameClear();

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
// expanded name does not fit (a cut name would name another file) or the
// current directory is unknown; with size 0 nothing is written.
int HostExpandFileName(const char *name, char *out, size_t size);

// The same for wide texts; out holds HOST_WPATH_BUF_SIZE characters.
int HostExpandFileNameW(const wchar_t *name, wchar_t *out);

// Names are native here, so the translation of a name with '/' into the
// platform's form is the identity: copies name into out and answers 1, or
// answers 0 with out emptied when it does not fit.
int HostCygpathToWindows(const char *name, char *out, size_t size);

// Runs command through the shell (/bin/sh -c), collects at most size - 1
// bytes of its standard output into out and cuts trailing white space.
// Answers out, or null when the command cannot be started (or size is 0).
// The command is run as it stands: never build it from outside input.
char *HostPopenRead(const char *command, char *out, size_t size);

// true when "directory/name" is a directory.  A combined name of more than
// 256 characters answers false with errno set to ENAMETOOLONG.
bool HostSubdirExists(const char *directory, const char *name);

// Looks for fileName in the directories of pathList (separated by ';', the
// system's list form; null: the directories of PATH, separated by ':').
// The extension (with its '.') is added when the name's last component has
// none.  A name beginning with '/' is only checked as it stands.  Answers 1
// with the absolute name of the first file found (not a directory).
// Nothing found: 0, the record gets 20002 and "SearchPath(<name>)".  A found
// name that does not fit out: 0, code -1 and the text below.
int HostSearchPath(const char *pathList, const char *fileName, const char *extension, char *out,
                   size_t size, HostError *err);

// Internal, exposed for tests: the parent of the executable's directory
// taken from exePath, when it holds "bin" and "sys"; sets TARNWELL to it and
// answers 1 with the value in buf (0 when it does not fit).
int HostDeriveTarnwell(const char *exePath, char *buf, size_t size);

#endif
