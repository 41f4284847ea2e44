// Descriptor-level operations on open files that the stdio interface does
// not give: 64-bit positioning by descriptor, committing to disk, and a
// private stream on a standard descriptor.
//
// Failures answer -1 (or null) and leave the Linux errno value in errno for
// the caller to map.
#ifndef TW_HOST_FD_H
#define TW_HOST_FD_H

#include <cstdint>
#include <cstdio>

// lseek of fd (whence 0 start, 1 current, 2 end): the new position, or -1.
int64_t HostSeekFd(int fd, int64_t offset, int whence);
// Commits what was written to fd to the disk: 0, or -1.
int HostSyncFd(int fd);
// A stream of its own on a copy of standard descriptor n (0, 1 or 2),
// opened with mode ("r" or "w"; "w" truncates nothing), close-on-exec.  Closing it closes only the
// copy: the process's standard stream stays open.  Null on failure.
FILE *HostOpenStdCopy(int n, const char *mode);

#endif
