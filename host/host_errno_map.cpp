// The one table between Linux errno values and the system's numbering.
//
// Each row names a Linux errno and the three numbers the system may report
// for it: the Windows Sockets number (socket calls), the runtime errno number
// of the platform the system was designed on (runtime calls), and the Windows
// system error (file calls; reported plus 20000).  Zero means "none".  These
// numbers travel to applications and to the session process, so they must not
// follow the platform we run on.
#include "host_errno_map.h"

#include <cerrno>
#include <netdb.h>

namespace {

struct ErrRow {
  int linuxErrno;
  int wsa;
  int runtime;
  int win;
};

constexpr ErrRow kRows[] = {
    {EPERM, 0, 1, 5},
    {ENOENT, 0, 2, 2},
    {ESRCH, 0, 3, 0},
    {EINTR, 10004, 4, 995},
    {EIO, 0, 5, 1117},
    {ENXIO, 0, 6, 0},
    {E2BIG, 0, 7, 0},
    {ENOEXEC, 0, 8, 193},
    {EBADF, 10009, 9, 6},
    {ECHILD, 0, 10, 0},
    {EAGAIN, 10035, 11, 33},
    {ENOMEM, 0, 12, 8},
    {EACCES, 10013, 13, 5},
    {EFAULT, 10014, 14, 487},
    {EBUSY, 0, 16, 32},
    {EEXIST, 0, 17, 80},
    {EXDEV, 0, 18, 17},
    {ENODEV, 0, 19, 15},
    {ENOTDIR, 0, 20, 3},
    {EISDIR, 0, 21, 5},
    {EINVAL, 10022, 22, 87},
    {ENFILE, 0, 23, 4},
    {EMFILE, 10024, 24, 4},
    {ENOTTY, 0, 25, 0},
    {ETXTBSY, 0, 139, 32},
    {EFBIG, 0, 27, 223},
    {ENOSPC, 0, 28, 112},
    {ESPIPE, 0, 29, 0},
    {EROFS, 0, 30, 19},
    {EMLINK, 0, 31, 1142},
    {EPIPE, 10054, 32, 109},
    {EDOM, 0, 33, 0},
    {ERANGE, 0, 34, 0},
    {EDEADLK, 0, 36, 0},
    {ENAMETOOLONG, 10063, 38, 206},
    {ENOLCK, 0, 39, 0},
    {ENOSYS, 0, 40, 50},
    {ENOTEMPTY, 0, 41, 145},
    {EILSEQ, 0, 42, 1113},
    {ELOOP, 10062, 114, 1921},
    {ENOMSG, 0, 122, 0},
    {EIDRM, 0, 111, 0},
    {ENOSTR, 0, 125, 0},
    {ENODATA, 0, 120, 0},
    {ETIME, 0, 137, 0},
    {ENOSR, 0, 124, 0},
    {ENOLINK, 0, 121, 0},
    {EPROTO, 0, 134, 0},
    {EBADMSG, 0, 104, 0},
    {EOVERFLOW, 0, 132, 0},
    {ENOTSOCK, 10038, 128, 0},
    {EDESTADDRREQ, 10039, 109, 0},
    {EMSGSIZE, 10040, 115, 234},
    {EPROTOTYPE, 10041, 136, 0},
    {ENOPROTOOPT, 10042, 123, 0},
    {EPROTONOSUPPORT, 10043, 135, 0},
    {ESOCKTNOSUPPORT, 10044, 0, 0},
    {EOPNOTSUPP, 10045, 130, 50},
    {EPFNOSUPPORT, 10046, 0, 0},
    {EAFNOSUPPORT, 10047, 102, 0},
    {EADDRINUSE, 10048, 100, 0},
    {EADDRNOTAVAIL, 10049, 101, 0},
    {ENETDOWN, 10050, 116, 0},
    {ENETUNREACH, 10051, 118, 0},
    {ENETRESET, 10052, 117, 0},
    {ECONNABORTED, 10053, 106, 0},
    {ECONNRESET, 10054, 108, 0},
    {ENOBUFS, 10055, 119, 0},
    {EISCONN, 10056, 113, 0},
    {ENOTCONN, 10057, 126, 0},
    {ESHUTDOWN, 10058, 0, 0},
    {ETOOMANYREFS, 10059, 0, 0},
    {ETIMEDOUT, 10060, 138, 1460},
    {ECONNREFUSED, 10061, 107, 1225},
    {EHOSTDOWN, 10064, 0, 0},
    {EHOSTUNREACH, 10065, 110, 0},
    {EALREADY, 10037, 103, 0},
    {EINPROGRESS, 10036, 112, 0},
    {EUSERS, 10068, 0, 0},
    {EDQUOT, 10069, 0, 1295},
    {ESTALE, 10070, 0, 0},
    {EREMOTE, 10071, 0, 0},
    {ECANCELED, 0, 105, 1223},
    {EOWNERDEAD, 0, 133, 0},
    {ENOTRECOVERABLE, 0, 127, 0},
};

const ErrRow *rowForLinux(int linuxErrno) {
  for (const ErrRow &r : kRows) {
    if (r.linuxErrno == linuxErrno) return &r;
  }
  return nullptr;
}

// ERROR_GEN_FAILURE: what a file call reports for a failure with no closer
// system error.
constexpr int kWinGenFailure = 31;
// What creating a directory reports where a file call would report 80 or 2.
constexpr int kWinAlreadyExists = 183;
constexpr int kWinPathNotFound = 3;
// EOTHER of the runtime: an errno value with no counterpart there.
constexpr int kRuntimeOther = 131;

}  // namespace

