// The port of a service: a port number as it stands, a local service by its
// port, a remote one from the services database of the node.
#include <cstdio>
#include <cstring>
#include <string>

#include "host_mutex.h"
#include "net_local_node.h"
#include "net_service.h"
#include "nrs.h"
#include "socket.h"
#include "socket_trace.h"
#include "utl_string.h"

// The copy is bounded by NET_NODE_NAME_SIZE, so out must have room for at least that many bytes.
void NetCopyHostName(char *out, const char *name) {
  UtlStrlcpy(out, name, NET_NODE_NAME_SIZE);
}

void NetCopyPortText(char *out, const char *text) {
  UtlStrlcpy(out, text, NET_PORT_TEXT_SIZE);
}

// No host id is read on this platform; every caller gets NET_NO_HOST_ID.
uint64_t NetReadHostId() {
  return NET_NO_HOST_ID;
}

// A numeric service stands for its own port, so "5000" gives portText "5000" and 1, and portText
// may be null. Any other name fails with "not found on localhost" and sets *pid to -1 when pid is
// given.
int NetFindRunningService(const char *service, char *portText, HostError *err, int32_t *pid) {
  uint16_t port = 0;
  if (SocketParsePort(service, &port)) {
    if (portText != nullptr) snprintf(portText, NET_PORT_TEXT_SIZE, "%u", port);
    return 1;
  }
  // No registry of running services on this host.
  if (pid != nullptr) *pid = -1;
  HostErrorSetErrno(err, -1);
  HostErrorPrintf(err, "service %s not found on localhost", service);
  err->formatted = 1;
  if (SocketTraceLevel() > 0) NetTracePrintf("NetFindRunningService %s failed\n", service);
  return 0;
}

int NetResolveServicePort(const char *node, int nodeIsLocal, const char *service, char *portText,
                          HostError *err) {
  uint16_t port = 0;
  if (SocketParsePort(service, &port)) {
    snprintf(portText, NET_PORT_TEXT_SIZE, "%u", port);
    return 1;
  }
  // -1 means "not yet known": the answer is worked out under the local-node lock, and loopback
  // names count as local before TnetIsLocalNode is asked.
  if (nodeIsLocal == -1) {
    HostMutexGuard guard(NetLocalNodeLock());
    nodeIsLocal = SocketIsLoopbackName(node != nullptr ? node : "") ? 1 : TnetIsLocalNode(node);
  }
  if (nodeIsLocal == 1 && NetFindRunningService(service, portText, err, nullptr)) return 1;
  // The failed running-service lookup must not leave its error behind for the database lookup to
  // append to.
  HostErrorClear(err);
  if (!SocketLookupPort(node, service, &port, err)) return 0;
  // ntohs turns the looked-up port from network byte order back before it is printed.
  snprintf(portText, NET_PORT_TEXT_SIZE, "%hu", static_cast<unsigned short>(ntohs(port)));
  return 1;
}

int NetLocalServiceLookup(NetNexilCall *call, NrsRecord *rec) {
  // A fork has no port to find, and call is left untouched.
  if (rec->resourceType == NRS_RES_FORK) return 0;
  // The service is the first word of the body (the second for a monitor).
  char words[2][NRS_BODY_SIZE] = {"", ""};
  const char *p = rec->body;
  for (int i = 0; i < 2; ++i) {
    p = HostSkipSpaces(p);
    const char *end = HostSkipToSpace(p);
    size_t n = static_cast<size_t>(end - p);
    // A word longer than the buffer is cut to NRS_BODY_SIZE-1 characters, so the terminator always
    // fits.
    if (n >= NRS_BODY_SIZE) n = NRS_BODY_SIZE - 1;
    std::memcpy(words[i], p, n);
    words[i][n] = '\0';
    p = end;
  }
  const char *service = rec->resourceType == NRS_RES_MONITOR ? words[1] : words[0];
  char portText[NET_PORT_TEXT_SIZE] = "";
  HostError err{};
  // Only servers go to the services database, and on failure the body and the local host name go
  // into call->errText. Every other type uses the running-service lookup, which on failure sets
  // call->processId to -1.
  if (rec->resourceType == NRS_RES_SERVER) {
    if (!NetResolveServicePort(rec->node, rec->nodeIsLocal, service, portText, &err)) {
      char local[SOCKET_HOST_COPY_SIZE];
      SocketGetLocalHostName(local, sizeof local);
      char msg[HOST_ERRTEXT_SIZE];
      snprintf(msg, sizeof msg, "could not find server '%s' on host '%s' because %s", rec->body,
               local, HostErrorText(&err));
      HostAppendErrText(call->errText, msg);
      return 0;
    }
  } else if (!NetFindRunningService(service, portText, &err, &call->processId)) {
    return 0;
  }
  // The port text is optional for the caller; success is flagged either way.
  if (call->portText != nullptr) NetCopyPortText(call->portText, portText);
  call->succeeded = 1;
  return 1;
}
