// The one table between Linux error numbers and the system's numbering.
// Call these where a system call fails; nothing above host/ sees a Linux
// errno value.
#ifndef TW_HOST_ERRNO_MAP_H
#define TW_HOST_ERRNO_MAP_H

// Linux errno -> Windows Sockets number (EAGAIN 10035, EINTR 10004,
// ECONNRESET and EPIPE 10054, ECONNREFUSED 10061, ...).  Errors that have no
// socket number map to their runtime errno number.
int HostSocketErrFromErrno(int linuxErrno);

// Linux errno -> the runtime errno number of the platform the system was
// designed on (ENOENT 2, ECONNREFUSED 107, ECONNRESET 108, ETIMEDOUT 138, ...).
int HostRuntimeErrFromErrno(int linuxErrno);

// Linux errno -> Windows system error (ENOENT 2, EACCES 5, EEXIST 80,
// EINVAL 87, ...).  Callers that report system errors add 20000.
int HostWinErrFromErrno(int linuxErrno);

// Linux errno of mkdir -> the Windows system error of creating a directory,
// which differs from a file call's in two cases: the name exists already
// (EEXIST 183, not 80) and a directory on the way is missing (ENOENT 3: the
// new name itself cannot be what is missing).  Otherwise as above.
int HostWinErrFromMkdirErrno(int linuxErrno);

// getaddrinfo/getnameinfo result -> resolver number 11001-11004, or 0 when
// the result is not one of the resolver's answers (EAI_SYSTEM, EAI_MEMORY, ...).
int HostResolverErrFromEai(int eai);

// The reverse directions, used only to find a C-library text for a number:
// a runtime errno number or a Windows system error -> the Linux errno it
// stands for, or 0 when there is none.
int HostLinuxErrnoForRuntimeErr(int runtimeErr);
int HostLinuxErrnoForWinErr(int winError);

#endif
