// The certificate login: TwkX509Login.
//
// The client proves itself to the launcher with its certificate in TLS; the
// launcher starts the session process as a fork and hands that connection,
// TLS and all, over as the session's connection.  The client then sends its
// private key (request 190) and finishes with request 177, password kind 4.
//
// Every failure leaves its error in slot 0 for TwkErr, releases the new
// session (which closes its socket and frees its TLS state) and makes
// session 0 current; the key bytes are wiped before they are freed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "err_num.h"
#include "host_error.h"
#include "login_secrets.h"
#include "login_x509_args.h"
#include "net_launcher.h"
#include "nrs.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_error.h"
#include "rpc_login.h"
#include "rpc_login_x509.h"
#include "rpc_session_table.h"
#include "rpc_unwind_run.h"
#include "socket.h"
#include "ssl_certs.h"
#include "twk_login.h"
#include "twk_x509_login.h"
#include "utl_string.h"

namespace {

constexpr int32_t kProtocolNumber = 37000;
constexpr int kRequestX509Login = 190;
constexpr int kRequestFinishLogin = 177;
constexpr int kPasswordKindCertificate = 4;
constexpr int kMaxKeyBytes = 32767;
constexpr int kLauncherTimeoutSecs = 90;
constexpr uint32_t kConnectMutualAuth = 2;  // "StartTls-MutualAuth"
constexpr uint32_t kFinalWarning = 0x4;
constexpr uint32_t kFinalReadOnly = 0x20;
constexpr size_t kMessageSize = 2048;
constexpr size_t kNrsTextSize = 6144;

RpcKeyBytesFn gKeyBytesSource = nullptr;

// The login's own state: the shared run record and the argument copies.
struct X509Login {
  RpcLoginRun run;
  LoginX509Args args;
  TwkX509LoginArg *arg = nullptr;

