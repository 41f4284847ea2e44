// A transport for fuzz targets: one session without a connection, whose
// input buffer is filled with the fuzzer's bytes.  Errors are thrown as
// PlxException; a request for a client action (2259) is served by doing
// nothing, so that reading goes on as after a real action.  When a reader
// needs more than the input holds, its read of the closed connection fails
// with 4137.
#ifndef TW_FUZZ_PLX_FUZZ_SESSION_H
#define TW_FUZZ_PLX_FUZZ_SESSION_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plx_exception.h"
#include "plx_transport.h"
#include "utl_string.h"

// Undefined behaviour ends the run like a crash, so that a target that only
// reports it does not pass as clean.  (One definition per target: each
// target is a single source that includes this header.)
extern "C" const char *__ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

namespace plx_fuzz {

inline void check(bool ok) {
  if (!ok) abort();
}

class Policy final : public PlxPolicy {
 public:
  void lock(PlxSession *s) override { HostMutexEnter(&s->lock); }
  void unlock(PlxSession *s) override { HostMutexLeave(&s->lock); }
  bool tryLock(PlxSession *s) override { return HostMutexTryEnter(&s->lock); }
  [[noreturn]] void raise(PlxSession *s, int number, const char *text, const char *extra) override {
    char message[1025] = "";
    if (text != nullptr) UtlStrlcpy(message, text, 1024);
    if (HostMutexHeldByMe(&s->lock)) HostMutexLeave(&s->lock);
    throw PlxException(number, message, extra);
  }
  TwkErrorSType *sessionErrorRecord(PlxSession *s) override { return &record; }
  void signalSessionError(PlxSession *s, TwkErrorSType *err) override {
    check(err->argCount >= 0 && err->argCount <= TWK_MAX_ERROR_ARGS);
    check(strlen(err->message) <= 1024 && strlen(err->reason) <= 1024);
    if (err->number == TWK_ERR_USER_ACTION) return;
    raise(s, err->number, err->message, nullptr);
  }
  TwkErrorSType record{};
};

// The session, reset for each input: the bytes after the first (which sets
// the byte-order switches) become the unread input.  Answers the session and
// the first byte.
inline PlxSession *session(const uint8_t *data, size_t size, uint8_t *mode) {
  static Policy policy;
  static PlxSession *s = [] {
    unsetenv("TW_PLX_DEBUG");
    unsetenv("TARNWELL_PLX_BUFFER");
    auto *t = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    check(PlxInitSession(t, 1, &policy) == 1);
    // Error 2230 makes the transport open its trace file (in the current
    // directory) and dump the whole ring into it: give it a trace that
    // discards, so that the trace code runs but no file grows without end.
    t->netConnection.traceFile = fopen("/dev/null", "w");
    check(t->netConnection.traceFile != nullptr);
    return t;
  }();
  *mode = size > 0 ? data[0] : 0;
  if (size > 0) {
    data++;
    size--;
  }
  if (size > static_cast<size_t>(s->inBufSize)) size = static_cast<size_t>(s->inBufSize);
  s->netConnection.socket = -1;
  s->swapMode = *mode & 1;
  s->swizzleTravBufs = (*mode >> 1) & 1;
  s->inReadErr = 0;
  s->errorSeen = 0;
  s->inputPtr = s->inputBuf;
  memcpy(s->inputBuf, data, size);
  s->inputLimit = s->inputBuf + size;
  return s;
}

// After a reader: the input pointers stay inside the buffer.
inline void checkInput(const PlxSession *s) {
  check(s->inputBuf <= s->inputPtr && s->inputPtr <= s->inputLimit &&
        s->inputLimit <= s->inputBuf + s->inBufSize);
  check(s->inReadErr == 0);
}

}  // namespace plx_fuzz

#endif
