// TwSslError: how the failure of an OpenSSL call is captured and printed.
// A failed handshake or write keeps the failing function, its return value,
// the SSL_get_error code and either the errno of the moment or a copy of
// OpenSSL's error queue; a failed TLS read or write puts its cause into a
// HostError; a failed set-up step writes a one-line text naming the call.
//
// A record belongs to one TLS state and is used by one thread at a time.
#ifndef TW_NET_SSL_ERROR_H
#define TW_NET_SSL_ERROR_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_error.h"

class SslLibrary;
typedef struct ssl_st SSL;

// One drained entry of OpenSSL's error queue.
struct TwSslErrorEntry {
  int32_t line = -1;  // -1 for an empty entry
  uint64_t code = 0;  // OpenSSL's packed error code
  char function[80] = "";
  char file[128] = "";
  char data[1024] = "";  // only when the entry carries a text

  // Takes the oldest queued entry; false when the queue is empty.
  bool fill(SslLibrary *lib);
  // "<OpenSSL's text of the code>:<file>:<line>:<function>:<data>".
  void format(SslLibrary *lib, char *buf, size_t size) const;
};

class TwSslError {
 public:
  explicit TwSslError(SslLibrary *lib = nullptr) : library_(lib) {}
  void setLibrary(SslLibrary *lib) { library_ = lib; }

  // Records a failure of the function in slot functionIndex: for resultCode 5
  // (SSL_ERROR_SYSCALL) the errno of the moment, for resultCode 1
  // (SSL_ERROR_SSL) the whole error queue, in queue order.  Replaces the
  // previous failure, then prints it to the SSL trace.
  void allocate(uint32_t functionIndex, int rc, int resultCode);
  // 1 with the text, or 0 with an empty text when no failure is recorded.
  int format(char *buf, size_t size) const;
  // Writes the text to the SSL trace when call tracing is on.
  void print() const;
  void freeEntries() { entries_.clear(); }
  // Appends the text and stateMessage to the record's message, ", " between
  // them when both are there.
  void appendToHostError(HostError *err, const char *stateMessage) const;

  bool valid() const { return valid_ != 0; }
  uint32_t function() const { return function_; }
  int rc() const { return rc_; }
  int resultCode() const { return resultCode_; }
  int savedErrno() const { return savedErrno_; }  // the system's number
  const std::vector<TwSslErrorEntry> &entries() const { return entries_; }

 private:
  uint32_t function_ = UINT32_MAX;  // -1: never set
  int32_t rc_ = 0;
  int32_t resultCode_ = 0;
  int32_t savedErrno_ = 0;
  int32_t valid_ = 0;
  SslLibrary *library_;
  std::vector<TwSslErrorEntry> entries_;
};

// OpenSSL's name of an SSL_get_error code, "unknown" for others.
const char *SslErrorName(int code);
// The SSL_R_ name of an ssl library reason code; "none" for 0, "unknown" for
// a code that the installed OpenSSL does not define.
const char *SslReasonName(int reason);

struct SslReasonEntry {
  int code;
  const char *name;
};
extern const SslReasonEntry SslReasonTable[];  // ascending codes
extern const size_t SslReasonCount;

// "SSL call %s failed at line %d in file %s: " and the oldest queued error's
// text, or "no error information available.".  Answers the characters
// written.
int SslCallFailedText(SslLibrary *lib, const char *functionName, char *buf, size_t size, int line,
                      const char *sourceFile);

// Puts the cause of a failed SSL_read or SSL_write into err; linuxErrno is
// the errno right after the call.  word is "SSL_read" or "SSL_write".  An
// end of stream without a cause adds "unexpected EOF from SSL", after ", "
// only when err's message already holds a text.  Answers -1.
int SslRecordIoError(SslLibrary *lib, SSL *ssl, const void *buf, int length, int resultCode,
                     HostError *err, int rc, int linuxErrno, const char *word);

#endif
