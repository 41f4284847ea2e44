// The launcher call: the request (an NRS) sent inside TLS, the answer byte,
// the optional Kerberos exchange, and the reply read in the clear or inside
// TLS.  NetRequestService is the logins' entry.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host_time.h"
#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "net_service.h"
#include "nrs.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "socket_mode.h"
#include "ssl_certs.h"
#include "utl_string.h"

namespace {

constexpr int kPlainWaitMs = 20;

// Read by the threads of the thread-safe library while a test may set them.
std::atomic<int> gStepTimeoutMs[NET_LAUNCHER_STEP_COUNT] = {
    NET_LAUNCHER_READ_MS, NET_LAUNCHER_READ_MS, NET_LAUNCHER_READ_MS, NET_LAUNCHER_READ_MS,
    NET_LAUNCHER_READ_MS};

// A TLS state of the call's own, released when the call ends.
struct OwnedSsl {
  PlxSslState *state = nullptr;
  ~OwnedSsl() { PlxSslState::free(state); }
};

void sslErrorText(PlxSslState *ssl, char *out, size_t size) {
  if (!ssl->error.format(out, size)) UtlStrlcpy(out, ssl->message, size);
}

// One chunk of the answer or of the reply (step says which) into buf (at
// most max bytes).  Answers the count, or -1 with the call's message set.
int64_t readChunk(NetNexilCall *call, PlxSslState *ssl, NetLauncherStep step, char *buf,
                  int64_t max) {
  HostError err{};
  const int timeoutMs = NetLauncherStepTimeoutMs(step);
  if (ssl != nullptr) {
    int timedOut = 0, count = 0;
    if (ssl->readWithTimeout(buf, static_cast<int>(max), timeoutMs, &timedOut, &err, &count) == 1) {
      return count;
    }
    if (timedOut && err.errCode == 138) {
      NetNexilFail(call, "timeout in doSslSocketRead - nexil didn't respond");
    } else {
      NetNexilFail(call, "socket read failed, %d, %s", err.mappedErrno, HostErrorText(&err));
    }
    return -1;
  }
  // The read time-out in waits of 20 ms (1,500 of them).
  const int plainWaits = std::max(1, timeoutMs / kPlainWaitMs);
  for (int waits = 0;;) {
    int w = SocketWaitForRead(call->socket, kPlainWaitMs, &err);
    if (w == 0) {
      if (++waits >= plainWaits) {
        NetNexilFail(call, "timeout in doSocketRead - nexil didn't respond");
        return -1;
      }
      continue;
    }
    if (w < 0) {
      NetNexilFail(call, "socket poll failed, %d, %s", err.mappedErrno, HostErrorText(&err));
      return -1;
    }
    int64_t n = SocketRead(call->socket, 0, buf, max, &err);
    if (n > 0) return n;
    if (n == 0) {
      NetNexilFail(call, "socket read EOF");
      return -1;
    }
    if (err.errFlags & (HOST_ERRFLAG_EINTR | HOST_ERRFLAG_WOULDBLOCK)) continue;
    NetNexilFail(call, "socket read failed, %d, %s", err.mappedErrno, HostErrorText(&err));
    return -1;
  }
}

// An ordinary reply: up to its NUL, at most NET_NEXIL_TEXT_SIZE - 1 bytes.
// have bytes of it may already be in call->reply.
int readOrdinary(NetNexilCall *call, PlxSslState *ssl, int64_t have) {
  for (;;) {
    call->reply[have] = '\0';
    if (std::memchr(call->reply, '\0', static_cast<size_t>(have)) != nullptr) break;
    if (have >= static_cast<int64_t>(NET_NEXIL_TEXT_SIZE) - 1) {
      // The text is cut and interpreted; the call fails however it reads.
      NetNexilParseReply(call);
      NetNexilFail(call, "response from nexil exceeds %d bytes",
                   static_cast<int>(NET_NEXIL_TEXT_SIZE) - 1);
      return 0;
    }
    int64_t n = readChunk(call, ssl, NetLauncherStep::kReply, call->reply + have,
                          static_cast<int64_t>(NET_NEXIL_TEXT_SIZE) - 1 - have);
    if (n < 0) return 0;
    if (call->collector != nullptr) TwDStringAppend(call->collector, call->reply + have, n);
    have += n;
    call->bytesRead += n;
  }
  call->replyComplete = 1;
  return 1;
}

// Whether the start of a reply says what it is: not "SIZE  ", or "SIZE",
// blanks and digits followed by one more character.  A NUL ends it too.
bool listingHeaderWhole(const char *buf, int64_t have) {
  if (std::memchr(buf, '\0', static_cast<size_t>(have)) != nullptr) return true;
  const int64_t n = have < 6 ? have : 6;
  if (std::strncmp(buf, "SIZE  ", static_cast<size_t>(n)) != 0) return true;
  int64_t p = 4;
  while (p < have && buf[p] == ' ') ++p;
  if (p >= have) return false;
  while (p < have && buf[p] >= '0' && buf[p] <= '9') ++p;
  return p < have;
}

// Ends the call's TLS session before a reply in the clear, bounded like the
// reads: on the socket made non-blocking for it, waiting for the launcher's
// close-notify no longer than the read time-out (on a blocking socket the
// drain of the exchange would wait in read() for a launcher that never sends
// it).  The result is not used: the reply decides the call.  false only when
// the socket's mode cannot be had, with the call's message set.
bool endTls(NetNexilCall *call, PlxSslState *ssl) {
  HostError err{};
  SocketNonBlockingScope nonBlocking(ssl->socket, &err);
  if (!nonBlocking.ok()) {
    NetNexilFail(call, "socket mode failed, %d, %s", err.mappedErrno, HostErrorText(&err));
    return false;
  }
  const int64_t saved = ssl->deadlineNanos;
  ssl->deadlineNanos =
      HostNanoClock() +
      static_cast<int64_t>(NetLauncherStepTimeoutMs(NetLauncherStep::kCloseNotify)) * 1000000;
  safeSslShutdown(ssl, 2, nullptr);
  ssl->deadlineNanos = saved;
  return true;
}

}  // namespace

