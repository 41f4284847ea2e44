// The debugger connection: TwkDebugConnectToVell and
// TwkDebugStartDebugService.
//
// A session process offers a debug service named "velldebug<pid>".  The
// debugger finds it on the local host, connects through anonymous TLS into
// a new session slot and sends request 191 as the first request.  On this
// platform the local-host service lookup resolves only numeric service
// names, so a named debug service is never found and TwkDebugConnectToVell
// ends at the lookup; the connection steps after it are kept whole for a
// lookup that finds one (rpcDebugConnectToPort).
#include <cstdio>
#include <cstring>

#include "host_error.h"
#include "net_launcher.h"
#include "net_service.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_debug_connect.h"
#include "rpc_error.h"
#include "rpc_login.h"
#include "rpc_login_x509.h"
#include "rpc_session_table.h"
#include "twk_x509_login.h"
#include "utl_string.h"

namespace {

constexpr int32_t kProtocolNumber = 37000;
constexpr int kRequestStartDebug = 191;
constexpr int kConnectTimeoutMs = 20000;

struct StartDebug {
  uint64_t value;
  int32_t answer;
  bool read;  // the answer arrived (the frame's result does not tell)
};

void startDebugStub(TwkSessionSlot *slot, int code, void *context) {
  auto *call = static_cast<StartDebug *>(context);
  PlxSession *t = slot->transport;
  t->swapMode = 0;
  PlxBeginCmd(t, code);
  PlxSendCanonInt(t, kProtocolNumber);
  PlxSendInt64(t, call->value, PlxArg::U64);
  PlxFinishCmd(t);
  call->answer = PlxReadInt(t);
  call->read = true;
  traceCallEnd(slot);
}

// The session goes, 4137 (fatal) in slot 0, the error jump.
int connectFailed(int id, const char *message) {
  TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  TwkSupFillErrorRecord(0, TWK_ERR_CONNECTION_LOST, message);
  TwkSupSlot(0)->error.fatal = 1;
  TwkSupJumpToErrJump();
  return 0;
}

}  // namespace

int rpcDebugConnectToPort(const char *port) {
  RpcLoginRun run;
  memset(&run, 0, sizeof run);
  rpcLoginInitRecord(&run.rec);
  int prepared = 0;
  const RpcPrepareResult prep = rpcLoginPrepare(&run, "", "", 0, 0, &prepared, 1);
  // The debugger's record holds no secret; its copies go at once.
  rpcLoginFreeCopies(&run.rec);
  if (prep != RPC_PREPARE_OK) return 0;
  const int id = run.rec.sessionId;
  PlxNetConnection *conn = &TwkSupSlot(id)->transport->netConnection;
  int status = 0;
  int sslKind = 0;
  HostError err;
  HostErrorClear(&err);
  char msg[1024];
  const int connected = NetSConnect(port, run.rec.host, NET_CK_STARTTLS_ANON, NET_SVC_VELL,
                                    kConnectTimeoutMs, 0, &conn->socket, &status, &err, &sslKind);
  if (!connected || status != NET_STATUS_READY) {
    snprintf(msg, sizeof msg, "rpcLogin2 NetConnect failed, rejectCode %d %s, %s", status,
             NetStatusName(status), HostErrorText(&err));
    return connectFailed(id, msg);
  }
  if (!PlxSslConnect(conn, PLX_SSL_ANON_CLIENT)) return connectFailed(id, "PlxSslConnect failed");
  TwkSupSetCurrentSession(id);
  return 1;
}

extern "C" {

TWK_EXPORT int TwkDebugConnectToVell(int processId) {
  if (rpcRefuseBeforeInit(TWK_ERR_CONNECTION_LOST, "TwkDebugConnectToVell called before TwkInit")) {
    return 0;
  }
  if (processId <= 0) {
    fputs("Error, TwkConnectToDebugPort processId arg must be > 0", stderr);
    return 0;
  }
  char service[64];
  snprintf(service, sizeof service, "velldebug%d", processId);
  char port[NET_PORT_TEXT_SIZE] = "";
  HostError err;
  HostErrorClear(&err);
  int32_t registered = -1;
  if (!NetFindRunningService(service, port, &err, &registered)) {
    fprintf(stderr, "Error, Find service failed %s\n", HostErrorText(&err));
    return 0;
  }
  if (registered != processId) {
    fprintf(stderr, "Error, pid %d != LCK file pid %d\n", processId, registered);
    return 0;
  }
  return rpcDebugConnectToPort(port);
}

TWK_EXPORT int TwkDebugStartDebugService(uint64_t value) {
  if (rpcRefuseBeforeInit(TWK_ERR_BAD_SESSION, "TwkDebugStartDebugService called before TwkInit")) {
    return 0;
  }
  if (!(TwkSupContext()->flags & TWK_CTX_REMOTE)) {
    TwkSupRaiseError(TWK_ERR_BAD_SESSION, "TwkDebugStartDebugService illegal in linked session");
    return 0;
  }
  const int id = TwkSupCurrentId();
  StartDebug call{value, 0, false};
  (void)callFrameStub(kRequestStartDebug, startDebugStub, &call);
  // A failed request left its error for TwkErr (a fatal one ended the
  // session already).
  if (!call.read) return 0;
  if (call.answer == 1) {
    PlxSession *t = TwkSupSlot(id)->transport;
    PlxLock(t);
    t->loggedIn = 1;
    PlxUnlock(t);
    return 1;
  }
  TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  return 0;
}

}  // extern "C"
