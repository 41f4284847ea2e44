// Listings, finding a service, and cleaning a registration, each a launcher
// call that runs a "twlist" command on the launcher of a remote host.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "net_launcher.h"
#include "net_local_node.h"
#include "net_service.h"
#include "nrs.h"
#include "socket.h"
#include "utl_string.h"

namespace {

// A TwDString freed when it goes away.
struct Collector {
  // Initialised and freed in pairs, so each early return in the callers still frees the text.
  TwDString ds;
  Collector() { TwDStringInit(&ds); }
  ~Collector() { TwDStringFree(&ds); }
};

// An explicit name wins. Otherwise the environment default is used, and NrsDefaultNexilName gives
// 0 when that default is only the built-in one, so NRS_DEFAULT_NEXIL is the final fallback.
std::string launcherName(const char *nexilName) {
  if (nexilName != nullptr && nexilName[0] != '\0') return nexilName;
  char name[NRS_NAME_SIZE];
  if (NrsDefaultNexilName(name, sizeof name)) return name;
  return NRS_DEFAULT_NEXIL;
}

// The command's NRS.  Host and launcher name are escaped: the header of an
// NRS is expanded and parsed, so a "!", "#", blank or "$NAME" in them would
// change what the launcher runs.
bool listNrs(const char *host, const std::string &nexil, const std::string &command,
             std::string *out, char *errText) {
  // With host "h1", launcher "nx" and command "twlist -n s" the result is
  // "!@h1#nexil:nx#cmd!twlist -n s". Without a host there is no "@" part. The command follows the
  // body "!" and is not escaped.
  char text[NET_NEXIL_TEXT_SIZE] = "!";
  bool ok = true;
  if (host != nullptr && host[0] != '\0') {
    ok = UtlStrlcat(text, "@", sizeof text) < sizeof text &&
         NrsAppendEscaped(text, sizeof text, host);
  }
  // A UtlStrlcat result that is not below sizeof text counts as not fitting. The chain stops at
  // the first failure and is reported as too large.
  ok = ok && UtlStrlcat(text, "#nexil:", sizeof text) < sizeof text &&
       NrsAppendEscaped(text, sizeof text, nexil.c_str()) &&
       UtlStrlcat(text, "#cmd!", sizeof text) < sizeof text &&
       UtlStrlcat(text, command.c_str(), sizeof text) < sizeof text;
  if (!ok) {
    HostAppendErrText(errText, "Result is too large.");
    return false;
  }
  *out = text;
  return true;
}

// One call of a listing command; the socket is kept for the peer address.
int runCommand(const std::string &nrs, TwDString *collector, bool listing, char *errText,
               char *peerAddr) {
  // The call object is freed on every return from this function.
  std::unique_ptr<NetNexilCall> call(new NetNexilCall);
  NetNexilCallInit(call.get(), errText, nullptr);
  call->collector = collector;
  call->connectKind = NET_CK_STARTTLS_ANON;
  // The socket is kept open after the call so that the peer address can still be read from it
  // below.
  call->socketWanted = 1;
  call->listingExpected = listing ? 1 : 0;
  call->keepTls = 1;
  int ok = NetCallNexil(call.get(), nrs.c_str(), nullptr, 0, 1);
  // The peer address is read only when asked for and only while the socket is open (at least 0).
  if (peerAddr != nullptr && call->socket >= 0) {
    // The address only: a reverse lookup could wait on a name server.
    HostError err{};
    int isLocal = 0;
    SocketGetPeerInfo(call->socket, nullptr, 0, peerAddr, NET_PEER_ADDR_SIZE, &err, &isLocal, 0);
  }
  // The socket is closed whether or not the call succeeded.
  SocketCloseAndReset(&call->socket);
  return ok;
}

// Service names go into the command, which the launcher takes as it stands
// (the body of an NRS is neither expanded nor unescaped): a blank, TAB or
// newline would split it into further arguments.
bool serviceNameAllowed(const char *service, HostError *err) {
  // A null or empty name is rejected as well, with the same message.
  if (service != nullptr && service[0] != '\0' && std::strpbrk(service, " \t\n\r") == nullptr) {
    return true;
  }
  HostErrorSetErrno(err, -1);
  HostErrorPrintf(err, "invalid service name '%s': blanks, TABs and newlines are not allowed",
                  service != nullptr ? service : "");
  err->formatted = 1;
  return false;
}

bool hostIsLocal(const char *host) {
  return NetIsLocalNode(host) != 0;
}

// The launcher's own error text becomes the last line of the message.
void couldNotConnect(HostError *err, const std::string &nexil, const char *host,
                     const char *message) {
  HostErrorSetErrno(err, -1);
  HostErrorPrintf(err, "Could not connect to nexil '%s' on '%s':\n%s", nexil.c_str(),
                  host != nullptr ? host : "", message);
  err->formatted = 1;
}

}  // namespace

// The first call runs "twlist <args>" into collector. The peer address comes only from that call.
// When hostId is given, a second call, "resolveHostId", fills a private buffer, and *hostId stays
// 0 unless the answer starts with "SUCCESS  " (two blanks); "SUCCESS  42" gives 42. The second
// call's status is then returned.
int NetRunListCmd(const char *args, const char *host, TwDString *collector, char *errText,
                  const char *nexilName, uint64_t *hostId, char *peerAddr) {
  const std::string nexil = launcherName(nexilName);
  std::string nrs;
  if (!listNrs(host, nexil, std::string("twlist ") + (args != nullptr ? args : ""), &nrs,
               errText)) {
    return 0;
  }
  int ok = runCommand(nrs, collector, true, errText, peerAddr);
  // A failed listing, or a caller that wants no host id, ends here with the first call's status.
  if (!ok || hostId == nullptr) return ok;
  Collector answer;
  if (!listNrs(host, nexil, "resolveHostId", &nrs, errText)) return 0;
  ok = runCommand(nrs, &answer.ds, false, errText, nullptr);
  *hostId = 0;
  if (ok && std::strncmp(answer.ds.text, "SUCCESS  ", 9) == 0) {
    *hostId = std::strtoull(answer.ds.text + 9, nullptr, 10);
  }
  return ok;
}

