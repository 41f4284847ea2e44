// The login's two network steps: the launcher starts the session process,
// and the client connects to it when the launcher's connection is not kept.
#include <cstdio>

#include "host_error.h"
#include "net_launcher.h"
#include "rpc_login.h"
#include "socket.h"
#include "utl_string.h"

namespace {

constexpr int kLoginTimeoutSecs = 90;

void closeQuietly(SocketType sock) {
  if (sock < 0) return;
  HostError err;
  HostErrorClear(&err);
  SocketClose(sock, &err);
}

}  // namespace

int rpcLoginRequestService(const char *serviceNrs, char *port, size_t portSize, char *host,
                           size_t hostSize, int *socket, char *errText) {
  char portText[NET_PORT_TEXT_SIZE] = "";
  char node[NET_NODE_NAME_SIZE] = "";
  SocketType sock = -1;
  *socket = -1;
  if (!NetRequestService(serviceNrs, portText, node, errText, &sock, kLoginTimeoutSecs, nullptr,
                         NET_CK_STARTTLS_ANON)) {
    closeQuietly(sock);
    return 0;
  }
  UtlStrlcpy(port, portText, portSize);
  UtlStrlcpy(host, node, hostSize);
  *socket = sock;
  return 1;
}

// A session process that answers the connect line with a status other than
// Ready does not serve the login: the exchange counts as failed, and the
// message names the status.
int rpcLoginConnectVell(const char *host, const char *port, char *msg, size_t msgSize) {
  SocketType sock = -1;
  int status = 0;
  int sslKind = 0;
  HostError err;
  HostErrorClear(&err);
  const int ok = NetSConnect(port, host, NET_CK_PLAINTEXT, NET_SVC_VELL, kLoginTimeoutSecs * 1000,
                             0, &sock, &status, &err, &sslKind);
  if (ok && status == NET_STATUS_READY) return sock;
  if (ok) closeQuietly(sock);
  snprintf(msg, msgSize, "rpcLogin2 NetConnect failed, rejectCode %d %s, %s", status,
           NetStatusName(status), HostErrorText(&err));
  return -1;
}
