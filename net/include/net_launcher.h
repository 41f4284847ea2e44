// The launcher client: the connect exchange that opens a connection to a
// launcher (or to any server process that listens the same way) and the
// launcher call that sends a network resource string inside TLS and reads
// the launcher's answer: the port of a started or found service, an error
// text, or a listing.
//
// Failures are answers with texts, never raised: the connect exchange fills
// the caller's HostError, a launcher call appends its message to the
// caller's error text (HOST_ERRTEXT_SIZE bytes, joined by "; ").  Sockets are
// closed on every failure path.  Calls run on the caller's thread and share
// only the process-wide switch to IPv4 and the local-node cache.
#ifndef TW_NET_LAUNCHER_H
#define TW_NET_LAUNCHER_H

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "socket.h"
#include "tw_dstring.h"

struct PlxSslState;

// Connect kinds (the first word of the connect line).
enum : uint32_t {
  NET_CK_INVALID = 0,
  NET_CK_TIMEOUT = 1,
  NET_CK_STARTTLS_MUTUALAUTH = 2,
  NET_CK_STARTTLS_ANON = 3,
  NET_CK_STARTTLS_REVERSEAUTH = 4,
  NET_CK_SRP = 5,
  NET_CK_PLAINTEXT = 6,
  NET_CK_TWLIST_PLAINTEXT = 7,
  NET_CK_STOP_DRUMWICK_PLAINTEXT = 8,
  NET_CK_DRUMWICK_2CONN_PLAINTEXT = 9,
  NET_CK_DRUMWICK_START_PUSHER = 10,
  NET_CK_STARTTLSOOB_MUTUALAUTH = 11,
  NET_CK_STARTTLSOOB_ANON = 12,
  NET_CK_PLAINTEXT_OOB = 13,
};

// Service types (the second word).
enum : uint32_t {
  NET_SVC_UNKNOWN = 0,
  NET_SVC_NEXIL = 1,
  NET_SVC_HOLT = 2,
  NET_SVC_VEXMARL = 3,
  NET_SVC_VELL = 4,
  NET_SVC_X509VELL = 5,
  NET_SVC_DRUMWICK = 6,
  NET_SVC_FERRANDEL = 7,
  NET_SVC_OSKATINE = 8,
  NET_SVC_VELLDEBUG = 9,
  NET_SVC_BREVALLO = 10,
};

// Reply statuses; a launcher call goes on only with NET_STATUS_READY.
enum : int {
  NET_STATUS_INVALID = 0,
  NET_STATUS_NOTFOUND = 1,
  NET_STATUS_TIMEOUT = 2,
  NET_STATUS_FULL = 3,
  NET_STATUS_READY = 4,
};

// TLS kinds.
enum : int {
  NET_SSL_NONE = 0,
  NET_SSL_CERTS = 1,
  NET_SSL_ANON = 2,
  NET_SSL_SRP = 4,
};

constexpr size_t NET_NEXIL_TEXT_SIZE = 6144;  // request, reply and message of a call
constexpr size_t NET_PORT_TEXT_SIZE = 771;    // a port text: 770 characters
constexpr size_t NET_NODE_NAME_SIZE = 257;
constexpr size_t NET_CONNECT_REPLY_SIZE = 16512;
constexpr size_t NET_PEER_ADDR_SIZE = 65;
constexpr uint32_t NET_PROTOCOL_NUMBER = 37000;
constexpr uint64_t NET_NO_HOST_ID = 4294967295u;

const char *NetConnectKindName(uint32_t kind);  // "Invalid" from 14 on
const char *NetServiceTypeName(uint32_t type);  // "invalid" from 11 on
const char *NetStatusName(int status);          // "invalid" beyond 12
const char *NetSslKindName(int kind);           // "unknown" for other values
int NetSslKindForConnectKind(uint32_t kind);

// Opens a TCP connection to host and port (a decimal port number or a
// service name) and trades the connect lines.
// timeoutMs <= 0 means 5,000 ms.  1: connected, the peer's reply read, the
// socket open in *sock (blocking unless nonBlocking), its status and TLS
// kind stored; the caller tests the status (below 4 is still a success).
// 0: *status 1 (no connection), 2 (timed out) or 0 (failed after
// connecting), the error in err, no socket.
int NetSConnect(const char *port, const char *host, uint32_t connectKind, uint32_t serviceType,
                int timeoutMs, int nonBlocking, SocketType *sock, int *status, HostError *err,
                int *sslKind);

