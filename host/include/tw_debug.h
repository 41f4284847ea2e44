// Per-facility debug trace files.
//
// A facility's trace is on when its environment variable names a directory
// (or "stdout" / "stderr"); the trace then goes to
// "<directory>/Tw<word>Debug_<pid>.log", opened for appending on the first
// TwDebugInit and kept open for the life of the process.  Traces of earlier
// processes with the same id are kept.
//
// Every function may run on any thread.  One message is written with one
// stdio call, so the messages of different threads do not interleave.
#ifndef TW_TW_DEBUG_H
#define TW_TW_DEBUG_H

#include <cstdarg>
#include <cstdio>

// The facilities; the word is part of the trace file's name.
enum TwDebugKind : int {
  TW_DEBUG_KIND_SSL = 0,           // "SSL", TW_DEBUG_SSL_LOG_DIR
  TW_DEBUG_KIND_LDAP = 1,          // "LDAP", TW_DEBUG_LDAP_DIR
  TW_DEBUG_KIND_SSO = 2,           // "SSO", TW_DEBUG_SSO_LOG_DIR
  TW_DEBUG_KIND_ICU = 3,           // "ICU", TW_DEBUG_ICU_LOG_DIR
  TW_DEBUG_KIND_SSH = 4,           // "SSH", TW_DEBUG_LIBSSH_DIR
  TW_DEBUG_KIND_SSL_SHUTDOWN = 5,  // "SSLshutdown", TW_DEBUG_SSL_SHUTDOWN_DIR
  TW_DEBUG_KIND_CURL = 6,          // "CURL", TW_DEBUG_LIBCURL_DIR
  TW_DEBUG_KIND_COUNT = 7,
};

// Printer flags.
enum : unsigned {
  TW_DEBUG_FLAG_TIME = 0x1,        // "[<time stamp>]"
  TW_DEBUG_FLAG_TID = 0x2,         // "[<thread id>]"
  TW_DEBUG_FLAG_NEWLINE = 0x4,     // a newline before everything else
  TW_DEBUG_FLAG_FLUSH = 0x100,     // flush after writing
  TW_DEBUG_FLAG_TID_ALSO = 0x200,  // the same as TW_DEBUG_FLAG_TID
};

// The kind's file-name word, "Invalid" for any other kind.
const char *TwDebugKindWord(int kind);
// The kind's environment variable, null for any other kind.
const char *TwDebugKindVariable(int kind);

// 1 when the kind's trace is on afterwards: already open, or opened now from
// its environment variable.  0 when the variable is unset or empty, or the
// trace cannot be opened.
int TwDebugInit(int kind);

// Opens the kind's trace in directory ("stdout" and "stderr" select those
// streams) and writes its first line, "[<stamp>]: *** Begin Tracing for
// process <pid>  ***".  Answers 1 (also when the kind already has a trace,
// which is kept), or 0 after "[Warning]: failed to open trace file: <path>"
// on standard error when the file cannot be opened; a directory of more than
// 2,047 characters is refused that way rather than cut.
int TwDebugOpenFile(int kind, const char *directory);

// The kind's stream, or null when the kind has none.
FILE *TwDebugFile(int kind);
void TwDebugFlush(int kind);
int TwDebugIsOn(int kind);

// Printers: each does nothing and answers 0 when the kind has no trace;
// otherwise it writes, with the prefixes of its flags, and answers the number
// of characters written.
//   TwDebugPrint           message
//   TwDebugPrintFlush      message, flush
//   TwDebugPrintTsFlush    "[<stamp>]: " message, flush
//   TwDebugPrintNlFlush    "\n" message, flush
//   TwDebugPrintTid        "[<tid>]: " message
//   TwDebugPrintTidFlush   "[<tid>]: " message, flush
//   TwDebugPrintNlTid      "\n[<tid>]: " message
//   TwDebugPrintNlTsTid    "\n[<stamp>][<tid>]: " message
// The stamp is the current time with milliseconds (HostTimeStamp); the
// thread id is the kernel's id of the calling thread, in decimal.
#define TW_DEBUG_PRINTF __attribute__((format(printf, 2, 3)))
int TwDebugPrint(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintFlush(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintTsFlush(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintNlFlush(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintTid(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintTidFlush(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintNlTid(int kind, const char *format, ...) TW_DEBUG_PRINTF;
int TwDebugPrintNlTsTid(int kind, const char *format, ...) TW_DEBUG_PRINTF;
#undef TW_DEBUG_PRINTF

// Writes one message to stream with the prefixes of flags (above) and answers
// the number of characters written (0 when the message cannot be formatted).
int TwDebugVPrint(unsigned flags, FILE *stream, const char *format, va_list args);

#endif
