// HostError: the failure record of every file, socket, lookup and TLS call.
//
// The failing call sets the code (and flags) and writes a short context text;
// the code's text is appended only when someone asks for the message
// (HostErrorFormat / HostErrorText), and only once.
//
// Numbering: errCode holds the system's own numbers, never Linux errno
// values.  Below 20000 a runtime errno number (107 ECONNREFUSED, 108
// ECONNRESET, ...) or a Windows Sockets number (10000 and up) or a resolver
// number (11001-11004); a Windows system error plus 20000 where a system
// error is reported (20002 missing file).  host_errno_map.h converts Linux
// errno values at the one place where a system call fails.
#ifndef TW_HOST_ERROR_H
#define TW_HOST_ERROR_H

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  HOST_ERRFLAG_EINTR = 1,       // interrupted: retry at once
  HOST_ERRFLAG_WOULDBLOCK = 2,  // would block: wait for readiness and retry
  HOST_ERRFLAG_IO = 8,          // failed while moving data
};

constexpr size_t HOST_ERROR_MESSAGE_SIZE = 1024;
// Size of the error buffers that collect several failures (HostAppendErrText).
constexpr size_t HOST_ERRTEXT_SIZE = 2048;

struct HostError {
  uint32_t errFlags;
  int32_t errCode;      // -1 for "no code"
  int32_t mappedErrno;  // non-zero: complete the message with the code text
  int32_t eaiError;     // address-resolution error
  uint32_t isHErrno;    // errCode is a resolver code
  int32_t formatted;    // message already completed
  char message[HOST_ERROR_MESSAGE_SIZE];
};

// Record operations.  None allocates; every text is bounded and terminated.
void HostErrorClear(HostError *e);
int HostErrorSetErrno(HostError *e, int code);
int HostErrorSetText(HostError *e, const char *text);
void HostErrorSetErrnoText(HostError *e, const char *text, int mapped);
void HostErrorAppendText(HostError *e, const char *text);
void HostErrorCopy(HostError *dst, HostError *src);
void HostErrorWrap(HostError *dst, const char *context, HostError *src);
void HostErrorFormat(HostError *e);
const char *HostErrorText(HostError *e);
// Writes printf-style context text into message (bounded), as the socket and
// file calls do right after HostErrorSetErrno.
void HostErrorPrintf(HostError *e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Code texts.
void HostErrCodeText(const int32_t *code, char *buf, size_t size);
void HostErrnoText(int code, char *buf, size_t size);
char *HostWinErrorText(int winError, char *buf, int size);
void HostStrError(int code, char *buf, size_t size);
int HostWsaToErrno(int code, int mode);
// buf is a HOST_ERRTEXT_SIZE error buffer: texts are joined by "; ".
void HostAppendErrText(char *buf, const char *text);

#endif
