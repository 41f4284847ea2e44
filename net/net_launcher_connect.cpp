// The connect exchange: a TCP connection to a launcher (or a server process
// that listens the same way) and one line each way, naming the connection
// kind and service type and learning the peer's status and TLS kind.
#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host_env.h"
#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "socket.h"
#include "socket_trace.h"
#include "utl_string.h"

namespace {

using Clock = std::chrono::steady_clock;

// Refused connects keep being retried only until 5000 ms have passed since the first refusal;
// after that the attempt fails even if its own time-out has not run out.
constexpr int kRefusedRetryMs = 5000;
// After 4000 address-in-use results in one attempt, the attempt gives up.
constexpr int kAddrInUseLimit = 4000;
// The size handed to SocketSetBufferSizes for every socket made here.
constexpr int kBufferSize = 35328;
// The "kind:service" line must be shorter than this before its newline is added, so it holds at
// most 53 characters; the 128-byte line buffer leaves room for the newline and the NUL.
constexpr size_t kConnectLineMax = 54;

// Once any attempt had to leave IPv6 for IPv4, every later attempt of the
// process starts on IPv4.  Threads of the thread-safe library connect at the
// same time, so the switch is atomic.
std::atomic<bool> gUseIpv4{false};
// Makes the IPv4 fallback trace line appear once per process; exchange lets only the first thread
// that switches print it.
std::atomic<bool> gFallbackTraced{false};

// TW_DISABLE_KEEPALIVE is read once, at load.
const bool kKeepAliveDisabled = [] {
  // Keep-alive counts as disabled only when the variable is present and not empty.
  char value[16];
  return HostGetEnv("TW_DISABLE_KEEPALIVE", value, sizeof value) != 0 && value[0] != '\0';
}();

// Elapsed milliseconds on the steady clock, so changes to the wall clock do not stretch or shorten
// the time-outs; the count is cut to int.
int msSince(Clock::time_point start) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Puts context in front of the record's own text.
void wrapSelf(HostError *err, const char *context) {
  // The copy is needed because err is both the record being wrapped and the result.
  HostError inner = *err;
  HostErrorWrap(err, context, &inner);
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A stream socket for the family: no delay, big buffers, non-blocking.
SocketType unboundSocket(int family, HostError *err) {
  // If any of the three required options fails, the socket is closed and -1 returned with err from
  // that option; the loopback option below is set without an error record and its result is
  // ignored.
  SocketType sock = SocketCreate(SOCK_STREAM, family, err);
  if (sock < 0) return -1;
  if (!SetSocketOption(sock, SOCKOPT_NODELAY, 1, 1, err) ||
      !SocketSetBufferSizes(sock, kBufferSize, err) || !SocketSetNonBlocking(sock, 1, err)) {
    if (SocketTraceLevel() > 0) {
      NetTracePrintf("NetS_UnBoundSocket failure errno %d, %s \n", err->errCode,
                     HostErrorText(err));
    }
    SocketClose(sock, nullptr);
    return -1;
  }
  SetSocketOption(sock, SOCKOPT_USELOOPBACK, 1, 0, nullptr);
  return sock;
}

// Replaces an IPv6 address by its IPv4 form when it has one.
bool toIpv4(struct sockaddr_storage *addr, socklen_t *length) {
  // Only IPv6 addresses that SocketAddrToIpv4Addr can turn into IPv4 are changed; the memset
  // clears the IPv6 bytes beyond the smaller sockaddr_in.
  if (addr->ss_family != AF_INET6) return false;
  struct sockaddr_in v4;
  if (!SocketAddrToIpv4Addr(reinterpret_cast<sockaddr_in6 *>(addr), *length, &v4)) return false;
  std::memset(addr, 0, sizeof *addr);
  std::memcpy(addr, &v4, sizeof v4);
  *length = sizeof v4;
  return true;
}

// After a connect wait said ready or exceptional: the connect's own result.
int pendingError(SocketType sock) {
  // -1 when the option cannot be read, so the caller never mistakes that for the 0 of a completed
  // connect.
  int value = 0;
  if (!SocketGetOption(sock, SOCKOPT_ERROR, &value, nullptr)) return -1;
  return value;
}

// One attempt to connect to one address within t ms.  *timedOut tells a
// time-out from other failures.
int timedConnect(const struct sockaddr *target, socklen_t targetLen, int t, int nonBlocking,
                 SocketType *out, HostError *err, bool *timedOut, bool *noSocket) {
  // A time-out of zero or less means 90000 ms.
  if (t <= 0) t = 90000;
  *out = -1;
  *timedOut = false;
  *noSocket = false;
  // The address is copied so that it can be rewritten to IPv4 without touching the caller's
  // address list.
  struct sockaddr_storage addr {};
  std::memcpy(&addr, target, targetLen);
  socklen_t length = targetLen;
  const int trace = SocketTraceLevel();
  const Clock::time_point start = Clock::now();
  Clock::time_point firstRefusal{};
  bool refused = false, fellBack = false, waitFailed = false;
  int addrInUse = 0;
  SocketType sock = -1;
  for (int tries = 0;; ++tries) {
    // Before each try, an IPv6 address moves to its IPv4 form after a failed wait, after a
    // creation fallback, or once the process flag is set; the old socket is closed because its
    // family no longer matches.
    if (addr.ss_family == AF_INET6 && (waitFailed || fellBack || gUseIpv4.load())) {
      if (toIpv4(&addr, &length)) {
        gUseIpv4.store(true);
        SocketCloseAndReset(&sock);
      }
    }
    if (sock < 0) {
      sock = unboundSocket(addr.ss_family, err);
      // Creating an IPv6 socket that fails with error code 10047 is retried once on AF_INET, with
      // the address already rewritten to IPv4.
      if (sock < 0 && addr.ss_family == AF_INET6 && err->errCode == 10047 &&
          toIpv4(&addr, &length)) {
        fellBack = true;
        gUseIpv4.store(true);
        if (trace > 0 && !gFallbackTraced.exchange(true)) {
          NetTracePrintf("socket creation for AF_INET6 failed, falling back to AF_INET\n");
        }
        sock = unboundSocket(AF_INET, err);
      }
      // noSocket tells sConnectOne to trace the failure without host and port.
      if (sock < 0) {
        *noSocket = true;
        return 0;
      }
    }
    int rc = SocketConnect(sock, reinterpret_cast<sockaddr *>(&addr), length, err);
    bool done = false, failNow = false, renew = false;
    switch (rc) {
      case SOCKET_CONNECT_OK:
        done = true;
        break;
      case SOCKET_CONNECT_IN_PROGRESS:
        for (;;) {
          // Worked example: with t = 2500 and 1000 ms gone, left is 1500; an IPv6 address with an
          // IPv4 form waits 750, and a time-out then moves the next try to IPv4 with the rest.
          int left = t - msSince(start);
          if (left < 0) left = 0;
          // An IPv6 try that has an IPv4 form waits half of what is left,
          // so that the IPv4 try after its time-out still has time.
          sockaddr_in v4probe;
          if (addr.ss_family == AF_INET6 &&
              SocketAddrToIpv4Addr(reinterpret_cast<sockaddr_in6 *>(&addr), length, &v4probe)) {
            left /= 2;
          }
          int w = SocketSelect(sock, 2 | 0x10, left, err);
          // An interrupted wait is retried after 10 ms while time remains; once past t it falls
          // through with pending -1 and is counted as a failed wait.
          if (w == SOCKET_SELECT_EINTR && msSince(start) < t) {
            sleepMs(10);
            continue;
          }
          // The connect's own error is read only after a ready or exceptional wait; any other wait
          // result leaves pending at -1.
          int pending =
              w == SOCKET_SELECT_READY || w == SOCKET_SELECT_EXCEPTION ? pendingError(sock) : -1;
          if (pending == 0) {
            if (trace > 0) NetTracePrintf("sock %d EVENTRES_EVENT success \n", sock);
            done = true;
          } else if (w == SOCKET_SELECT_TIMEOUT) {
            *timedOut = true;
            // waitFailed makes the next try use the IPv4 form, if there is one, and timedOut lets
            // the caller report a time-out status.
            waitFailed = true;
            HostErrorSetErrno(err, 138);
            HostErrorSetText(err, "timedConnect");
            err->formatted = 0;
            if (trace > 0)
              NetTracePrintf("sock %d EVENTRES_TIMEOUT %s\n", sock, HostErrorText(err));
          } else if (pending == 10061 || pending == 107) {
            // Codes 10061 and 107 are handled as a refusal: rc is rewritten so the refusal window
            // below applies, and err is set to 107.
            rc = SOCKET_CONNECT_REFUSED;
            HostErrorSetErrno(err, 107);
            HostErrorPrintf(err, "connect");
          } else {
            waitFailed = true;
            if (pending > 0) HostErrorSetErrno(err, pending);
            if (trace > 0) NetTracePrintf("sock %d EVENTRES_ERROR %s\n", sock, HostErrorText(err));
          }
          break;
        }
        // Any wait that did not end in a connection closes the socket, so the next try starts on a
        // fresh one.
        renew = !done;
        break;
      case SOCKET_CONNECT_REFUSED:
        renew = true;
        break;
      case SOCKET_CONNECT_ADDR_IN_USE:
        renew = true;
        if (++addrInUse >= kAddrInUseLimit) failNow = true;
        break;
      default:
        if (trace > 0) {
          char text[SOCKET_ADDR_TEXT_SIZE];
          int port = SocketAddrToText(reinterpret_cast<sockaddr *>(&addr), text, sizeof text);
          NetTracePrintf("connect(%s,port=%d) error %s\n", text, port, HostErrorText(err));
        }
        // Any other connect result ends the attempt at once.
        failNow = true;
        break;
    }
    if (done) break;
    // The first refusal starts the 5000 ms window; for example, with t = 90000 and a peer that
    // keeps refusing, the attempt fails about 5 s after the first refusal.
    if (rc == SOCKET_CONNECT_REFUSED) {
      if (!refused) {
        refused = true;
        firstRefusal = Clock::now();
      } else if (msSince(firstRefusal) >= kRefusedRetryMs) {
        failNow = true;
      }
    }
    if (renew || failNow) SocketCloseAndReset(&sock);
    // The whole attempt, every retry included, is bounded by t from the first try.
    if (failNow || msSince(start) >= t) return 0;
    // The first two tries and every refusal pause 10 ms; later retries pause 1 ms.
    sleepMs(tries < 2 || rc == SOCKET_CONNECT_REFUSED ? 10 : 1);
  }
  // A caller that asked for non-blocking keeps the non-blocking socket; otherwise it is made
  // blocking, and a failure there closes it.
  if (!nonBlocking && !SocketSetBlocking(sock, err)) {
    SocketClose(sock, nullptr);
    return 0;
  }
  *out = sock;
  return 1;
}

// Keep-alive is set only when the environment does not disable it and SocketPeerIsLocal answers 0;
// every failure wraps err with the given context.
int setConnectedSocketOptions(SocketType sock, int nonBlocking, const char *context,
                              HostError *err) {
  if (nonBlocking && !SocketSetNonBlocking(sock, 1, err)) {
    wrapSelf(err, context);
    return 0;
  }
  if (!kKeepAliveDisabled && SocketPeerIsLocal(sock) == 0 &&
      !SetSocketOption(sock, SOCKOPT_KEEPALIVE, 1, 1, err)) {
    wrapSelf(err, context);
    return 0;
  }
  return 1;
}

// Writes the whole buffer within t ms.
int timedWrite(SocketType sock, const char *buf, int length, int t, HostError *err) {
  // As in timedConnect, zero or less means 90000 ms.
  if (t <= 0) t = 90000;
  const Clock::time_point start = Clock::now();
  int done = 0;
  bool waited = false;
  auto timedOut = [&]() {
    if (SocketTraceLevel() > 0) {
      NetTracePrintf("timedWrite on socket %d timed out after %d ms\n", sock, t);
    }
    HostErrorSetErrno(err, 138);
    HostErrorSetText(err, " timeout in timedWrite,");
    return 0;
  };
  // Any result of the first write wait other than 1 is reported with the time-out text and code
  // 138.
  if (SocketWaitForWrite(sock, t, err) != 1) return timedOut();
  while (done < length) {
    int64_t n = SocketWrite(sock, buf + done, length - done, err);
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && (err->errFlags & HOST_ERRFLAG_EINTR)) continue;
    // A would-block write waits for whatever is left of t; from the second such wait on, a 1 ms
    // pause comes before the retry.
    if (n < 0 && (err->errFlags & HOST_ERRFLAG_WOULDBLOCK)) {
      int left = t - msSince(start);
      if (left <= 0 || SocketWaitForWrite(sock, left, err) != 1) return timedOut();
      if (waited) sleepMs(1);
      waited = true;
      continue;
    }
    // A zero-byte write or any other error fails, leaving err as SocketWrite set it.
    return 0;
  }
  return 1;
}

// Reads the reply line, up to its newline, within t ms in all.  A line may
// arrive in any number of pieces; one that does not end within the buffer
// (or before the peer stops) is incomplete.
int readServerReplyLine(SocketType sock, char *buf, size_t size, int t, HostError *err) {
  // Answers the bytes read (newline included, plus any that came after it), -2 on a time-out, or 0
  // on every other failure; sConnectOne maps -2 to status 2.
  const char *context = "readServerReply ";
  const Clock::time_point start = Clock::now();
  size_t got = 0;
  char msg[256];
  for (;;) {
    int left = t - msSince(start);
    // Once no time is left, the wait is not made and is handled as a time-out.
    int w = left > 0 ? SocketWaitForRead(sock, left, err) : 0;
    if (w != 1) {
      if (got > 0) {
        snprintf(msg, sizeof msg, " incomplete response in %s", context);
      } else {
        snprintf(msg, sizeof msg, w == 0 ? "%s timeout in poll" : "%s poll failed", context);
      }
      if (w == 0) HostErrorSetErrno(err, 138);
      HostErrorSetText(err, msg);
      return w == 0 ? -2 : 0;
    }
    // At most size - 1 - got bytes are read, always leaving room for the NUL written below.
    int64_t n = SocketRead(sock, 0, buf + got, static_cast<int64_t>(size - 1 - got), err);
    if (n < 0 && (err->errFlags & (HOST_ERRFLAG_EINTR | HOST_ERRFLAG_WOULDBLOCK))) continue;
    if (n < 0) {
      snprintf(msg, sizeof msg, "%s read failed, ", context);
      wrapSelf(err, msg);
      return 0;
    }
    if (n == 0) {
      snprintf(msg, sizeof msg, got > 0 ? " incomplete response in %s" : "%s EOF from read. ",
               context);
      HostErrorSetErrno(err, 10054);
      HostErrorSetText(err, msg);
      return 0;
    }
    // A reply whose first byte is 0 or 1 is refused outright, with the message about an older
    // version.
    if (got == 0 && (buf[0] == 0 || buf[0] == 1)) {
      HostErrorSetText(err, " got invalid response (old version client?)");
      return 0;
    }
    got += static_cast<size_t>(n);
    buf[got] = '\0';
    if (std::memchr(buf, '\n', got) != nullptr) return static_cast<int>(got);
    if (got >= size - 1) {
      snprintf(msg, sizeof msg, " incomplete response in %s", context);
      HostErrorSetText(err, msg);
      return 0;
    }
  }
}

// The step failures that have no line of their own: "NetSConnect line %d ,
// %s", and the form with who and where for a failure that names the host
// and port it was trying.
void traceStepFailure(int line, const char *host, const char *port, HostError *err) {
  // These traces appear only at trace level 3 or higher.
  if (SocketTraceLevel() < 3) return;
  if (host != nullptr) {
    NetTracePrintf("NetSConnect line %d who %s where %s , %s\n", line, host,
                   port != nullptr ? port : "", HostErrorText(err));
  } else {
    NetTracePrintf("NetSConnect line %d , %s\n", line, HostErrorText(err));
  }
}

// One attempt at one address of host: connect, options, request, reply, TLS
// check.
int sConnectOne(const char *host, const char *port, const struct sockaddr *addr, socklen_t length,
                uint32_t connectKind, uint32_t serviceType, int t, int nonBlocking,
                SocketType *sockOut, int *status, HostError *err, int *sslKind) {
  // The budget t is split per address: for t = 5000, connect 2500, write 625 and reply 2500 ms;
  // for t = 200, the floors give 100, 50 and 100.
  const int connectMs = t > 201 ? t / 2 : 100;
  const int writeMs = t > 407 ? t / 8 : 50;
  const int replyMs = connectMs;
  const int trace = SocketTraceLevel();
  SocketType sock = -1;
  bool timedOut = false, noSocket = false;
  *status = 1;
  if (!timedConnect(addr, length, connectMs, nonBlocking, &sock, err, &timedOut, &noSocket)) {
    if (timedOut) *status = 2;
    if (trace > 0) NetTracePrintf("timedConnect IB failed, %s \n", HostErrorText(err));
    if (noSocket) {
      traceStepFailure(__LINE__, nullptr, nullptr, err);
    } else {
      traceStepFailure(__LINE__, host, port, err);
    }
    return 0;
  }
  *status = 0;
  // Closes the socket and answers 0; status keeps whatever was set before the failing step.
  auto fail = [&](const char *step) {
    if (trace >= 3) NetTracePrintf("NetSConnect_ %s failed %s\n", step, HostErrorText(err));
    SocketClose(sock, nullptr);
    return 0;
  };
  if (!setConnectedSocketOptions(sock, nonBlocking, "setConnectedSocketOptions", err)) {
    return fail("setConnectedSocketOptions");
  }
  char line[128];
  int n = snprintf(line, sizeof line, "%s:%s", NetConnectKindName(connectKind),
                   NetServiceTypeName(serviceType));
  // A negative snprintf result or a line of 54 characters or more is refused before anything is
  // sent.
  if (n < 0 || static_cast<size_t>(n) >= kConnectLineMax) {
    HostErrorSetText(err, "writeConnectKind: request too long");
    return fail("writeConnectKind");
  }
  if (trace >= 3) NetTracePrintf("%s sock %d  %s\n", "writeConnectKind ", sock, line);
  // The newline is added only after the trace, so the trace shows the line without it.
  line[n++] = '\n';
  line[n] = '\0';
  if (!timedWrite(sock, line, n, writeMs, err)) {
    // The code timedWrite sets on a time-out becomes status 2.
    if (err->errCode == 138) *status = 2;
    return fail("writeConnectKind");
  }
  char reply[NET_CONNECT_REPLY_SIZE];
  int got = readServerReplyLine(sock, reply, sizeof reply, replyMs, err);
  if (got <= 0) {
    if (got == -2) *status = 2;
    return fail("readServerReply");
  }
  char msg[HOST_ERROR_MESSAGE_SIZE];
  int peerStatus = 0;
  if (!NetParseConnectReply(reply, static_cast<size_t>(got), sslKind, &peerStatus, msg,
                            sizeof msg)) {
    HostErrorSetText(err, msg);
    return fail("readServerReply");
  }
  // The TLS kind is checked only for a peer at ready status or above; a peer that offers anonymous
  // TLS is accepted when we expect none, and on a mismatch status stays 0.
  if (peerStatus >= NET_STATUS_READY) {
    const int expected = NetSslKindForConnectKind(connectKind);
    if (*sslKind != expected && !(*sslKind == NET_SSL_ANON && expected == NET_SSL_NONE)) {
      snprintf(msg, sizeof msg, "SSL mismatch: we are %s  peer is %s ", NetSslKindName(expected),
               NetSslKindName(*sslKind));
      HostErrorSetText(err, msg);
      traceStepFailure(__LINE__, nullptr, nullptr, err);
      SocketClose(sock, nullptr);
      return 0;
    }
  }
  *status = peerStatus;
  *sockOut = sock;
  return 1;
}

// Addresses of one host in the order they are tried.
int tryHost(const char *port, const char *host, int numericOnly, uint32_t connectKind,
            uint32_t serviceType, int t, int nonBlocking, SocketType *sock, int *status,
            HostError *err, int *sslKind) {
  struct addrinfo *list = nullptr;
  HostError lookupErr{};
  // "::1" is looked up as IPv6: the lookup's IPv4-first pass would answer 127.0.0.1.
  const int startWithIpv6 = std::strcmp(host, "::1") == 0 ? 1 : 0;
  // A failed name lookup reports status 1 with err wrapped as "connect failed".
  if (!SocketGetHostAddress(numericOnly ? AI_NUMERICHOST : 0, host, port, &list, &lookupErr,
                            startWithIpv6)) {
    *status = 1;
    HostErrorWrap(err, "connect failed", &lookupErr);
    traceStepFailure(__LINE__, host, port, err);
    return 0;
  }
  int ok = 0;
  HostError last{};
  // Addresses are tried in order until one succeeds, skipping families other than IPv4 and IPv6;
  // each one gets the whole t, and status and sslKind come from the last address tried.
  for (const struct addrinfo *a = list; a != nullptr && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    HostErrorClear(&last);
    ok = sConnectOne(host, port, a->ai_addr, a->ai_addrlen, connectKind, serviceType, t,
                     nonBlocking, sock, status, &last, sslKind);
    // An empty error text is replaced so the final message is never empty.
    if (!ok && last.message[0] == '\0') HostErrorSetText(&last, "NetSConnect_ failed");
  }
  freeaddrinfo(list);
  if (!ok) {
    // An error text that already mentions "connect" is kept as it is; any other is wrapped with
    // "connect failed".
    if (std::strstr(HostErrorText(&last), "connect") != nullptr) {
      HostErrorCopy(err, &last);
    } else {
      HostErrorWrap(err, "connect failed", &last);
    }
  }
  return ok;
}

}  // namespace

