// Keeps a TLS call from raising SIGPIPE.  OpenSSL writes to its socket with
// write(2), which raises SIGPIPE on a closed peer; MSG_NOSIGNAL cannot be
// given there.  While a guard lives, SIGPIPE is blocked on the calling thread;
// a SIGPIPE that the call itself raised is consumed before the old mask
// returns, and one that was pending before is left alone.  A process that
// ignores SIGPIPE has its mask left untouched.
#ifndef TW_NET_SSL_SIGPIPE_H
#define TW_NET_SSL_SIGPIPE_H

#include <signal.h>

class SslSigpipeGuard {
 public:
  SslSigpipeGuard();
  ~SslSigpipeGuard();
  SslSigpipeGuard(const SslSigpipeGuard &) = delete;
  SslSigpipeGuard &operator=(const SslSigpipeGuard &) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
  bool blocked_ = false;
};

#endif
