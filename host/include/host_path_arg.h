// Turning a caller's file name into the name a Linux file call takes.
#ifndef TW_HOST_PATH_ARG_H
#define TW_HOST_PATH_ARG_H

#include <cstddef>

// Expands name (HostExpandFileName) into out.  false, with errno set to
// ENAMETOOLONG (or ENOENT when the current directory is gone), when it
// cannot: a name cut to fit would name another file.
bool HostExpandArg(const char *name, char *out, size_t size);

// The same for a wide name; errno EILSEQ when it is no Unicode text.
bool HostExpandWideArg(const wchar_t *name, char *out, size_t size);

#endif
