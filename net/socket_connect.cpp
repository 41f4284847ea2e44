// Connecting and binding, with one retry on the twin of the address.
#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "host_errno_map.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"

namespace {

// The errors with which an address of the other family is refused.
bool wantsTwin(int code) {
  return code == 10014 || code == 10022 || code == 10047;
}

// "connect(%d,%s,port=%hu)" and "bind(%d,%s, port %d)" name the address in
// the form SocketIpv6AddrToText gives (dotted for IPv4 and IPv4-mapped).
int addrText(const struct sockaddr *addr, char *text, size_t size) {
  // Emptying the text first gives a defined result for a family that SocketAddrToText leaves
  // unprinted; that call then answers port 0.
  text[0] = '\0';
  return SocketAddrToText(addr, text, size);
}

}  // namespace

// The errno part appears only when errNumber is positive. A non-zero flush writes the trace out at
// once.
void SocketTraceAddress(SocketType sock, const struct sockaddr *addr, const char *message,
                        int errNumber, int flush) {
  char text[SOCKET_ADDR_TEXT_SIZE];
  int port = addrText(addr, text, sizeof text);
  char errText[32] = "";
  if (errNumber > 0) snprintf(errText, sizeof errText, " errno %d", errNumber);
  if (addr->sa_family == AF_INET6) {
    NetLogPrefixTid("%s , sock %d, AF_INET6  port %d addr %s%s\n", message, sock, port, text,
                    errText);
  } else {
    NetLogPrefixTid("%s , sock %d, AF_INET, port %d addr %s%s\n", message, sock, port, text,
                    errText);
  }
  if (flush) NetTraceFlush();
}

int SocketConnect(SocketType sock, const struct sockaddr *addr, socklen_t length, HostError *err) {
  const int trace = SocketTraceLevel();
  if (trace > 0) SocketTraceAddress(sock, addr, "starting SocketConnect", 0, 1);
  struct sockaddr_storage twin;
  socklen_t twinLen = 0;
  bool firstTry = true;
  int code;
  // Each pass tries the current address. A failure either returns, tries the same address again,
  // or switches once to the twin.
  for (;;) {
    if (connect(sock, addr, length) == 0) {
      if (trace > 0) NetLogPrefixFlush("SocketConnect: sock %d ok\n", sock);
      if (trace > 4) SocketTracePeer(sock);
      return SOCKET_CONNECT_OK;
    }
    code = SocketLastError();
    // Retried without limit; the trace names this code EINTR.
    if (code == 10004) {
      if (trace > 0) {
        char ts[64];
        NetIsoTimeStamp(ts, sizeof ts);
        NetTracePrintf("%s [tid 0x%" PRIx64 "]: SocketConnect: %d EINTR", ts, NetThreadId(), sock);
      }
      continue;
    }
    // Already connected, traced as SOCK_EISCONN, counts as success.
    if (code == 10056) {
      if (trace > 0) NetLogPrefixFlush("SocketConnect: sock %d SOCK_EISCONN , success\n", sock);
      return SOCKET_CONNECT_OK;
    }
    // Linux reports a non-blocking connect under way as EINPROGRESS.
    if (code == 10035 || code == 10036 || code == 10037) {
      if (trace > 0) {
        NetLogPrefixFlush("SocketConnect: sock %d SOCK_EINPROGRESS , success\n", sock);
      }
      return SOCKET_CONNECT_IN_PROGRESS;
    }
    if (code == 10048) {
      if (trace > 0) NetLogPrefixFlush("SocketConnect: sock %d SOCK_EADDRINUSE , failed\n", sock);
      SocketRecord(err, 10048, "%s", "");
      return SOCKET_CONNECT_ADDR_IN_USE;
    }
    if (code == 10061) {
      if (trace > 0) NetLogPrefixFlush("SocketConnect: sock %d ECONNREFUSED , failed\n", sock);
      // The runtime's ECONNREFUSED, as callers and the session process expect.
      SocketRecord(err, 107, "%s", "");
      return SOCKET_CONNECT_REFUSED;
    }
    if (trace > 0) {
      char text[256];
      HostStrError(code, text, sizeof text);
      NetLogPrefixFlush("SocketConnect failed: sock %d errno %d , %s \n", sock, code, text);
    }
    // firstTry lets only one switch happen, so the twin's own twin, the original address, is not
    // tried again.
    if (firstTry && wantsTwin(code) && SocketTwinAddr(addr, length, &twin, &twinLen)) {
      firstTry = false;
      addr = reinterpret_cast<const struct sockaddr *>(&twin);
      length = twinLen;
      if (trace > 0) SocketTraceAddress(sock, addr, "retrying SocketConnect", 0, 1);
      continue;
    }
    break;
  }
  if (err != nullptr) {
    HostErrorSetErrno(err, code);
    err->formatted = 0;
    // The message names the address last tried, which is the twin after a switch. The port is cast
    // to match %hu.
    if (addr->sa_family == AF_INET || addr->sa_family == AF_INET6) {
      char text[SOCKET_ADDR_TEXT_SIZE];
      int port = addrText(addr, text, sizeof text);
      snprintf(err->message, sizeof err->message, "connect(%d,%s,port=%hu)", sock, text,
               static_cast<unsigned short>(port));
    }
    if (trace > 0) NetLogPrefixFlush("SocketConnect failed: %s\n", HostErrorText(err));
  }
  return SOCKET_CONNECT_FAILED;
}

// Tries addr, then its twin once if the error is one that wantsTwin names. Answers 1 or 0. The
// recorded code is that of the last bind, but the message names the original address.
int SocketBind_(SocketType sock, const struct sockaddr *addr, socklen_t length, HostError *err) {
  const int trace = SocketTraceLevel();
  if (bind(sock, addr, length) == 0) {
    if (trace > 0) SocketTraceAddress(sock, addr, "SocketBind_ ok", 0, 1);
    return 1;
  }
  int code = SocketLastError();
  if (trace > 0) SocketTraceAddress(sock, addr, "SocketBind_ failed", code, 1);
  struct sockaddr_storage twin;
  socklen_t twinLen;
  if (wantsTwin(code) && SocketTwinAddr(addr, length, &twin, &twinLen)) {
    const auto *t = reinterpret_cast<const struct sockaddr *>(&twin);
    if (bind(sock, t, twinLen) == 0) {
      if (trace > 0) SocketTraceAddress(sock, t, "fallback bind ok", 0, 1);
      return 1;
    }
    code = SocketLastError();
    if (trace > 0) SocketTraceAddress(sock, t, "fallback bind failed", code, 1);
  }
  char text[SOCKET_ADDR_TEXT_SIZE];
  int port = addrText(addr, text, sizeof text);
  SocketRecord(err, code, "bind(%d,%s, port %d)", sock, text, port);
  if (trace > 0 && err != nullptr)
    NetLogPrefixFlush("SocketBind_ failed: %s\n", HostErrorText(err));
  return 0;
}
