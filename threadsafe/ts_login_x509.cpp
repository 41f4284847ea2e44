// The thread-safe certificate login: TwkTsX509Login.
//
// The client proves itself to a certificate launcher in TLS; the launcher
// starts the session process as a fork and hands that connection over, TLS
// and all.  The client sends its private key (request 190) and finishes
// with request 177, password kind 4.
//
// Failures are recorded in the transport's error record (the first one
// wins; texts of later steps are appended to its message) and copied whole
// into the caller's record; a record left without a number says 4147.
// Argument failures say 4051, the number of the classic certificate login.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "err_num.h"
#include "host_error.h"
#include "host_process.h"
#include "login_secrets.h"
#include "login_x509_args.h"
#include "net_launcher.h"
#include "nrs.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "socket.h"
#include "ssl_certs.h"
#include "ts_exception_filter.h"
#include "ts_login.h"
#include "twk_login.h"
#include "twk_records.h"
#include "utl_string.h"

namespace {

constexpr int kTsFilterBase = 17000;

constexpr int32_t kProtocolNumber = 37000;
constexpr int32_t kObjRepHdrSize = 40;
constexpr int kRequestX509Login = 190;
constexpr int kRequestFinishLogin = 177;
constexpr int kPasswordKindCertificate = 4;
constexpr int kMaxKeyBytes = 32767;
constexpr int kLauncherTimeoutSecs = 90;
constexpr uint32_t kCertsInstalled = 0x4;
constexpr uint32_t kFinalWarning = 0x4;
constexpr uint32_t kFinalReadOnly = 0x20;
constexpr size_t kMessageSize = 2048;
constexpr size_t kNrsTextSize = 6144;

// The login's own state besides its argument copies.
struct X509Run {
  TwkSession *s = nullptr;
  LoginX509Args args;
  uint32_t flags = 0;
  int *outFlag = nullptr;
  char port[NET_PORT_TEXT_SIZE] = "";
  char host[NET_NODE_NAME_SIZE] = "";
  bool warning = false;
  TwkErrorSType warningRecord{};
};

// Records number (unless an error is recorded already) and appends text to
// the record's message, then throws.
[[noreturn]] void x509Fail(TsTransport *t, int number, const char *text) {
  TwkErrorSType &r = t->errorRecord;
  if (r.number == 0) {
    r.number = number;
    r.category = TWK_ERR_CATEGORY_CLIENT;
  }
  if (text != nullptr) UtlStrlcat(r.message, text, TWK_ERR_STR_SIZE);
  throw PlxException(r.number);
}

// The launcher: its connection, in the certificate TLS, becomes the
// session's connection when the answered port is empty or begins with "0".
void x509Launcher(X509Run *run) {
  TsTransport *t = &run->s->transport;
  char nrs[kNrsTextSize];
  char msg[HOST_ERRTEXT_SIZE] = "";
  if (!LoginX509VellNrs(&run->args, nrs, sizeof nrs, msg, nullptr)) {
    char text[HOST_ERRTEXT_SIZE + 64];
    snprintf(text, sizeof text, "%s, missing login args, PlxGetVellX509NRS failed", msg);
    x509Fail(t, TWK_ERR_LOGIN, text);
  }
  SocketType sock = -1;
  if (!NetRequestService(nrs, run->port, run->host, msg, &sock, kLauncherTimeoutSecs,
                         t->netConnection.sslState, NET_CK_STARTTLS_MUTUALAUTH)) {
    if (sock >= 0) SocketClose(sock, nullptr);
    x509Fail(t, TWK_ERR_LOGIN, msg);
  }
  if (run->port[0] != '\0' && run->port[0] != '0') {
    // A session process on a port of its own cannot be reached with the
    // certificate TLS of the launcher's connection.
    if (sock >= 0) SocketClose(sock, nullptr);
    char text[NET_PORT_TEXT_SIZE + 64];
    snprintf(text, sizeof text, ", the launcher kept no connection (port %s)", run->port);
    x509Fail(t, TWK_ERR_LOGIN, text);
  }
  PlxNetConnection *conn = &t->netConnection;
  conn->socket = sock;
  PlxSslState *state = conn->sslState;
  conn->sslOn = sock >= 0 && state != nullptr && state->connection != nullptr ? 1 : 0;
  if (conn->sslOn && state->nonBlocking) {
    HostError h;
    HostErrorClear(&h);
    if (!SocketSetNonBlocking(sock, 1, &h)) x509Fail(t, TWK_ERR_CONNECTION_LOST, HostErrorText(&h));
  }
}

TsKeyBytesFn gKeyBytesSource = nullptr;

int defaultKeyBytes(PlxSslState *state, uint8_t **out, int *size) {
  return state->getPrivateKeyBytes(out, size);
}

void x509SendKey(X509Run *run) {
  TsTransport *t = &run->s->transport;
  PlxNetConnection *conn = &t->netConnection;
  if (conn->socket < 0 || !conn->sslOn || conn->sslState == nullptr) {
    x509Fail(t, TWK_ERR_LOGIN, ", usingSsl==0");
  }
  SocketSetBufferSizesFromEnv(conn->socket);
  LoginKeyBytes key;
  const TsKeyBytesFn source = gKeyBytesSource != nullptr ? gKeyBytesSource : defaultKeyBytes;
  if (!source(conn->sslState, &key.bytes, &key.size)) {
    x509Fail(t, TWK_ERR_LOGIN, ", getPrivateKeyBytes failed");
  }
  if (key.size > kMaxKeyBytes) x509Fail(t, TWK_ERR_LOGIN, ", private key size exceeds 32767");
  int pid = -1;
  if (!HostGetPid(&pid)) pid = -1;
  PlxBeginCmdTs(t, kRequestX509Login);
  PlxSendCanonInt(t, kProtocolNumber);
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(t, static_cast<int32_t>(run->flags | TWK_TS_CLIENT));
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(t, pid);
  PlxSendByteArray(t, key.bytes, key.size);
  PlxFinishCmdTs(t);
  // The command went out whole; its copy in the output buffer held the key.
  if (t->outputBuf != nullptr) LoginWipe(t->outputBuf, static_cast<size_t>(t->outBufSize));
}

// A warning announced by a reply goes aside, out of the transport's record
// (where it would hide the error of a later step); 2231 when unreadable.
void readWarning(X509Run *run) {
  TsTransport *t = &run->s->transport;
  TwkErrorSType record;
  memset(&record, 0, sizeof record);
  if (!PlxReadErrRecord(t, &record)) x509Fail(t, TWK_ERR_PACKET_KIND, nullptr);
  memcpy(&run->warningRecord, &record, sizeof record);
  run->warning = true;
  t->errorRecord.number = 0;
}

void x509FirstReply(X509Run *run) {
  TsTransport *t = &run->s->transport;
  PlxReadResult(t);
  const uint32_t caps = static_cast<uint32_t>(PlxReadCanonInt(t));
  const uint8_t order = (caps & 0x1) ? 1 : 0;
  t->swapMode = order;
  t->serverIsBigEndian = order;
  t->swizzleTravBufs = order;
  t->vellUsesSrp = 0;
  const int32_t hdrSize = PlxReadCanonInt(t);
  const uint8_t warning = PlxReadBool(t);
  t->vellProcessId = PlxReadCanonInt(t);
  (void)PlxReadCanonInt(t);
  if (warning) readWarning(run);
  if (hdrSize != kObjRepHdrSize) x509Fail(t, TWK_ERR_OBJ_REP_SIZE, nullptr);
  PlxReleaseRecv(t);
}

void x509Finish(X509Run *run) {
  TsTransport *t = &run->s->transport;
  if (t->netConnection.socket < 0)
    x509Fail(t, TWK_ERR_LOGIN, ", rpcX509Login4 net connection lost");
  PlxBeginCmdTs(t, kRequestFinishLogin);
  PlxSendInt32(t, kPasswordKindCertificate, PlxArg::INT);
  PlxFinishCmdTs(t);
  const uint32_t final = static_cast<uint32_t>(PlxReadCanonInt(t));
  if (run->outFlag != nullptr) *run->outFlag = (final & kFinalReadOnly) ? 1 : 0;
  if (final & kFinalWarning) readWarning(run);
  // The reply is read: another thread's call must find the receive lock
  // free.
  PlxReleaseRecv(t);
  PlxLockTs(t);
  t->loggedIn = 1;
  PlxUnlockTs(t);
}

// Allocation, arguments and certificates: false after recording the
// failure in the transport's record.
bool x509Setup(X509Run *run, TwkX509LoginArg *arg) {
  TsTransport *t = &run->s->transport;
  char msg[kMessageSize] = "";
  auto fail = [t](int number, const char *what, const char *reason) {
    TwkErrorSType &r = t->errorRecord;
    r.number = number;
    r.category = TWK_ERR_CATEGORY_CLIENT;
    snprintf(r.message, TWK_ERR_STR_SIZE, "%s%s", what, reason);
    return false;
  };
  if (arg == nullptr)
    return fail(TWK_ERR_LOGIN_FAILED, "expand509Args failed, ", "no TwkX509LoginArg");
  t->quietLogin = (static_cast<uint32_t>(arg->loginFlags) & TWK_LOGIN_QUIET) ? 1 : 0;
  bool ok;
  try {
    ok = LoginX509ExpandArgs(&run->args, arg, "TwkTsX509Login", msg, sizeof msg);
    if (ok) run->flags = static_cast<uint32_t>(arg->loginFlags);
  } catch (const std::bad_alloc &) {
    return fail(TS_ERR_MALLOC, "malloc failure for Forked509LoginArgs", "");
  }
  if (!ok) return fail(TWK_ERR_LOGIN_FAILED, "expand509Args failed, ", msg);
  msg[0] = '\0';
  if (!PlxSslSetClientCertsForSession(&t->netConnection, &run->args.certs, PLX_SSL_CERT_CLIENT,
                                      msg)) {
    return fail(TWK_ERR_LOGIN_FAILED, "PlxSslSetClientCertsForSession failed, ", msg);
  }
  run->flags |= kCertsInstalled;
  t->fullCompressionEnabled = 1;
  t->sendThreshold = 8192;
  return true;
}

TwkSession *tsX509Login(TwkX509LoginArg *arg, int *outFlag, TwkErrorSType *err) {
  if (outFlag != nullptr) *outFlag = 0;
  TwkSession *s = tsSessionAlloc(err);
  if (s == nullptr) {
    if (err != nullptr && err->number == 0 && err->fatal == 0) {
      tsPostError(err, TS_ERR_MALLOC, "unable to malloc TwkTs session", TsGuard::ifEmpty);
      err->fatal = 1;
    }
    return nullptr;
  }
  s->loginErr = err;
  s->loginOutFlag = reinterpret_cast<int32_t *>(outFlag);
  TsTransport *t = &s->transport;
  bool ok = false;
  {
    X509Run run;
    run.s = s;
    run.outFlag = outFlag;
    s->x509Args = &run;
    if (x509Setup(&run, arg)) {
      try {
        x509Launcher(&run);
        x509SendKey(&run);
        x509FirstReply(&run);
        x509Finish(&run);
        ok = true;
      } catch (const PlxException &) {
        // Recorded in the transport's record.
      } catch (const std::bad_alloc &) {
        if (t->errorRecord.number == 0) t->errorRecord.number = TS_ERR_MALLOC;
      }
    }
    s->x509Args = nullptr;
    if (ok && run.warning && err != nullptr) memcpy(err, &run.warningRecord, sizeof *err);
    LoginWipe(&run.warningRecord, sizeof run.warningRecord);
  }
  if (!ok) {
    if (t->errorRecord.number == 0) t->errorRecord.number = TWK_ERR_LOGIN;
    t->errorRecord.category = TWK_ERR_CATEGORY_CLIENT;
    if (err != nullptr) memcpy(err, &t->errorRecord, sizeof *err);
    tsLoginDiscard(s);
    return nullptr;
  }
  s->loginErr = nullptr;
  return s;
}

}  // namespace

void tsX509SetKeyBytesSource(TsKeyBytesFn fn) {
  gKeyBytesSource = fn;
}

extern "C" {

TWK_EXPORT TwkSession *TwkTsX509Login(TwkX509LoginArg *arg, int *outFlag, TwkErrorSType *err) {
  TS_FILTER_GUARD();
  return tsX509Login(arg, outFlag, err);
}

}  // extern "C"
