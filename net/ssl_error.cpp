// TLS error records and their texts.
#include "ssl_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host_errno_map.h"
#include "socket_trace.h"
#include "ssl_library.h"
#include "tw_debug.h"
#include "utl_string.h"

namespace {

// Indexed by the result code itself, so the order must match the codes: index 1 is SSL_ERROR_SSL
// and index 5 is SSL_ERROR_SYSCALL, which the two constants below rely on.
const char *const kErrorNames[] = {
    "SSL_ERROR_NONE",
    "SSL_ERROR_SSL",
    "SSL_ERROR_WANT_READ",
    "SSL_ERROR_WANT_WRITE",
    "SSL_ERROR_WANT_X509_LOOKUP",
    "SSL_ERROR_SYSCALL",
    "SSL_ERROR_ZERO_RETURN",
    "SSL_ERROR_WANT_CONNECT",
    "SSL_ERROR_WANT_ACCEPT",
    "SSL_ERROR_WANT_ASYNC",
    "SSL_ERROR_WANT_ASYNC_JOB",
    "SSL_ERROR_WANT_CLIENT_HELLO_CB",
    "SSL_ERROR_WANT_RETRY_VERIFY",
};

constexpr int kSslErrorSsl = 1;
constexpr int kSslErrorSyscall = 5;

// Appends a printf-style text within size bytes.
void appendf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void appendf(char *buf, size_t size, const char *fmt, ...) {
  // Bounded by size so that a buffer with no terminator is never read past its end.
  size_t used = strnlen(buf, size);
  // Gives up when no room is left for one byte plus the terminator: with size 10 and 9 bytes used,
  // nothing is added. Otherwise vsnprintf cuts the text to fit.
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf + used, size - used, fmt, ap);
  va_end(ap);
}

// Adds text to the record's message, after ", " when the message already
// holds a text: an empty record reads from the text's first word, so that
// no reader has to strip a separator standing alone at its head.
void appendJoined(HostError *err, const char *text) {
  if (err->message[0] != '\0') HostErrorAppendText(err, ", ");
  HostErrorAppendText(err, text);
}

// The oldest queued error as OpenSSL's own text (1,024 bytes); 0 when the
// queue is empty.
unsigned long takeQueuedError(SslLibrary *lib, char *text, size_t size) {
  // All out-parameters are null, so only the code is taken. The call removes the oldest error from
  // the queue.
  unsigned long code = lib->ERR_get_error_all(nullptr, nullptr, nullptr, nullptr, nullptr);
  if (code != 0) lib->ERR_error_string_n(code, text, size);
  return code;
}

}  // namespace

const char *SslErrorName(int code) {
  // Negative codes and codes from 13 up, past the table's last entry, give "unknown".
  if (code < 0 || code >= static_cast<int>(sizeof kErrorNames / sizeof kErrorNames[0])) {
    return "unknown";
  }
  return kErrorNames[code];
}

const char *SslReasonName(int reason) {
  if (reason == 0) return "none";
  const SslReasonEntry *end = SslReasonTable + SslReasonCount;
  // The binary search is only correct if SslReasonTable is sorted by ascending code. Reason 0
  // never reaches it.
  const SslReasonEntry *it = std::lower_bound(
      SslReasonTable, end, reason, [](const SslReasonEntry &e, int r) { return e.code < r; });
  return (it != end && it->code == reason) ? it->name : "unknown";
}

bool TwSslErrorEntry::fill(SslLibrary *lib) {
  const char *fileName = nullptr, *func = nullptr, *text = nullptr;
  int lineNo = 0, flags = 0;
  // Removes the oldest queued error. When the queue is empty, false is returned and the entry's
  // fields keep their old values.
  unsigned long c = lib->ERR_get_error_all(&fileName, &lineNo, &func, &text, &flags);
  if (c == 0) return false;
  code = c;
  line = lineNo;
  UtlStrlcpy(file, fileName != nullptr ? fileName : "", sizeof file);
  UtlStrlcpy(function, func != nullptr ? func : "", sizeof function);
  data[0] = '\0';
  // The library's extra text is kept only when its flags mark it as a string; otherwise data stays
  // empty.
  if ((flags & ERR_TXT_STRING) && text != nullptr) UtlStrlcpy(data, text, sizeof data);
  return true;
}

void TwSslErrorEntry::format(SslLibrary *lib, char *buf, size_t size) const {
  char text[256];
  lib->ERR_error_string_n(static_cast<unsigned long>(code), text, 255);
  // Produces "text:file:line:function:data", cut to size.
  snprintf(buf, size, "%s:%s:%d:%s:%s", text, file, line, function, data);
}

