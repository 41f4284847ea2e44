// Descriptor-level operations on open files that the stdio interface does
// not give: 64-bit positioning by descriptor, committing to disk, a private
// stream on a standard descriptor, and keeping the descriptors this process
// makes off the standard numbers.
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

// A process may start with standard input, output or error closed (a service
// manager, "prog <&-").  A descriptor made then takes the lowest free number,
// 0, 1 or 2, and every later use of that standard stream lands in it: a read
// of standard input takes bytes of the interrupt pipe, a printf goes into a
// session's socket.  So every descriptor that the libraries and the
// interpreter make passes through one of these two at once; a standard
// number that is closed stays closed.  (Filling the closed numbers with
// /dev/null at start-up would close the window between a creation and its
// move, which another thread could meet, but would change the application's
// own descriptors: its next open would no longer take the number it freed.)
//
// fd itself when it is above 2 or negative (errno untouched); otherwise a
// copy of it at 3 or above (the same open file, its close-on-exec flag kept),
// fd being closed.  -1 with errno set, fd closed, when no number above 2 is
// free.
int HostFdAboveStd(int fd);
// The same for a stream that nothing has used yet, opened with mode: stream
// itself, or a new stream of that mode on the copy (the open file's position
// and flags are shared, so it behaves as stream would; but fdopen reads no
// ",ccs=" part, so a moved stream converts no wide text), stream being
// closed.  Null with errno set, stream closed, on failure; null for null.
FILE *HostStreamAboveStd(FILE *stream, const char *mode);
// Closes a descriptor that HostOpenFd gave: 0, or -1 with errno set.
int HostCloseFd(int fd);

#endif
