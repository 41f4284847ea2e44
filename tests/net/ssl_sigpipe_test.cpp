// The guard around every TLS call: a SIGPIPE that a write in the call raises
// never reaches the application, whatever its disposition and mask, and what
// the application had pending or blocked is as it was.
#include "ssl_sigpipe.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A write to a socket whose peer has gone: raises SIGPIPE at this thread.
int WriteToAClosedPeer() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  close(sv[1]);
  const char byte = 1;
  const ssize_t n = write(sv[0], &byte, 1);
  const int e = errno;
  close(sv[0]);
  return n < 0 ? e : 0;
}

bool PipeIn(const sigset_t &set) {
  return sigismember(&set, SIGPIPE) == 1;
}

bool PipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return PipeIn(pending);
}

bool PipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return PipeIn(mask);
}

void SetPipeBlocked(bool blocked) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipe, nullptr);
}

// Consumes a pending SIGPIPE (the thread blocks it).
void DropPendingPipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const struct timespec none = {0, 0};
  sigtimedwait(&pipe, nullptr, &none);
}

// The child's exit status: 0 when every check held; killed by SIGPIPE when
// the guard let it through.
int InChild(void (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(SslSigpipeGuard, AWriteToAClosedPeerRaisesNothingWhateverTheDisposition) {
  struct Case {
    const char *name;
    void (*body)();
  };
  const Case cases[] = {
      {"default action, SIGPIPE unblocked",
       [] {
         signal(SIGPIPE, SIG_DFL);
         {
           SslSigpipeGuard guard;
           if (WriteToAClosedPeer() != EPIPE) _exit(2);
         }
         if (PipePending() || PipeBlocked()) _exit(3);
       }},
      {"a handler, SIGPIPE unblocked",
       [] {
         static volatile sig_atomic_t handled = 0;
         signal(SIGPIPE, [](int) { handled = 1; });
         {
           SslSigpipeGuard guard;
           if (WriteToAClosedPeer() != EPIPE) _exit(2);
         }
         if (handled != 0 || PipePending() || PipeBlocked()) _exit(3);
       }},
      {"ignored",
       [] {
         signal(SIGPIPE, SIG_IGN);
         {
           SslSigpipeGuard guard;
           if (WriteToAClosedPeer() != EPIPE) _exit(2);
           // The process ignores it: the mask is left alone.
           if (PipeBlocked()) _exit(4);
         }
         if (PipePending() || PipeBlocked()) _exit(3);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int status = InChild(c.body);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(SslSigpipeGuard, ASigpipeTheApplicationBlockedAndHadPendingStaysPending) {
  const int status = InChild([] {
    signal(SIGPIPE, SIG_DFL);
    SetPipeBlocked(true);
    // Raised outside any guard: the application's own, left pending.
    if (WriteToAClosedPeer() != EPIPE || !PipePending()) _exit(2);
    {
      SslSigpipeGuard guard;
      if (WriteToAClosedPeer() != EPIPE) _exit(2);
    }
    if (!PipePending() || !PipeBlocked()) _exit(3);
    DropPendingPipe();
    // None pending before: the guard's own is consumed, the mask kept.
    {
      SslSigpipeGuard guard;
      if (WriteToAClosedPeer() != EPIPE) _exit(2);
    }
    if (PipePending() || !PipeBlocked()) _exit(4);
  });
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
