#include "ssl_sigpipe.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

// Every TLS call passes here, a round trip twice: the guard makes as few
// system calls as it can.  A process that ignores SIGPIPE needs no guard at
// all (one query); otherwise the mask is blocked first, and only a thread
// that already blocked SIGPIPE itself can have one pending from before.
SslSigpipeGuard::SslSigpipeGuard() {
  struct sigaction action;
  // An application that sets a handler while another of its threads is in
  // a TLS call may see that call's SIGPIPE: the disposition is read once.
  if (sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_IGN &&
      (action.sa_flags & SA_SIGINFO) == 0) {
    return;
  }
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  blocked_ = pthread_sigmask(SIG_BLOCK, &pipe, &old_) == 0;
  if (blocked_ && sigismember(&old_, SIGPIPE) == 1) {
    // Unblocked, a pending SIGPIPE would have been delivered already.
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0) wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
}

SslSigpipeGuard::~SslSigpipeGuard() {
  if (!blocked_) return;
  const int saved = errno;  // callers read errno after the TLS call
  if (!wasPending_) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const struct timespec none = {0, 0};
      while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  errno = saved;
}
