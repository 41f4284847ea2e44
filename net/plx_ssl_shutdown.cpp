// Ending TLS: the close-notify exchange, which tolerates peers that close the
// TCP connection instead of answering, keep sending data, or never started
// TLS; and the graceful shutdown that leaves a session in the clear.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_errno_map.h"
#include "host_time.h"
#include "net_launcher_internal.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "socket_mode.h"
#include "socket_trace.h"
#include "ssl_sigpipe.h"
#include "tw_debug.h"

namespace {

constexpr int kReasonUninitialized = 276;   // SSL_R_UNINITIALIZED
constexpr int kReasonUnexpectedEof = 294;   // SSL_R_UNEXPECTED_EOF_WHILE_READING
constexpr int kReasonShutdownInInit = 407;  // SSL_R_SHUTDOWN_WHILE_IN_INIT
constexpr int kDrainChunk = 4096;
constexpr int kMaxDataReads = 50;
constexpr int kMaxRestarts = 500;
constexpr int kPollMs = 5;

#define TRACE(...)                                                      \
  do {                                                                  \
    if (tracing) TwDebugPrint(TW_DEBUG_KIND_SSL_SHUTDOWN, __VA_ARGS__); \
  } while (0)

const char *errnoWord(int e, char *buf, size_t size) {
  switch (e) {
    case 0:
      return "none";
    case EINTR:
      return "EINTR";
    case EBADF:
      return "EBADF";
    case EAGAIN:
      return "EAGAIN";
    case ECONNRESET:
      return "ECONNRESET";
    default:
      snprintf(buf, size, "%d", HostRuntimeErrFromErrno(e));
      return buf;
  }
}

int reasonOf(unsigned long code) {
  if (code & 0x80000000UL) return static_cast<int>(code & 0x7fffffffUL);
  return static_cast<int>(code & 0x7fffffUL);
}

// Whether an ending code counts as a finished shutdown.
bool endsWell(int code, int reason, int linuxErrno) {
  switch (code) {
    case SSL_ERROR_NONE:
      return true;
    case SSL_ERROR_SSL:
      return reason == kReasonUninitialized || reason == kReasonUnexpectedEof ||
             reason == kReasonShutdownInInit;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_SYSCALL:
      return linuxErrno == 0 || linuxErrno == EBADF;
    default:
      return false;
  }
}

int64_t elapsedMs(int64_t sinceNanos) {
  return (HostNanoClock() - sinceNanos) / 1000000;
}

bool pollForReadInShudown(bool tracing, int32_t sock, int ms) {
  HostError err;
  HostErrorClear(&err);
  const int r = SocketWaitForRead(sock, ms, &err);
  TRACE("    pollForReadInShudown(%d) rc=%s", ms, r == 1 ? "TRUE" : "FALSE");
  if (r != 1) TRACE(", rFlags=%x %s", r < 0 ? 4 : 1, r < 0 ? "(error)" : "(timeout)");
  TRACE("\n");
  return r == 1;
}

enum class DrainEnd { kNone, kDataReads, kPolls, kRestarts, kTimedOut, kFatal };

// What is left of the state's deadline in whole milliseconds: -1 without
// one, 0 once it has passed.
int remainingMs(const PlxSslState *s) {
  if (s->deadlineNanos == 0) return -1;
  const int64_t left = s->deadlineNanos - HostNanoClock();
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// What a read in the drain leads to: another read, the peer's close-notify
// (try the shutdown again), a limit reached (a failure), or an error whose
// code decides whether the shutdown counts as done.
enum class DrainNext { kReadAgain, kPeerClosed, kGiveUp, kDecide };

// The drain of what the peer still sends after our close-notify, with the
// counts that its end trace and its failure message report.
struct ShutdownDrain {
  ShutdownDrain(PlxSslState *state, int budget)
      : s(state), lib(state->library), tracing(lib->shutdownTracing()), pollBudget(budget) {}

  // One SSL_read and what it leads to.
  DrainNext step(char *buf) {
    if (restarts > kMaxRestarts) {
      TRACE("    sslReadInShutdown: Too many restarts (%d)\n", restarts);
      why = DrainEnd::kRestarts;
      return DrainNext::kGiveUp;
    }
    read(buf);
    if (rc > 0) {
      TRACE("\n");
      dataReads++;
      totalRead += rc;
      if (dataReads < kMaxDataReads) return DrainNext::kReadAgain;
      TRACE("Giving up after too many data reads (%d)\n", dataReads);
      why = DrainEnd::kDataReads;
      return DrainNext::kGiveUp;
    }
    traceError();
    if (linuxErrno == EINTR) {
      restarts++;
      return DrainNext::kReadAgain;
    }
    switch (code) {
      case SSL_ERROR_ZERO_RETURN:
        return DrainNext::kPeerClosed;
      case SSL_ERROR_WANT_READ:
        if (s->deadlineNanos != 0) {
          // Bounded by the clock: the peer may take its time, up to the deadline.
          const int left = remainingMs(s);
          if (left == 0) {
            TRACE("    No close-notify before the deadline, giving up\n");
            why = DrainEnd::kTimedOut;
            return DrainNext::kGiveUp;
          }
          waitForData(left);
          restarts++;
          return DrainNext::kReadAgain;
        }
        if (polls >= pollBudget) {
          TRACE("    Too many poll() calls (%d), giving up\n", polls);
          why = DrainEnd::kPolls;
          return DrainNext::kGiveUp;
        }
        waitForData(kPollMs);
        restarts++;
        return DrainNext::kReadAgain;
      case SSL_ERROR_SSL:
      case SSL_ERROR_WANT_WRITE:
      case SSL_ERROR_SYSCALL:
        why = DrainEnd::kFatal;
        return DrainNext::kDecide;
      default:
        restarts++;
        return DrainNext::kReadAgain;
    }
  }

  // A timed SSL_read of one chunk; errno is kept before anything can change it.
  void read(char *buf) {
    errno = 0;
    lib->ERR_clear_error();
    const int64_t start = HostNanoClock();
    {
      SslSigpipeGuard guard;
      rc = lib->SSL_read(s->connection, buf, kDrainChunk);
      linuxErrno = errno;
    }
    readTime += elapsedMs(start);
    reads++;
    TRACE("    [%3d] SSL_read(%d), rc=%d", reads, kDrainChunk, rc);
  }

  // The error of a read that brought no data, kept and traced.
  void traceError() {
    code = lib->SSL_get_error(s->connection, rc);
    const unsigned long queued = lib->ERR_peek_error();
    reason = reasonOf(queued);
    char word[16];
    TRACE(" errno=%s lastErr=%s", errnoWord(linuxErrno, word, sizeof word), SslErrorName(code));
    if (queued != 0) {
      TRACE(" errCode=%" PRIu64 ", reason=%s", static_cast<uint64_t>(queued),
            SslReasonName(reason));
    }
    TRACE("\n");
  }

  void waitForData(int ms) {
    polls++;
    const int64_t pollStart = HostNanoClock();
    const bool ready = pollForReadInShudown(tracing, s->socket, ms);
    pollTime += elapsedMs(pollStart);
    if (!ready) pollFails++;
  }

  void traceEnd(bool retry, int result) {
    if (!tracing) return;
    TRACE(
        "  End sslReadInShutdown(), readCount=%d readTime=%d ms totalRead=%d pollFails=%d "
        "pollTime %d ms, retryShutdown=%s",
        reads, static_cast<int>(readTime), totalRead, pollFails, static_cast<int>(pollTime),
        retry ? "TRUE" : "FALSE");
    if (!retry) TRACE(", returnCode=%s", result == 0 ? "SSL_ERROR_NONE" : "SSL_ERROR_SSL");
    TRACE("\n");
    TwDebugFlush(TW_DEBUG_KIND_SSL_SHUTDOWN);
  }

  // Why the drain failed, in PLX_SSL_MESSAGE_SIZE bytes.
  void describeFailure(char *message) const {
    char word[16];
    switch (why) {
      case DrainEnd::kRestarts:
        snprintf(message, PLX_SSL_MESSAGE_SIZE, "Too many retries (%d)", restarts);
        break;
      case DrainEnd::kPolls:
        snprintf(message, PLX_SSL_MESSAGE_SIZE, "Too many poll(%d) calls (%d)", kPollMs, polls);
        break;
      case DrainEnd::kTimedOut:
        snprintf(message, PLX_SSL_MESSAGE_SIZE, "No close-notify from the peer in time (%d polls)",
                 polls);
        break;
      case DrainEnd::kDataReads:
        snprintf(message, PLX_SSL_MESSAGE_SIZE, "Too many data reads (%d reads, %d bytes)",
                 dataReads, totalRead);
        break;
      default:
        snprintf(message, PLX_SSL_MESSAGE_SIZE,
                 "Fatal error from SSL_read(%d): rc=%d, errno=%s, error=%s, reason=%s", kDrainChunk,
                 rc, errnoWord(linuxErrno, word, sizeof word), SslErrorName(code),
                 SslReasonName(reason));
        break;
    }
  }

  PlxSslState *s;
  SslLibrary *lib;
  bool tracing;
  int pollBudget;
  int rc = -1, code = SSL_ERROR_NONE, linuxErrno = 0, reason = 0;
  int reads = 0, dataReads = 0, totalRead = 0, polls = 0, pollFails = 0, restarts = 0;
  int64_t readTime = 0, pollTime = 0;
  DrainEnd why = DrainEnd::kNone;
};

// Reads and throws away what the peer still sends after our close-notify.
// Answers true when the peer's close-notify arrived (try the shutdown again);
// otherwise *result is 0 for an end that counts as done, 1 for a failure.
bool sslReadInShutdown(PlxSslState *s, int pollBudget, char *message, int *result) {
  ShutdownDrain drain(s, pollBudget);
  const bool tracing = drain.tracing;
  TRACE("  Start sslReadInShutdown\n");
  char buf[kDrainChunk];
  DrainNext next;
  do {
    next = drain.step(buf);
  } while (next == DrainNext::kReadAgain);
  const bool retry = next == DrainNext::kPeerClosed;
  *result = next == DrainNext::kGiveUp ? 1 : -1;
  if (next == DrainNext::kDecide) {
    *result = endsWell(drain.code, drain.reason, drain.linuxErrno) ? 0 : 1;
    TRACE("    Changed return code from -1 to %d\n", *result);
  }
  drain.traceEnd(retry, *result);
  if (!retry && *result != 0 && message != nullptr) drain.describeFailure(message);
  return retry;
}

}  // namespace

int safeSslShutdown(PlxSslState *s, int retries, char *message) {
  SslLibrary *lib = s->library;
  const bool tracing = lib->shutdownTracing();
  TRACE("Start safeSslShutdown on %s fd=%d with %d retries\n", NetFormatPtr(s).text, s->socket,
        retries);
  bool ok = false, tooMany = false, drainMessage = false;
  int code = SSL_ERROR_NONE, reason = 0, linuxErrno = 0;
  char word[16];
  if (retries >= 0 && s->connection != nullptr) {
    for (int attempt = 1;; attempt++) {
      errno = 0;
      lib->ERR_clear_error();
      int rc;
      {
        SslSigpipeGuard guard;
        rc = lib->SSL_shutdown(s->connection);
        linuxErrno = errno;
      }
      TRACE("[%3d] SSL_shutdown blocking=%d rc=", attempt, -1);
      if (rc == 1) {
        TRACE("1 (done)\n");
        ok = true;
        break;
      }
      if (rc == 0) {
        TRACE("0\n");
        int drained = -1;
        if (sslReadInShutdown(s, 0, message, &drained)) {
          if (attempt > retries) {
            tooMany = true;
            break;
          }
          continue;
        }
        ok = drained == 0;
        drainMessage = true;
        break;
      }
      code = lib->SSL_get_error(s->connection, rc);
      const unsigned long queued = lib->ERR_peek_error();
      reason = reasonOf(queued);
      TRACE("-1, errno=%s, lastErr=%s", errnoWord(linuxErrno, word, sizeof word),
            SslErrorName(code));
      if (queued != 0) {
        TRACE(" errCode=%" PRIu64 " reasonCode=%s", static_cast<uint64_t>(queued),
              SslReasonName(reason));
      }
      TRACE("\n");
      if (code == SSL_ERROR_SYSCALL && (linuxErrno == EAGAIN || linuxErrno == EINTR) &&
          attempt <= retries) {
        continue;
      }
      if (s->deadlineNanos != 0 && (code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ)) {
        // A non-blocking socket under a deadline: wait for it, up to the deadline.
        const int left = remainingMs(s);
        HostError err;
        HostErrorClear(&err);
        const int ready = left == 0                      ? 0
                          : code == SSL_ERROR_WANT_WRITE ? SocketWaitForWrite(s->socket, left, &err)
                                                         : SocketWaitForRead(s->socket, left, &err);
        if (ready == 1) continue;
      }
      ok = endsWell(code, reason, linuxErrno);
      break;
    }
  }
  if (!ok && !drainMessage && message != nullptr) {
    snprintf(message, PLX_SSL_MESSAGE_SIZE,
             "safeSslShutdown failed for fd %d: errno %d, result %s, reason %s%s", s->socket,
             HostRuntimeErrFromErrno(linuxErrno), SslErrorName(code), SslReasonName(reason),
             tooMany ? " (too many retries)" : "");
  }
  lib->ERR_clear_error();
  TRACE("End safeSslShutdown on %s. result=%s\n", NetFormatPtr(s).text,
        ok ? "SSL_ERROR_NONE" : "SSL_ERROR_SSL");
  if (tracing) TwDebugFlush(TW_DEBUG_KIND_SSL_SHUTDOWN);
  return ok ? 0 : 1;
}

void PlxSslState::shutdown() {
  safeSslShutdown(this, 2, nullptr);
}

int PlxSslGracefulShutdown(PlxNetConnection *conn, int keep) {
  FILE *trace = conn->traceOn ? conn->traceFile : nullptr;
  auto line = [trace](const char *text, int status = -1) {
    if (trace == nullptr) return;
    if (status < 0) {
      fprintf(trace, "%s\n", text);
    } else {
      fprintf(trace, "%s%d \n", text, status);
    }
    fflush(trace);
  };
  if (keep || conn->sslState == nullptr) {
    line("PlxSslGracefulShutdown no action");
    return 1;
  }
  if (conn->socket < 0) {
    line("PlxSslGracefulShutdown socket already closed");
    return 1;
  }
  PlxSslState *s = conn->sslState;
  // The exchange never waits without a limit: a session process that stays
  // silent after the final login reply would hold the login (and, in the
  // thread-safe library, its session) for ever.  So it runs on a
  // non-blocking socket, whatever mode the connection is in, waiting with
  // the clock until the earlier of the connection's own deadline and the
  // read time-out's step for a session's close-notify; a blocking socket
  // would sit in read() for the peer's close-notify however the waits
  // around it are bounded.
  int64_t deadline =
      HostNanoClock() +
      static_cast<int64_t>(NetLauncherStepTimeoutMs(NetLauncherStep::kSessionCloseNotify)) *
          1000000;
  if (conn->deadlineNanos != 0 && conn->deadlineNanos < deadline) deadline = conn->deadlineNanos;
  int status = 1;
  {
    HostError err;
    HostErrorClear(&err);
    SocketNonBlockingScope nonBlocking(conn->socket, &err);
    // A socket whose mode cannot be had is not waited on: the shutdown fails.
    if (nonBlocking.ok()) {
      s->deadlineNanos = deadline;
      status = safeSslShutdown(s, 2, nullptr);
    }
    PlxSslFreeState(conn);
  }
  line("PlxSslGracefulShutdown done, status ", status);
  return status == 0 ? 1 : 0;
}
