// Questions about files: status, existence, size, modification time, kind.
//
// Names are expanded first (HostExpandFileName) unless a function says
// otherwise.  Error numbers are a Windows system error plus 20000 (20002 for
// a missing file) unless a function says otherwise.  Out parameters other
// than the status record may be null.
#ifndef TW_HOST_FILE_INFO_H
#define TW_HOST_FILE_INFO_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "host_error.h"

// The 64-bit status record on every build (32-bit builds included).
using HostStatRecord = struct stat64;

// Answers 1 and fills *st, or 0; on failure, when errText is given, the text
// of the runtime errno number.  Interrupted calls are retried.
int HostStat(const char *path, HostStatRecord *st, char *errText, size_t errTextSize);

// Modification time in seconds since 1970.  Answers 1, or 0 with the runtime
// errno number and "stat(<name>)" in *err.
int HostFileModTime(const char *path, int64_t *seconds, HostError *err);
// The same for a wide name; on failure only the code is recorded.
int HostFileModTimeW(const wchar_t *path, int64_t *seconds, HostError *err);

// Whether the name exists.  expanded (expandedSize bytes) receives the
// expanded name when given.
bool HostFileExists(const char *name, int *err, char *expanded, size_t expandedSize);

// Answers 1 with *size, or 0.  *found starts at 1 and becomes 0 only when the
// file does not exist.  A directory has size 0.  A file larger than a 32-bit
// size can express (4 GiB - 2 bytes) is a failure (20223, file too large).
int HostFileSize(const char *name, int64_t *size, int *found, int *err, char *expanded,
                 size_t expandedSize);
int HostFileSizeW(const wchar_t *name, int64_t *size, int *found, int *err);

// 1 for a directory, 0 for anything else, 6 when it cannot be told (*err
// set).  The name is NOT expanded.
int HostIsDirectory(const char *name, int *err);
int HostIsDirectoryW(const wchar_t *name, int *err);

// 1 only for an existing directory (by HostStat).  *found becomes 0 when the
// name does not exist, else 1.
int HostPathIsDirectory(const char *name, int *found);

#endif