bool NetKeepAliveDisabled() {
  return kKeepAliveDisabled;
}

int NetSConnect(const char *port, const char *host, uint32_t connectKind, uint32_t serviceType,
                int timeoutMs, int nonBlocking, SocketType *sock, int *status, HostError *err,
                int *sslKind) {
  *sock = -1;
  *status = 1;
  *sslKind = NET_SSL_NONE;
  HostErrorClear(err);
  // A time-out of zero or less means 5000 ms.
  if (timeoutMs <= 0) timeoutMs = 5000;
  int ok;
  if (host == nullptr || host[0] == '\0' || std::strcmp(host, "::1") == 0) {
    ok = tryHost(port, "::1", 1, connectKind, serviceType, timeoutMs, nonBlocking, sock, status,
                 err, sslKind);
    if (!ok) {
      if (SocketTraceLevel() > 0) {
        NetTracePrintf("connect to ::1 port %s failed, retrying on 127.0.0.1\n", port);
      }
      HostErrorClear(err);
      ok = tryHost(port, "127.0.0.1", 1, connectKind, serviceType, timeoutMs, nonBlocking, sock,
                   status, err, sslKind);
    }
  } else if (std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0) {
    ok = tryHost(port, "127.0.0.1", 1, connectKind, serviceType, timeoutMs, nonBlocking, sock,
                 status, err, sslKind);
  } else {
    ok = tryHost(port, host, 0, connectKind, serviceType, timeoutMs, nonBlocking, sock, status, err,
                 sslKind);
  }
  if (!ok && SocketTraceLevel() > 0) {
    NetTracePrintf("NetSConnect_ returning failure,  %s\n", HostErrorText(err));
  }
  return ok;
}