int NetServerFind(const char *service, const char *host, NetServiceEntry *entry, HostError *err,
                  const char *nexilName) {
  if (service == nullptr) service = "";
  // The entry is reset first, so even the local failure below hands back a clean entry that
  // carries the service name.
  entry->reset();
  // For the local host nothing is listed: the result is always NET_SERVICE_NOT_FOUND.
  if (hostIsLocal(host)) {
    NetSetString(&entry->name, service, std::strlen(service));
    HostErrorSetErrno(err, -1);
    HostErrorPrintf(err, "service %s not found on localhost", service);
    err->formatted = 1;
    return NET_SERVICE_NOT_FOUND;
  }
  // The name is checked before it is copied into the entry or put into the command.
  if (!serviceNameAllowed(service, err)) return 0;
  NetCopyHostName(entry->node, host);
  NetSetString(&entry->name, service, std::strlen(service));
  Collector listing;
  char errText[HOST_ERRTEXT_SIZE] = "";
  // "-n <service>" limits the listing to the one name that is being looked for.
  const std::string args = std::string("-n ") + service;
  if (!NetRunListCmd(args.c_str(), host, &listing.ds, errText, nexilName, nullptr, nullptr)) {
    couldNotConnect(err, launcherName(nexilName), host, errText);
    return 0;
  }
  // The parser fills the entry, and its result is what the caller gets.
  return NetParseServiceEntry(listing.ds.text, static_cast<size_t>(listing.ds.length), entry);
}

int NetServerForeach(const char *host, NetServiceCallback callback, void *arg, HostError *err,
                     const char *nexilName) {
  // For the local host there is nothing to list: -1 is returned without touching err.
  if (hostIsLocal(host)) return -1;
  Collector listing;
  char errText[HOST_ERRTEXT_SIZE] = "";
  uint64_t hostId = 0;
  char peerAddr[NET_PEER_ADDR_SIZE] = "";
  if (!NetRunListCmd(nullptr, host, &listing.ds, errText, nexilName, &hostId, peerAddr)) {
    couldNotConnect(err, launcherName(nexilName), host, errText);
    return -1;
  }
  // The host, the host id from the second launcher call and the peer address go to the parser
  // along with the listing.
  return NetParseServiceList(listing.ds.text, static_cast<size_t>(listing.ds.length), host, hostId,
                             peerAddr, callback, arg);
}

int NetServerClean(const char *service, const char *host, HostError *err, const char *nexilName) {
  // A null or empty host counts as local.
  const bool haveHost = host != nullptr && host[0] != '\0';
  const bool local = !haveHost || hostIsLocal(host);
  const std::string nexil = launcherName(nexilName);
  // For a remote host the launcher must first accept a plain connect. Its port is resolved on that
  // host with nodeIsLocal 0, so the running-service lookup is skipped, and the socket is closed as
  // soon as the connect succeeds.
  if (haveHost && !local) {
    // The launcher must answer the connect exchange before anything is asked.
    char port[NET_PORT_TEXT_SIZE] = "";
    SocketType sock = -1;
    int status = 0, sslKind = 0;
    HostError connErr{};
    if (!NetResolveServicePort(host, 0, nexil.c_str(), port, &connErr) ||
        !NetSConnect(port, host, NET_CK_STARTTLS_ANON, NET_SVC_NEXIL, 60000, 0, &sock, &status,
                     &connErr, &sslKind)) {
      HostErrorSetErrno(err, -1);
      HostErrorPrintf(err, "Could not connect to nexil '%s' on '%s'", nexil.c_str(), host);
      err->formatted = 1;
      return 0;
    }
    SocketClose(sock, nullptr);
  }
  // Cleaning a local registration always fails, with this message.
  if (local) {
    HostErrorSetErrno(err, -1);
    HostErrorPrintf(err, "NetInfoDestroy not supported on Linux");
    err->formatted = 1;
    return 0;
  }
  // The service name is checked only after the connect test, so an unreachable host is reported
  // before a bad name.
  if (!serviceNameAllowed(service, err)) return 0;
  Collector answer;
  char errText[HOST_ERRTEXT_SIZE] = "";
  const std::string args = std::string("-c -n ") + service;
  if (!NetRunListCmd(args.c_str(), host, &answer.ds, errText, nexilName, nullptr, nullptr)) {
    // A failed clean command sets errno 2 and passes the launcher's text on as it stands, while
    // connect failures use -1.
    HostErrorSetErrno(err, 2);
    HostErrorPrintf(err, "%s", errText);
    err->formatted = 1;
    return 0;
  }
  size_t n = strnlen(answer.ds.text, static_cast<size_t>(answer.ds.length));
  // The result is the code of the last character of the answer, read up to the first NUL within
  // its length; an answer ending in byte 3 gives 3, and an empty answer gives 0.
  return n > 0 ? static_cast<uint8_t>(answer.ds.text[n - 1]) : 0;
}