void TwSslError::allocate(uint32_t functionIndex, int rc, int resultCode) {
  // Read before anything else runs, since any later call may overwrite errno.
  const int linuxErrno = errno;
  valid_ = 1;
  function_ = functionIndex;
  rc_ = rc;
  resultCode_ = resultCode;
  savedErrno_ = 0;
  // Each call replaces the previous record entirely rather than adding to it.
  entries_.clear();
  // An operating-system error is kept only for a SYSCALL result, and only when errno is nonzero.
  if (resultCode == kSslErrorSyscall && linuxErrno != 0) {
    savedErrno_ = HostRuntimeErrFromErrno(linuxErrno);
  }
  if (resultCode == kSslErrorSsl && library_ != nullptr) {
    // Moves the whole queue into entries_, oldest first, leaving the library's queue empty.
    while (library_->ERR_peek_error() != 0) {
      TwSslErrorEntry e;
      if (!e.fill(library_)) break;
      entries_.push_back(e);
    }
  }
  print();
}

int TwSslError::format(char *buf, size_t size) const {
  if (size == 0) return 0;
  buf[0] = '\0';
  if (!valid_) return 0;
  // Only the codes up to SSL_ERROR_WANT_ACCEPT are named in this text.
  const char *name = (resultCode_ >= 0 && resultCode_ <= 8) ? SslErrorName(resultCode_) : "unknown";
  snprintf(buf, size, "%s() failed, rc=%d. resultCode=%d (%s)", SslFunctionName(function_), rc_,
           resultCode_, name);
  if (resultCode_ == kSslErrorSyscall && savedErrno_ != 0) {
    char text[128];
    HostStrError(savedErrno_, text, sizeof text);
    appendf(buf, size, "  errno=%d (%s)", savedErrno_, text);
  }
  if (resultCode_ == kSslErrorSsl && library_ != nullptr) {
    appendf(buf, size, "\nSSL errors:\n");
    for (const TwSslErrorEntry &e : entries_) {
      char line[1600];
      e.format(library_, line, sizeof line);
      appendf(buf, size, "%s\n", line);
    }
  }
  // Returns 1 even when the text was cut short. It returns 0 only for a zero size or a record that
  // was never allocated.
  return 1;
}

void TwSslError::print() const {
  if (!valid_ || library_ == nullptr || !library_->callTracing()) return;
  char text[1024];
  format(text, sizeof text);
  TwDebugPrintTidFlush(TW_DEBUG_KIND_SSL, "%s\n", text);
}

void TwSslError::appendToHostError(HostError *err, const char *stateMessage) const {
  char text[2048];
  format(text, sizeof text);
  HostErrorAppendText(err, text);
  // The separator stands only between two texts: a record never formatted
  // (or a state without a message) leaves no comma dangling.
  const char *message = stateMessage != nullptr ? stateMessage : "";
  if (text[0] != '\0' && message[0] != '\0') HostErrorAppendText(err, ", ");
  HostErrorAppendText(err, message);
}

int SslCallFailedText(SslLibrary *lib, const char *functionName, char *buf, size_t size, int line,
                      const char *sourceFile) {
  if (size == 0) return 0;
  snprintf(buf, size, "SSL call %s failed at line %d in file %s: ", functionName, line, sourceFile);
  // Without a library, or with an empty queue, the fixed notice is added instead. If an error is
  // seen but fill fails, only the header remains.
  if (lib != nullptr && lib->ERR_peek_error() != 0) {
    TwSslErrorEntry e;
    if (e.fill(lib)) {
      char text[1600];
      e.format(lib, text, sizeof text);
      UtlStrlcat(buf, text, size);
    }
  } else {
    UtlStrlcat(buf, "no error information available.", size);
  }
  // The length of the text written, never more than size.
  return static_cast<int>(strnlen(buf, size));
}

int SslRecordIoError(SslLibrary *lib, SSL *ssl, const void *buf, int length, int resultCode,
                     HostError *err, int rc, int linuxErrno, const char *word) {
  if (err == nullptr) return -1;
  // A queued library error takes precedence. Without one, rc -1 together with a nonzero errno
  // means a socket error; anything else is reported as end of file.
  if (lib->ERR_peek_error() != 0) {
    char text[1024] = "";
    unsigned long code = takeQueuedError(lib, text, sizeof text);
    // The packed code, folded into 32 bits, is the record's code; its text
    // is OpenSSL's, never an operating-system text for the same number.
    const uint64_t wide = code;
    // On a 64-bit unsigned long, the high half is OR-ed into the low half: 0x0000000200000010
    // gives 0x12. On a 32-bit one the code is used as it is.
    HostErrorSetErrno(err, static_cast<int32_t>(static_cast<uint32_t>(wide | (wide >> 32))));
    err->mappedErrno = 0;
    HostErrorAppendText(err, text);
    err->formatted = 1;
  } else if (rc != -1 || linuxErrno == 0) {
    appendJoined(err, "unexpected EOF from SSL");
  } else {
    const int code = HostSocketErrFromErrno(linuxErrno);
    HostErrorSetErrno(err, code);
    // Replaces any earlier message instead of adding to it. The errno shown is the mapped socket
    // code, not the raw errno.
    snprintf(err->message, sizeof err->message, "%s(%d,%s,%d) sslerr=%d errno=%d", word,
             lib->SSL_get_fd(ssl), NetFormatPtr(buf).text, length, resultCode, code);
    err->formatted = 0;
  }
  // The answer is -1 in every case; the details go into err.
  return -1;
}