  X509Login() {
    memset(&run, 0, sizeof run);
    rpcLoginInitRecord(&run.rec);
    run.vellProcessId = -1;
  }
  ~X509Login() { LoginWipe(&run.warningRecord, sizeof run.warningRecord); }
  X509Login(const X509Login &) = delete;
  X509Login &operator=(const X509Login &) = delete;
};

PlxSession *transportOf(X509Login *login) {
  return TwkSupSlot(login->run.rec.sessionId)->transport;
}

// The session goes, the error stays in slot 0, and the steps unwind.
[[noreturn]] void x509Fail(X509Login *login, int number, const char *message, const char *reason) {
  rpcLoginReleaseAndUnwind(&login->run, number, message, reason);
}

// A failure that prints its line on standard output (as the system does)
// and, unlike the system, also leaves it as the login's error.
[[noreturn]] void x509FailPrinted(X509Login *login, const char *line) {
  fputs(line, stdout);
  fflush(stdout);
  char text[256];
  UtlStrlcpy(text, line, sizeof text);
  text[strcspn(text, "\n")] = '\0';
  x509Fail(login, TWK_ERR_LOGIN_FAILED, text, nullptr);
}

// Starts the session process; the launcher's connection, still in the
// certificate TLS, becomes the session's connection.
void rpcX509Login1(X509Login *login) {
  RpcLoginRecord *rec = &login->run.rec;
  char nrs[kNrsTextSize];
  char msg[HOST_ERRTEXT_SIZE] = "";
  if (!LoginX509VellNrs(&login->args, nrs, sizeof nrs, msg, &rec->serviceResourceType)) {
    x509Fail(login, TWK_ERR_SESSION_CREATE, nullptr, msg);
  }
  PlxSession *t = transportOf(login);
  char port[NET_PORT_TEXT_SIZE] = "";
  char host[NET_NODE_NAME_SIZE] = "";
  int socket = -1;
  if (!NetRequestService(nrs, port, host, msg, &socket, kLauncherTimeoutSecs,
                         t->netConnection.sslState, kConnectMutualAuth)) {
    rec->startState = -1;
    x509Fail(login, TWK_ERR_SESSION_CREATE, nullptr, msg);
  }
  UtlStrlcpy(rec->port, port, sizeof rec->port);
  UtlStrlcpy(rec->host, host, sizeof rec->host);
  if (rec->port[0] != '\0' && rec->port[0] != '0') {
    if (socket >= 0) SocketClose(socket, nullptr);
  } else if (socket >= 0) {
    PlxNetConnection *conn = &t->netConnection;
    conn->socket = socket;
    PlxSslState *s = conn->sslState;
    conn->sslOn = s != nullptr && s->connection != nullptr ? 1 : 0;
    if (conn->sslOn && s->nonBlocking) {
      HostError err;
      HostErrorClear(&err);
      if (!SocketSetNonBlocking(socket, 1, &err)) {
        x509Fail(login, TWK_ERR_CONNECTION_LOST, HostErrorText(&err), nullptr);
      }
    }
  }
  rec->startState = 1;
}

int defaultKeyBytes(PlxSslState *state, uint8_t **out, int *size) {
  return state->getPrivateKeyBytes(out, size);
}

// Request 190 with the private key.
void rpcX509Login2(X509Login *login) {
  PlxSession *t = transportOf(login);
  PlxNetConnection *conn = &t->netConnection;
  // The launcher answered a port instead of handing its connection over:
  // this login has no way to reach that session process.
  if (conn->socket < 0) {
    x509Fail(login, TWK_ERR_LOGIN_FAILED, "In X509 login, the launcher kept no connection",
             nullptr);
  }
  SocketSetBufferSizesFromEnv(conn->socket);
  if (!conn->sslOn || conn->sslState == nullptr)
    x509FailPrinted(login, "In X509 login, usingSsl==0\n");
  LoginKeyBytes key;
  const RpcKeyBytesFn source = gKeyBytesSource != nullptr ? gKeyBytesSource : defaultKeyBytes;
  if (!source(conn->sslState, &key.bytes, &key.size)) {
    x509FailPrinted(login, "In X509 login, getPrivateKeyBytes failed\n");
  }
  if (key.size > kMaxKeyBytes) {
    x509FailPrinted(login, "In X509 login, private key size exceeds 32767\n");
  }
  PlxBeginCmd(t, kRequestX509Login);
  PlxSendCanonInt(t, kProtocolNumber);
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(
      t, static_cast<int32_t>(login->run.rec.flags & ~static_cast<uint32_t>(TWK_TS_CLIENT)));
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(t, static_cast<int32_t>(getpid()));
  PlxSendByteArray(t, key.bytes, key.size);
  PlxFinishCmd(t);
  // The command went out whole; its copy in the output buffer held the key.
  if (t->outputBuf != nullptr) LoginWipe(t->outputBuf, static_cast<size_t>(t->outBufSize));
}

// The first reply; TLS is on already and stays on.
void rpcX509Login3(X509Login *login) {
  rpcLoginReadFirstReply(&login->run, false);
}

void rpcX509Login4(X509Login *login) {
  PlxSession *t = transportOf(login);
  if (t->netConnection.socket < 0) {
    x509Fail(login, TWK_ERR_CONNECTION_LOST, "rpcX509Login4 net connection lost", nullptr);
  }
  PlxBeginCmd(t, kRequestFinishLogin);
  PlxSendInt32(t, kPasswordKindCertificate, PlxArg::INT);
  PlxFinishCmd(t);
  TwkSupSlot(login->run.rec.sessionId)->opcodeInProgress = 0;
}

void rpcX509Login5(X509Login *login) {
  rpcX509ReadFinalReply(&login->run, &login->arg->sessionIsReadOnly);
}

int runX509Steps(X509Login *login) {
  return RpcRunUnwinding([login] {
    rpcX509Login1(login);
    rpcX509Login2(login);
    rpcX509Login3(login);
    rpcX509Login4(login);
    rpcX509Login5(login);
    TwkSupSetCurrentSession(login->run.rec.sessionId);
    finishLogin(login->run.warning ? &login->run.warningRecord : nullptr, login->run.rec.flags,
                login->run.vellProcessId);
  });
}

// Steps 2 to 9 of the export, every C++ object inside; answers the status
// (or -1 for a failure before the steps, recorded in slot 0).
int x509Login(TwkX509LoginArg *arg) {
  X509Login login;
  login.arg = arg;
  const uint32_t quiet = (static_cast<uint32_t>(arg->loginFlags) & TWK_LOGIN_QUIET) ? 1 : 0;
  const int id = TwkSupNewRemoteSession(static_cast<int>(quiet));
  if (id == 0) {
    TwkSupSetCurrentSession(0);
    return -1;
  }
  login.run.rec.sessionId = id;
  TwkSupSetCurrentSession(id);
  PlxSession *t = TwkSupSlot(id)->transport;
  login.run.rec.transport = t;
  t->fullCompressionEnabled = 1;
  t->sendThreshold = 8192;
  if (t->netConnection.traceFile != nullptr) {
    fprintf(t->netConnection.traceFile, "in login, session fullCompressionEnabled %d\n",
            t->fullCompressionEnabled);
  }
  char msg[kMessageSize] = "";
  bool ok = false;
  try {
    ok = LoginX509ExpandArgs(&login.args, arg, "TwkX509Login", msg, sizeof msg);
    if (ok) {
      login.run.rec.flags = static_cast<uint32_t>(arg->loginFlags);
      login.run.rec.flags |= TWK_LOGIN_FULL_COMPRESSION_ENABLED;
      msg[0] = '\0';
      ok = PlxSslSetClientCertsForSession(&t->netConnection, &login.args.certs, PLX_SSL_CERT_CLIENT,
                                          msg) != 0;
    }
  } catch (const std::bad_alloc &) {
    UtlStrlcpy(msg, "out of memory", sizeof msg);
  }
  if (!ok) {
    TwkSupReleaseSession(id);
    TwkSupSetCurrentSession(0);
    TwkSupFillErrorRecord(0, TWK_ERR_LOGIN_FAILED, msg);
    return -1;
  }
  TwkSupClearError();
  TwkSupSlot(id)->subordinate = (arg->loginFlags & TWK_LOGIN_IS_SUBORDINATE) ? 1 : 0;
  const int status = runX509Steps(&login);
  if (status != TWK_UNWIND_NONE) rpcLoginUnwound(&login.run);
  return status;
}

}  // namespace