void NetSetLauncherReadTimeoutMs(int ms) {
  for (std::atomic<int> &t : gStepTimeoutMs) t.store(ms > 0 ? ms : NET_LAUNCHER_READ_MS);
}

void NetSetLauncherStepTimeoutMs(NetLauncherStep step, int ms) {
  gStepTimeoutMs[static_cast<int>(step)].store(ms > 0 ? ms : NET_LAUNCHER_READ_MS);
}

int NetLauncherStepTimeoutMs(NetLauncherStep step) {
  return gStepTimeoutMs[static_cast<int>(step)].load();
}

void NetNexilCallInit(NetNexilCall *call, char *errText, char *portText) {
  std::memset(call, 0, sizeof *call);
  call->socket = -1;
  call->processId = -1;
  call->errText = errText;
  call->portText = portText;
  if (portText != nullptr) portText[0] = '\0';
}

int NetReadNexilReply(NetNexilCall *call, PlxSslState *ssl) {
  if (!call->listingExpected) return readOrdinary(call, ssl, 0);
  // A listing's header is judged once it is whole ("SIZE", blanks, the
  // digits and the character after them), whatever the pieces it arrived in.
  int64_t have = 0;
  while (!listingHeaderWhole(call->reply, have) &&
         have < static_cast<int64_t>(NET_NEXIL_TEXT_SIZE) - 1) {
    int64_t n = readChunk(call, ssl, NetLauncherStep::kReply, call->reply + have,
                          static_cast<int64_t>(NET_NEXIL_TEXT_SIZE) - 1 - have);
    if (n < 0) return 0;
    have += n;
    call->reply[have] = '\0';
    if (std::memchr(call->reply, '\0', static_cast<size_t>(have)) != nullptr) break;
  }
  int64_t size = 0;
  if (!NetListingAnnouncedSize(call->reply, static_cast<size_t>(have), &size)) {
    if (call->collector != nullptr) TwDStringAppend(call->collector, call->reply, have);
    call->bytesRead = have;
    if (!readOrdinary(call, ssl, have)) return 0;
    return 1;
  }
  // A size already reached completes the listing at once; a size beyond any
  // listing is refused before anything is read for it.
  if (size > NET_LISTING_MAX) {
    NetNexilFail(call, "invalid SIZE %" PRId64 " in response from nexil", size);
    return 0;
  }
  call->listingSize = size;
  if (call->collector != nullptr) TwDStringAppend(call->collector, call->reply, have);
  call->bytesRead = have;
  std::unique_ptr<char[]> chunk(new char[NET_NEXIL_TEXT_SIZE]);
  while (call->bytesRead < size) {
    int64_t want = size - call->bytesRead;
    if (want > static_cast<int64_t>(NET_NEXIL_TEXT_SIZE)) want = NET_NEXIL_TEXT_SIZE;
    int64_t n = readChunk(call, ssl, NetLauncherStep::kReply, chunk.get(), want);
    if (n < 0) return 0;
    if (call->collector != nullptr) TwDStringAppend(call->collector, chunk.get(), n);
    call->bytesRead += n;
  }
  call->replyComplete = 1;
  UtlStrlcpy(call->reply, "SUCCESS  ", sizeof call->reply);
  return 1;
}

