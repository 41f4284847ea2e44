// The thread-safe library's logins and logout: the pieces shared by the
// password and certificate logins and the logout.
#ifndef TW_TS_LOGIN_H
#define TW_TS_LOGIN_H

#include <cstddef>
#include <cstdint>

#include "ts_session.h"

// The longest password a file or a variable may hold, and its buffer.
constexpr size_t TS_PASSWORD_MAX = 2048;
constexpr size_t TS_PASSWORD_SIZE = TS_PASSWORD_MAX + 1;

// The password by the flags: the text of the file (TWK_LOGIN_PW_FILE) or of
// the variable (TWK_LOGIN_PW_ENVVAR) the argument names, read into out
// (TS_PASSWORD_SIZE bytes, wiped by the caller), or the argument itself (""
// for null).  Null on failure, with the message in *failure.
const char *tsResolvePassword(const char *arg, uint32_t flags, char *out, const char **failure);

// 1 when the service text ends, in any letter case, with "twklnkobj".
int tsIsLinkableService(const char *service);

// The repository-server and service texts as sent to the launcher and the
// session process: the text (or its default) parsed over the defaults of
// TARNWELL_NRS_ALL, the host user put in when the text left it to its
// default, the launcher name (nexil, may be null) put in when given.
// Answer 1, or 0 with the reason in errText.
int tsHoltNrs(const char *holtName, const char *hostUser, const char *nexil, char *out, size_t size,
              char *errText);
int tsServiceNrs(const char *service, const char *hostUser, const char *nexil,
                 uint32_t *resourceType, char *out, size_t size, char *errText);

// What the login's replies leave besides the transport's state: a warning
// kept aside (see ts_login.cpp) and the session process's id.
struct TsLoginReplies {
  bool warning = false;
  TwkErrorSType warningRecord;
  int32_t vellProcessId = 0;
};
// The first reply (to request 0): the peer's byte order and SRP from its
// capabilities, the warning, the session process's id, then 2172 unless the
// report header size is 40.  The final reply (to request 177): 4051 without
// the success bit, then the warning; answers the reply's flags and sets
// *readOnly (when given).  Both raise (PlxException) as the login's steps do.
void tsReadFirstReply(TsTransport *t, TsLoginReplies *replies);
uint32_t tsReadFinalReply(TsTransport *t, TsLoginReplies *replies, int32_t *readOnly);

// The Kerberos exchange of a passwordless login over the session's
// connection (requests 186 and 187); raises 4051 on any failure.
// REQUIRES: TLS started, first reply read.
void tsDoPasswordlessLogin(TsTransport *t);
// The security context the exchange drives: the Kerberos one unless a test
// installs a scripted one (null restores it).
struct SsoSupContext;
struct TsSsoOps {
  char *(*servicePrincipal)(const char *host, char *out, size_t size);
  int (*clientInit)(SsoSupContext *ctx, const char *targetPrincipal);
  int (*clientConnect)(SsoSupContext *ctx);
};
void tsSsoSetOpsForTest(const TsSsoOps *ops);
// Whether the session process runs on this host (its service principal then
// names no host): a loopback address, or the name "localhost" itself, in any
// case (a whole name: "local" or "host" is someone else).
bool tsSsoPeerIsLocal(const char *peerName);
// Where the certificate login takes the private key's bytes from (malloc'd;
// answer 1, or 0 on failure): the TLS state's own key unless a test installs
// another source (null restores it).
struct PlxSslState;
using TsKeyBytesFn = int (*)(PlxSslState *state, uint8_t **out, int *size);
void tsX509SetKeyBytesSource(TsKeyBytesFn fn);
// The longest token accepted from the session process; a longer
// announcement fails the login before anything is allocated.
constexpr uint32_t TS_SSO_MAX_TOKEN = 65536;

// Ends a record the login made: magic cleared, transport destroyed, record
// back to the pool.
void tsLoginDiscard(TwkSession *s);

#endif