void rpcX509ReadFinalReply(RpcLoginRun *run, int *sessionIsReadOnly) {
  PlxSession *t = TwkSupSlot(run->rec.sessionId)->transport;
  const uint32_t final = static_cast<uint32_t>(PlxReadCanonInt(t));
  *sessionIsReadOnly = (final & kFinalReadOnly) ? 1 : 0;
  if (final & kFinalWarning) rpcLoginReadWarning(run);
  PlxLock(t);
  t->loggedIn = 1;
  PlxUnlock(t);
  TwkSupSetCurrentSession(run->rec.sessionId);
  if (!TwkSupSlot(run->rec.sessionId)->subordinate && TwkSupContext()->actionOop == OOP_NIL) {
    rpcLoginDeclareActions(run);
  }
}

void rpcX509SetKeyBytesSource(RpcKeyBytesFn fn) {
  gKeyBytesSource = fn;
}

int rpcRefuseBeforeInit(int number, const char *text) {
  if (TwkSupInitialised()) return 0;
  TwkSupInitCallState();
  TwkSupClearInitialised();
  TwkSupSetCurrentSession(0);
  TwkSupFillErrorRecord(0, number, text);
  return 1;
}

extern "C" {

TWK_EXPORT int TwkX509Login(TwkX509LoginArg *arg) {
  if (rpcRefuseBeforeInit(TWK_ERR_LOGIN_FAILED, "TwkX509Login called before TwkInit")) return 0;
  if (arg == nullptr) {
    TwkSupSetCurrentSession(0);
    TwkSupFillErrorRecord(0, TWK_ERR_LOGIN_FAILED,
                          "The TwkX509LoginArg argument to TwkX509Login is NULL.");
    return 0;
  }
  if (TwkSupContext()->actionOop != OOP_NIL) {
    TwkSupSetCurrentSession(0);
    TwkSupFillErrorRecord(0, TWK_ERR_LOGIN_FAILED, "X509 login not allowed within user action");
    return 0;
  }
  const int status = x509Login(arg);
  if (status == TWK_UNWIND_NONE) return 1;
  if (status > 0) (void)rethrowToErrJump();
  return 0;
}

}  // extern "C"
