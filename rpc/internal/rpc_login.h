// The password login of libtwkrpc: the login record, the preparation and the
// five exchange steps, and the last step shared by every login.
#ifndef TW_RPC_LOGIN_H
#define TW_RPC_LOGIN_H

#include <cstddef>
#include <cstdint>

#include "rpc_login_nrs.h"
#include "twk_error.h"

struct PlxSession;

// The state of one login.  Plain data: a blocking login keeps it on the
// stack of a frame that may long-jump.  It owns the three copies, which
// rpcLoginFreeCopies wipes and frees.
struct RpcLoginRecord {
  char *user;
  char *password;     // empty when none
  char *vellService;  // null for the debugger connection
  PlxSession *transport;
  int32_t startState;  // -2 made, -1 prepared or launcher failed, 0 copies made, 1 started
  uint32_t serviceResourceType;
  uint32_t flags;
  int32_t haltOnError;
  int32_t sessionId;
  char holtNrs[RPC_NRS_SIZE];
  char port[11];
  char host[256];
  char errorText[2048];
};

// What one run of the steps keeps besides the record.
struct RpcLoginRun {
  RpcLoginRecord rec;
  int passwordless;
  int warning;  // a warning was announced (first or final reply)
  TwkErrorSType warningRecord;
  int32_t vellProcessId;   // from the first reply
  int *sessionIsReadOnly;  // the caller's, or null
};

void rpcLoginInitRecord(RpcLoginRecord *rec);
void rpcLoginFreeCopies(RpcLoginRecord *rec);

// Outcome of the preparation.
enum RpcPrepareResult { RPC_PREPARE_OK, RPC_PREPARE_FAILED, RPC_PREPARE_FAILED_JUMP };
RpcPrepareResult rpcLoginPrepare(RpcLoginRun *run, const char *user, const char *passwordArg,
                                 uint32_t flags, int haltOnError, int *prepared, int debugger);

// The steps run inside an internal unwind point: each either goes on or
// unwinds (status 2) with the error recorded.
void rpcLogin1(RpcLoginRun *run);
void rpcLogin2(RpcLoginRun *run);
void rpcLogin3(RpcLoginRun *run);
void rpcLogin4(RpcLoginRun *run);
void rpcLogin5(RpcLoginRun *run);
void finishLogin(const TwkErrorSType *warning, uint32_t flags, int32_t vellProcessId);

// Shared with the certificate login.  The warning record of a reply (2231
// when announced and absent); a signal into the session's record unless it
// holds a fatal one already; the declaration of the registered user actions
// (2489 on a refusal); after an unwound step, the session's record to slot
// 0, the session released and session 0 current.
void rpcLoginReadWarning(RpcLoginRun *run);
[[noreturn]] void rpcLoginSignal(int number, const char *text, bool fatal);
// The first reply of a login: the peer's capabilities and byte order, the
// report header size (2172 unless 40), the warning, the session process's
// id and signal count; the session then current.  srpFromCaps false: the
// password never travels under SRP (the certificate login).
void rpcLoginReadFirstReply(RpcLoginRun *run, bool srpFromCaps);
void rpcLoginDeclareActions(RpcLoginRun *run);
void rpcLoginUnwound(RpcLoginRun *run);
// Releases the login's session (its id becomes 0), puts the error into slot 0
// (with reason: an empty message and the reason text) and unwinds; the
// application's error jump is taken once the steps are over.
[[noreturn]] void rpcLoginReleaseAndUnwind(RpcLoginRun *run, int number, const char *message,
                                           const char *reason);

// The connection to the session process (rpc_login_net.cpp).
// Asks the launcher to start the service: 1 with the port and host texts (and
// *socket the launcher connection, -1 when none is kept), else 0 with the
// launcher's message appended to errText.
int rpcLoginRequestService(const char *serviceNrs, char *port, size_t portSize, char *host,
                           size_t hostSize, int *socket, char *errText);
// Connects to the session process at host:port: the socket, or -1 with the
// rpcLogin2 message in msg.
int rpcLoginConnectVell(const char *host, const char *port, char *msg, size_t msgSize);

#endif