// The state of one launcher call; zeroed (NetNexilCallInit) before each call.
struct NetNexilCall {
  char *portText;         // the caller's NET_PORT_TEXT_SIZE buffer, or null
  char *errText;          // the caller's HOST_ERRTEXT_SIZE error text
  TwDString *collector;   // listing replies (and, when set, every received text)
  PlxSslState *sslState;  // the caller's certificate TLS state, or null
  int64_t bytesRead;
  int64_t listingSize;    // the size a listing announced
  int32_t requestLength;  // terminating NUL included
  int32_t requestKind;
  SocketType socket;  // -1 when none
  int32_t processId;  // of the answer; -1
  uint32_t resourceType;
  uint32_t connectKind;
  uint8_t replyComplete;
  uint8_t failed;
  uint8_t socketWanted;  // keep the socket after a successful call
  uint8_t succeeded;
  uint8_t kerberosRunning;
  uint8_t listingExpected;
  uint8_t keepTls;  // the reply is read inside TLS (listings)
  char request[NET_NEXIL_TEXT_SIZE];
  char reply[NET_NEXIL_TEXT_SIZE];
  char message[NET_NEXIL_TEXT_SIZE];  // the latest failure
};

// Zeroes the call and sets socket -1, process id -1, the error text and port buffer.
void NetNexilCallInit(NetNexilCall *call, char *errText, char *portText);

// One launcher call for the NRS.  nodeName (NET_NODE_NAME_SIZE) receives the
// node when given; timeoutSecs 0 means 5 s.  useEnv applies TARNWELL_NRS_ALL.
// 1 on success (port in call->portText, socket in call->socket when wanted);
// 0 with the message appended to the call's error text.
int NetCallNexil(NetNexilCall *call, const char *nrs, char *nodeName, int timeoutSecs, int useEnv);

// Asks the launcher for the service that nrs names (the logins): connect
// kind 3 without a TLS state (anonymous TLS) or 2 with the certificate
// state.  1 with the port text (NET_PORT_TEXT_SIZE) and, when sock is given,
// the launcher's socket kept open in *sock (in the clear: TLS was ended
// before the reply); else 0 with the message in errText and *sock -1.
// *sock is also -1 when the service was answered without a launcher (a
// local service named by its port).  The caller owns the socket: a login
// keeps it as its session connection when the port text is empty or begins
// with "0", and closes it otherwise.  A certificate state given here stays
// the caller's; its TLS session has been ended and the caller releases it.
int NetRequestService(const char *nrs, char *portText, char *nodeName, char *errText,
                      SocketType *sock, int timeoutSecs, PlxSslState *sslState,
                      uint32_t connectKind);

// Runs "twlist <args>" on the launcher of host and leaves the listing in
// collector.  nexilName null or empty: the one TARNWELL_NRS_ALL names, else
// "tw64xil".  hostId (when given) receives the launcher's host id from a
// second call; peerAddr (NET_PEER_ADDR_SIZE) the launcher's address text.
int NetRunListCmd(const char *args, const char *host, TwDString *collector, char *errText,
                  const char *nexilName, uint64_t *hostId, char *peerAddr);

// Pure readers, also fed to the fuzzers.

// Interprets a connect reply line of length bytes ending in its newline:
// TLS kind and status.  1, or 0 with the reason in msg (msgSize bytes).
int NetParseConnectReply(const char *line, size_t length, int *sslKind, int *status, char *msg,
                         size_t msgSize);
// Interprets a launcher reply ("SUCCESS  <port>" or "ERROR  <text>") into
// the call: port text, process id of monitor and spawn answers, message.
int NetNexilParseReply(NetNexilCall *call);
// The size a listing's first chunk announces ("SIZE  <n>"): 1 and the size,
// 0 when the chunk does not begin so.
int NetListingAnnouncedSize(const char *chunk, size_t length, int64_t *size);
// Reads a Kerberos frame's length word (4 bytes, little-endian): 1 and the
// token's length when the peer sends a token that a launcher can send
// (high bit clear, not 0, at most NET_KERBEROS_MAX_TOKEN); 0 for no token;
// -1 for a length no launcher sends (the exchange fails before anything is
// allocated).
constexpr uint32_t NET_KERBEROS_MAX_TOKEN = 64 * 1024;
int NetKerberosFrameLength(const uint8_t word[4], uint32_t *length);

#endif