int HostSocketErrFromErrno(int linuxErrno) {
  const ErrRow *r = rowForLinux(linuxErrno);
  if (r == nullptr) return kRuntimeOther;
  if (r->wsa != 0) return r->wsa;
  return r->runtime != 0 ? r->runtime : kRuntimeOther;
}

int HostRuntimeErrFromErrno(int linuxErrno) {
  const ErrRow *r = rowForLinux(linuxErrno);
  if (r == nullptr) return kRuntimeOther;
  if (r->runtime != 0) return r->runtime;
  // Socket-only conditions have no runtime number; their socket number keeps
  // the meaning and has a text.
  return r->wsa != 0 ? r->wsa : kRuntimeOther;
}

int HostWinErrFromErrno(int linuxErrno) {
  const ErrRow *r = rowForLinux(linuxErrno);
  return (r != nullptr && r->win != 0) ? r->win : kWinGenFailure;
}

int HostWinErrFromMkdirErrno(int linuxErrno) {
  if (linuxErrno == EEXIST) return kWinAlreadyExists;
  if (linuxErrno == ENOENT) return kWinPathNotFound;
  return HostWinErrFromErrno(linuxErrno);
}

int HostResolverErrFromEai(int eai) {
  switch (eai) {
    case EAI_NONAME:
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return 11001;  // HOST_NOT_FOUND
    case EAI_AGAIN:
      return 11002;  // TRY_AGAIN
    case EAI_FAIL:
      return 11003;  // NO_RECOVERY
#ifdef EAI_NODATA
    case EAI_NODATA:
      return 11004;  // NO_DATA
#endif
    default:
      return 0;
  }
}

int HostLinuxErrnoForRuntimeErr(int code) {
  if (code <= 0) return 0;
  for (const ErrRow &r : kRows) {
    if (r.runtime == code || r.wsa == code) return r.linuxErrno;
  }
  return 0;
}

int HostLinuxErrnoForWinErr(int winError) {
  if (winError <= 0) return 0;
  // The first row that names the error wins (ERROR_ACCESS_DENIED is EACCES's
  // text, not EPERM's or EISDIR's; ERROR_PATH_NOT_FOUND says a path cannot
  // be found, which is ENOENT's text, not ENOTDIR's).
  static constexpr int kPreferred[][2] = {{5, EACCES},
                                          {4, EMFILE},
                                          {32, EBUSY},
                                          {50, ENOSYS},
                                          {kWinPathNotFound, ENOENT},
                                          {kWinAlreadyExists, EEXIST}};
  for (const auto &p : kPreferred) {
    if (p[0] == winError) return p[1];
  }
  for (const ErrRow &r : kRows) {
    if (r.win == winError) return r.linuxErrno;
  }
  return 0;
}
