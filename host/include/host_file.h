// Opening, closing, reading, writing and positioning files.
//
// Every function that takes a name expands it first (HostExpandFileName)
// unless it says otherwise.  Error numbers given back through an int out
// parameter use the system's numbering: a runtime errno number below 20000
// (2 for a missing file), never a Linux errno value.  Out parameters may be
// null.  No descriptor they open is 0, 1 or 2, also in a process started
// with one of those closed (HostFdAboveStd).
#ifndef TW_HOST_FILE_H
#define TW_HOST_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host_filename.h"  // HOST_PATH_BUF_SIZE

// Expands name and opens it with fopen.  *errOut becomes 0, or the runtime
// errno number of the failure.
FILE *HostFopen(const char *name, const char *mode, int *errOut);
// The same for a wide name and mode (converted to UTF-8 first).
FILE *HostFopenW(const wchar_t *name, const wchar_t *mode, int *errOut);
// Opens path as it stands (no expansion).
FILE *HostFopenErrno(const char *path, const char *mode, int *errOut);
// Opens path as it stands with the flags that fopen gives mode ('r', 'w' or
// 'a', then '+', 'x' and 'e'; other letters are ignored; a new file gets
// 0666 less the umask), for a reader that takes a descriptor (zlib's
// gzdopen).  Answers the descriptor (HostCloseFd releases it), or -1 with
// *errOut the runtime errno number.
int HostOpenFd(const char *path, const char *mode, int *errOut);
// Opens path as it stands; on failure errText (errTextSize bytes, normally
// HOST_ERRTEXT_SIZE) receives the text of the runtime errno number.
FILE *HostFopenErrText(const char *path, const char *mode, char *errText, size_t errTextSize);
// Opens a trace file as it stands (no expansion) for appending, and for
// reading too when readable is set.  A new file is made with mode 0600 (the
// trace may hold what the program exchanged); a symbolic link in the last
// place of the name is never followed (the open fails, ELOOP), so a link
// planted where a trace is expected cannot send it elsewhere.  Only a plain
// file of the process's own (effective) user with no other name is taken: a
// FIFO, a device, another user's file or a hard link found under the name
// is refused (EINVAL, EACCES, EMLINK, or ENXIO for a FIFO with no reader),
// and the open never waits for a reader.
// For fixed names in shared folders; a path the caller names may be a
// device and is opened with HostFopen.  *errOut (when given) becomes 0 or
// the runtime errno number of the failure.
FILE *HostOpenTraceFile(const char *path, int readable, int *errOut);
// HostFopen; on failure, when errText is given, the errno number's text.
FILE *UtlOpenFile(const char *name, const char *mode, char *errText, size_t errTextSize);

// Closes stream, except that standard input, output and error are never
// closed (answers 0 for them).  Answers fclose's result.  The stream is gone
// afterwards even when fclose reports a failure, so it is never retried.
int HostFclose(FILE *stream);

// Reads until n bytes have come or end of file: answers the count read (less
// than n only at end of file), 0 at once for fd < 0, no buffer or n <= 0, and
// -1 on a failure.  Interrupted reads and short reads are continued.
int64_t HostReadFile(int fd, void *buf, int64_t n);
// Writes all n bytes: answers n, 0 for n == 0, or -1 (also at once for
// fd < 0, no data or n < 0).  Interrupted and short writes are continued.
int64_t HostWriteFile(int fd, const void *data, int64_t n);

// Positions fd at offset from the start; true when it got there.
bool HostSeek(int fd, int64_t offset);
// Answers the stream's 64-bit position (-1 on failure) and stores it in *pos.
int64_t HostFtell(FILE *stream, int64_t *pos);

#endif