int NetCallNexil(NetNexilCall *call, const char *nrs, char *nodeName, int timeoutSecs, int useEnv) {
  auto failed = [call]() {
    call->failed = 1;
    if (call->message[0] != '\0') HostAppendErrText(call->errText, call->message);
    SocketCloseAndReset(&call->socket);
    return 0;
  };
  std::unique_ptr<NrsRecord> rec(new NrsRecord);
  NrsInit(rec.get());
  if (!NrsParseWithDefaults(nrs, NRS_RES_TASK, rec.get(), call->errText, useEnv)) {
    call->failed = 1;
    return 0;
  }
  call->resourceType = rec->resourceType;
  if (nodeName != nullptr) NetCopyHostName(nodeName, rec->node);

  if (NrsNodeIsLocal(rec.get())) {
    if (NetLocalServiceLookup(call, rec.get())) return 1;
    if (rec->resourceType == NRS_RES_SERVER) {
      call->failed = 1;
      return 0;
    }
  }

  char port[NET_PORT_TEXT_SIZE] = "";
  HostError err{};
  if (!NetResolveServicePort(rec->node, rec->nodeIsLocal, rec->nexilName, port, &err)) {
    NetNexilFail(call, "Nexil service '%s' not found on node '%s', %s", rec->nexilName, rec->node,
                 HostErrorText(&err));
    if (rec->nodeIsLocal == 1) {
      HostAppendErrText(call->errText, call->message);
      NetNexilFail(call, "Nexil service '%s' is not running on '%s' ", rec->nexilName, rec->node);
    }
    return failed();
  }

  if (rec->resourceType == NRS_RES_DBF) {
    rec->resourceType = NRS_RES_TASK;
    UtlStrlcpy(rec->body, "rundrumwick", sizeof rec->body);
  }
  if (rec->node[0] == '\0') SocketGetLocalHostName(rec->node, sizeof rec->node);

  // "<protocol>;<kind>;<host id>;" and the launcher form of the NRS, with
  // its NUL counted in the length.
  call->requestKind = 1;
  int head = snprintf(call->request, sizeof call->request, "%u;%d;%" PRIu64 ";",
                      NET_PROTOCOL_NUMBER, call->requestKind, NetReadHostId());
  if (!NrsToText(rec.get(), call->request + head, sizeof call->request - head, call->errText)) {
    call->failed = 1;
    return 0;
  }
  call->requestLength = static_cast<int32_t>(std::strlen(call->request)) + 1;

  SocketType sock = -1;
  int status = 0, sslKind = 0;
  const int timeoutMs = timeoutSecs > 0 ? timeoutSecs * 1000 : 5000;
  int ok = NetSConnect(port, rec->node, call->connectKind, NET_SVC_NEXIL, timeoutMs, 0, &sock,
                       &status, &err, &sslKind);
  if (!ok || status != NET_STATUS_READY) {
    const char *word = status == NET_STATUS_TIMEOUT            ? "timeout"
                       : (status == NET_STATUS_INVALID || !ok) ? "failed"
                                                               : "not found";
    NetNexilFail(call, "Nexil service '%s' on node '%s' port %s, %s, %s", rec->nexilName, rec->node,
                 port, word, ok ? NetStatusName(status) : HostErrorText(&err));
    if (ok) SocketClose(sock, nullptr);
    return failed();
  }
  call->socket = sock;

  OwnedSsl own;
  PlxSslState *ssl = call->sslState;
  if (sslKind == NET_SSL_ANON && ssl == nullptr) {
    own.state = PlxSslState::allocate();
    ssl = own.state;
    if (!ssl->init(PLX_SSL_ANON_CLIENT, SocketTraceLevel() < 2, 0)) {
      NetNexilFail(call, " sslState init failed ");
      return failed();
    }
  } else if (ssl == nullptr) {
    NetNexilFail(call, " sslState init failed ");
    return failed();
  }
  if (!ssl->makeSslSocketWithFd(sock)) {
    NetNexilFail(call, " makeSslSocketWithFd failed ");
    return failed();
  }
  if (!ssl->sslConnect()) {
    char text[256];
    sslErrorText(ssl, text, sizeof text);
    NetNexilFail(call, " sslConnect failed, %s", text);
    return failed();
  }
  if (sslKind == NET_SSL_CERTS) {
    SslPeerCertAttribs attribs{};
    char checkErr[HOST_ERRTEXT_SIZE] = "";
    int checked = ssl->checkPeerCert(&attribs, checkErr);
    attribs.free();
    if (!checked) {
      NetNexilFail(call, "%s", checkErr);
      return failed();
    }
  }

  // Transact: the request, the answer byte, and the Kerberos frames when
  // the launcher asks for them.
  if (ssl->sslWrite(call->request, call->requestLength) != call->requestLength) {
    char text[256];
    sslErrorText(ssl, text, sizeof text);
    ssl->errorToHostError(&err);
    NetNexilFail(call, "sslWrite failed, %d, %s", err.mappedErrno, text);
    return failed();
  }
  uint8_t answer = 0;
  if (readChunk(call, ssl, NetLauncherStep::kAnswer, reinterpret_cast<char *>(&answer), 1) != 1) {
    return failed();
  }
  if ((answer & 1) == 0) {
    NetNexilFail(call, "Nexil returned an error to the initial request");
    return failed();
  }
  if ((answer & 2) != 0 && !NetNexilKerberosHandshake(call, ssl)) return failed();

  PlxSslState *replySsl = ssl;
  if (rec->resourceType != NRS_RES_FORK && !call->keepTls) {
    if (!endTls(call, ssl)) return failed();
    if (own.state != nullptr) {
      PlxSslState::free(own.state);
      own.state = nullptr;
    }
    replySsl = nullptr;
  }
  if (!NetReadNexilReply(call, replySsl)) return failed();
  if (!NetNexilParseReply(call)) return failed();
  call->succeeded = 1;
  if (!call->socketWanted) SocketCloseAndReset(&call->socket);
  return 1;
}

int NetRequestService(const char *nrs, char *portText, char *nodeName, char *errText,
                      SocketType *sock, int timeoutSecs, PlxSslState *sslState,
                      uint32_t connectKind) {
  if (sock != nullptr) *sock = -1;
  std::unique_ptr<NetNexilCall> call(new NetNexilCall);
  NetNexilCallInit(call.get(), errText, portText);
  call->sslState = sslState;
  call->connectKind = connectKind;
  call->socketWanted = sock != nullptr;
  int ok = NetCallNexil(call.get(), nrs, nodeName, timeoutSecs, 1);
  if (ok && sock != nullptr) *sock = call->socket;
  return ok;
}
