// Temporary files.
//
// Every temporary file is created exclusively, with mode 0600, in the
// temporary directory: $TMPDIR when it names a directory, else /tmp, else
// the current directory.  A name that is answered names a file that already
// exists and belongs to the caller; reopen it only with HostReopenTempFile,
// which never follows a symbolic link planted in its place.
#ifndef TW_HOST_TEMPFILE_H
#define TW_HOST_TEMPFILE_H

#include <cstddef>
#include <cstdio>

// Smallest name buffer that HostGetWindowsTempFileName accepts.
constexpr size_t HOST_TEMP_NAME_MIN = 260;

// Creates a new empty file "TWK<unique>.tmp" (closed again) and answers 1
// with its name in name, or 0 (nothing is created) when size is below
// HOST_TEMP_NAME_MIN, the name does not fit or no file can be made.
int HostGetWindowsTempFileName(char *name, size_t size);

// Opens a file that HostGetWindowsTempFileName made, without creating it and
// without following a symbolic link.  mode as for fopen ('c' and 'b' are
// accepted and have no effect); answers null with errno set on failure.
FILE *HostReopenTempFile(const char *name, const char *mode);

// Creates "twtmp<unique>.tmp" and answers it open for writing, its name in
// name (nameSize bytes).  On failure answers null: when no file could be made
// "HostTempFileSpec failed. error=%d\n" (a Windows system error) goes to
// standard error; errText (errTextSize bytes), when given, receives the
// reason.
FILE *HostOpenTempFile(char *name, size_t nameSize, char *errText, size_t errTextSize);
// The same, answering the new file's descriptor (open for writing; the
// caller closes it) or -1.
int HostOpenTempFileFd(char *name, size_t nameSize, char *errText, size_t errTextSize);
// The same with the caller's prefix ("<prefix><unique>.tmp"), open for
// reading and writing; on failure nothing is left behind.
FILE *HostOpenPrefixedTempFile(const char *prefix, char *name, size_t nameSize, char *errText,
                               size_t errTextSize);

#endif
