// HostError records and the texts of error codes.
#include "host_error.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host_errno_map.h"
#include "utl_string.h"

namespace {

// One row of kWsaTexts: a Windows Sockets code, the text HostErrnoText appends after "errno=N,",
// and the number HostWsaToErrno answers for it in mode 0.
struct WsaText {
  int code;
  const char *text;
  int mapped;
};

// Windows Sockets texts and their portable numbers.  10066 has no row.
constexpr WsaText kWsaTexts[] = {
    {10035, "EWOULDBLOCK, Operation would block", 36},
    {10036, "EINPROGRESS, Operation now in progress", 20},
    {10037, "EALREADY, Operation already in progress", 22},
    {10038, "ENOTSOCK, Socket operation on non-socket", 23},
    {10039, "EDESTADDRREQ, Destination address required", 24},
    {10040, "EMSGSIZE, Message too long", 25},
    {10041, "EPROTOTYPE, Protocol wrong type for socket", 26},
    {10042, "ENOPROTOOPT, Protocol not available", 27},
    {10043, "EPROTONOSUPPORT, Protocol not supported", 28},
    {10044, "ESOCKTNOSUPPORT, Socket type not supported", 29},
    {10045, "EOPNOTSUPP, Operation not supported", 30},
    {10046, "EPFNOSUPPORT, Protocol family not supported", 32},
    {10047, "EAFNOSUPPORT, Address family not supported", 33},
    {10048, "EADDRINUSE, Address is already in use", 34},
    {10049, "EADDRNOTAVAIL, Cannot assign requested address", 35},
    {10050, "ENETDOWN, Network is down", 7},
    {10051, "ENETUNREACH, Network is unreachable", 8},
    {10052, "ENETRESET, Network dropped connection on reset", 9},
    {10053, "ECONNABORTED, Software caused connection abort", 10},
    {10054, "ECONNRESET, Connection reset by peer", 11},
    {10055, "ENOBUFS, No buffer space is available", 12},
    {10056, "EISCONN, Socket is already connected (programmer error)", 13},
    {10057, "ENOTCONN, Socket is not connected", 14},
    {10058, "ESHUTDOWN, Cannot send after socket shutdown", 15},
    {10059, "ETOOMANYREFS, Too many references: cannot splice", 59},
    {10060, "ETIMEDOUT, Connection timed out", 16},
    {10061, "ECONNREFUSED, Connection was refused", 17},
    {10062, "ELOOP, Too many levels of symbolic links", 106},
    {10063, "ENAMETOOLONG, File name too long", 18},
    {10064, "EHOSTDOWN, Host is down", 43},
    {10065, "EHOSTUNREACH, Host is unreachable", 44},
    {10067, "EPROCLIM, Too many processes", 119},
    {10068, "EUSERS, Too many users (for UFS)", 120},
    {10069, "EDQUOT, Disk quota exceeded", 121},
    {10070, "ESTALE, Stale NFS file handle", 122},
    {10071, "EREMOTE, Too many levels of remote in path (RFS)", 123},
};

// Scans the table in order and answers the first row with a matching code, or nullptr when there
// is no row, as for 10066.
const WsaText *wsaText(int code) {
  for (const WsaText &t : kWsaTexts) {
    if (t.code == code) return &t;
  }
  return nullptr;
}

// Only codes 11001 to 11004 get a named format; any other code takes the "unknown" one. Every
// format embeds the code, and snprintf cuts the text at size.
void resolverText(int code, char *buf, size_t size) {
  const char *fmt;
  switch (code) {
    case 11001:
      fmt = "h_errno = %d, HOST_NOT_FOUND, Authoritive Answer Host not found";
      break;
    case 11002:
      fmt = "h_errno = %d, TRY_AGAIN, Non-Authoritive Host not found, or SERVERFAIL";
      break;
    case 11003:
      fmt = "h_errno = %d, NO_RECOVERY, Non recoverable errors, FORMERR, REFUSED, NOTIMP";
      break;
    case 11004:
      fmt = "h_errno = %d, NO_DATA, Valid name, no data record of requested type";
      break;
    default:
      fmt = "unknown h_errno = %d\n";
      break;
  }
  snprintf(buf, size, fmt, code);
}

void appendf(HostError *e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The text is formatted into a buffer as large as the message and then appended, so the message is
// cut at its capacity.
void appendf(HostError *e, const char *fmt, ...) {
  char piece[HOST_ERROR_MESSAGE_SIZE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(piece, sizeof piece, fmt, ap);
  va_end(ap);
  UtlStrlcat(e->message, piece, sizeof e->message);
}

}  // namespace

void HostErrorClear(HostError *e) {
  e->errFlags = 0;
  e->errCode = 0;
  e->mappedErrno = 0;
  e->eaiError = 0;
  e->message[0] = '\0';
  e->formatted = 0;
}

int HostErrorSetErrno(HostError *e, int code) {
  e->errCode = code;
  e->isHErrno = 0;
  // Both 4 and 10004 set the interrupted flag and only 10035 sets would-block. Any other code
  // clears the flags.
  if (code == 4 || code == 10004) {
    e->errFlags = HOST_ERRFLAG_EINTR;
  } else if (code == 10035) {
    e->errFlags = HOST_ERRFLAG_WOULDBLOCK;
  } else {
    e->errFlags = 0;
  }
  // Only -1 gives mappedErrno 0. Any other nonzero code gets a table number or -code, so 2 gives
  // -2 and 10054 gives 11.
  e->mappedErrno = code == -1 ? 0 : HostWsaToErrno(code, 0);
  return 0;
}

int HostErrorSetText(HostError *e, const char *text) {
  // A record without a code is given 10022, so a later HostErrorFormat appends a code text after
  // this message.
  if (e->mappedErrno == 0) HostErrorSetErrno(e, 10022);
  UtlStrlcpy(e->message, text, sizeof e->message);
  return 0;
}

void HostErrorSetErrnoText(HostError *e, const char *text, int mapped) {
  e->mappedErrno = mapped;
  UtlStrlcpy(e->message, text, sizeof e->message);
}

void HostErrorAppendText(HostError *e, const char *text) {
  UtlStrlcat(e->message, text, sizeof e->message);
}

void HostErrorPrintf(HostError *e, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(e->message, sizeof e->message, fmt, ap);
  va_end(ap);
}

// Formats the source and takes over its codes (not its message).
static void takeCodes(HostError *dst, HostError *src) {
  // Formatting first puts src's code text into its message and marks src formatted, so the copied
  // text is complete and src is never appended to twice.
  HostErrorFormat(src);
  dst->errFlags = src->errFlags;
  dst->errCode = src->errCode;
  dst->mappedErrno = src->mappedErrno;
  dst->eaiError = src->eaiError;
  dst->isHErrno = src->isHErrno;
}

void HostErrorCopy(HostError *dst, HostError *src) {
  takeCodes(dst, src);
  if (dst != src) UtlStrlcpy(dst->message, src->message, sizeof dst->message);
  // dst's message already holds src's code text, so marking dst formatted keeps HostErrorFormat
  // from appending it a second time.
  dst->formatted = 1;
}

void HostErrorWrap(HostError *dst, const char *context, HostError *src) {
  takeCodes(dst, src);
  if (dst != src) {
    // When src's text already contains the context, dst keeps its own message and adds a space and
    // src's text. Otherwise dst becomes context, ", " and src's text: context "open" with src
    // "read failed" gives "open, read failed".
    if (strstr(src->message, context) != nullptr) {
      UtlStrlcat(dst->message, " ", sizeof dst->message);
      UtlStrlcat(dst->message, src->message, sizeof dst->message);
    } else {
      char srcText[HOST_ERROR_MESSAGE_SIZE];
      UtlStrlcpy(srcText, src->message, sizeof srcText);
      UtlStrlcpy(dst->message, context, sizeof dst->message);
      UtlStrlcat(dst->message, ", ", sizeof dst->message);
      UtlStrlcat(dst->message, srcText, sizeof dst->message);
    }
  }
  dst->formatted = 1;
}

void HostErrorFormat(HostError *e) {
  // The flag makes repeated calls, such as one per HostErrorText, append nothing more.
  if (e->formatted) return;
  bool appended = false;
  // A nonzero portable number selects the full code text: the resolver text when isHErrno is set,
  // else HostErrCodeText.
  if (e->mappedErrno != 0) {
    char codeText[HOST_ERROR_MESSAGE_SIZE];
    memset(codeText, 0, sizeof codeText);
    if (e->isHErrno) {
      resolverText(e->errCode, codeText, sizeof codeText);
    } else {
      int32_t code = e->errCode;
      HostErrCodeText(&code, codeText, sizeof codeText);
    }
    UtlStrlcat(e->message, " failed with ", sizeof e->message);
    UtlStrlcat(e->message, codeText, sizeof e->message);
    appended = true;
  } else if (e->errCode == 0) {
    if (e->eaiError != 0) {
      appendf(e, " eaiError = %d", e->eaiError);
      appended = true;
    }
  } else {
    appendf(e, " errno = %d", e->errCode);
    appended = true;
  }
  if (e->errFlags & HOST_ERRFLAG_WOULDBLOCK) {
    UtlStrlcat(e->message, " EWOULDBLOCK", sizeof e->message);
    appended = true;
  }
  if (e->errFlags & HOST_ERRFLAG_EINTR) {
    UtlStrlcat(e->message, " EINTR", sizeof e->message);
    appended = true;
  }
  // Only a record that received text is marked formatted. A record with nothing to add stays
  // unformatted and is examined again on the next call.
  if (appended) {
    e->formatted = 1;
    return;
  }
  // Here errCode is 0, because any nonzero code has already appended text. The word is therefore
  // nonzero only for an errFlags bit other than the two tested above.
  const uint64_t word =
      (static_cast<uint64_t>(static_cast<uint32_t>(e->errCode)) << 32) | e->errFlags;
  if (e->message[0] == '\0' && word != 0) {
    snprintf(e->message, sizeof e->message, " errFlags=%" PRId64, static_cast<int64_t>(word));
    e->formatted = 1;
  }
}

const char *HostErrorText(HostError *e) {
  HostErrorFormat(e);
  return e->message;
}

void HostErrCodeText(const int32_t *code, char *buf, size_t size) {
  // Codes from 20000 up are Windows errors offset by 20000, so 20002 becomes HostWinErrorText(2).
  // Lower codes take the errno text.
  if (*code < 20000) {
    HostErrnoText(*code, buf, size);
  } else {
    HostWinErrorText(*code - 20000, buf, static_cast<int>(size));
  }
}

void HostErrnoText(int code, char *buf, size_t size) {
  if (size == 0) return;
  if (code == 0) {
    buf[0] = '\0';
    return;
  }
  // For example, 10054 gives "errno=10054,ECONNRESET, Connection reset by peer". Codes without a
  // table row take HostStrError's text after the prefix.
  snprintf(buf, size, "errno=%d,", code);
  const WsaText *t = wsaText(code);
  if (t != nullptr) {
    UtlStrlcat(buf, t->text, size);
  } else {
    char tail[256];
    HostStrError(code, tail, sizeof tail);
    UtlStrlcat(buf, tail, size);
  }
}

char *HostWinErrorText(int winError, char *buf, int size) {
  // The system's message for a Windows error is the C library's text of the
  // Linux errno it stands for; an error with no counterpart falls back to
  // the errno text of the same number, as a missing system message does.
  const int linuxErrno = HostLinuxErrnoForWinErr(winError);
  if (size <= 0) return buf;
  if (linuxErrno != 0) {
    char sys[256];
    // The GNU strerror_r answers a pointer that may be a static string rather than sys, so the
    // text is copied from its answer.
    const char *text = strerror_r(linuxErrno, sys, sizeof sys);
    UtlStrlcpy(buf, text, static_cast<size_t>(size));
  } else {
    buf[0] = '\0';
    HostErrnoText(winError, buf, static_cast<size_t>(size));
  }
  return buf;
}

void HostStrError(int code, char *buf, size_t size) {
  if (size == 0) return;
  // code is a runtime errno (or socket) number of the system's numbering: its
  // text is the C library's text of the Linux errno it stands for.
  const int linuxErrno = HostLinuxErrnoForRuntimeErr(code);
  if (linuxErrno != 0) {
    char sys[256];
    const char *text = strerror_r(linuxErrno, sys, sizeof sys);
    UtlStrlcpy(buf, text, size);
  } else {
    snprintf(buf, size, "(no message from strerror for %d)", code);
  }
}

// Mode 0 maps socket codes through kWsaTexts and keeps 0 as 0. Mode 1 maps 11001 to 11004 onto 2
// to 5, so 11003 gives 4. Every other code or mode answers -code, so 10066 gives -10066.
int HostWsaToErrno(int code, int mode) {
  if (mode == 0) {
    if (code == 0) return 0;
    const WsaText *t = wsaText(code);
    if (t != nullptr) return t->mapped;
  } else if (mode == 1) {
    if (code >= 11001 && code <= 11004) return code - 11001 + 2;
  }
  return -code;
}

// buf must hold HOST_ERRTEXT_SIZE bytes. The first text is copied in and later ones are joined
// with "; ", so "a" then "b" give "a; b".
void HostAppendErrText(char *buf, const char *text) {
  if (buf[0] == '\0') {
    UtlStrlcpy(buf, text, HOST_ERRTEXT_SIZE);
  } else {
    UtlStrlcat(buf, "; ", HOST_ERRTEXT_SIZE);
    UtlStrlcat(buf, text, HOST_ERRTEXT_SIZE);
  }
}
