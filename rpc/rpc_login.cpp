// The password login: TwkLogin, TwkLoginEx and TwkLoginEx_.
//
// The login record and the run state are plain data on the export's stack,
// because the export may long-jump into the application once the steps are
// over.  The steps run inside an internal unwind point (a try block): a step
// that fails records its error and unwinds; after the try block has ended
// the export wipes and frees the copies, releases the half-made session and
// only then takes the application's error jump.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "err_num.h"
#include "host_error.h"
#include "host_fatal.h"
#include "host_time.h"
#include "login_flags.h"
#include "login_secrets.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_ssl_state.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_login.h"
#include "rpc_net_settings.h"
#include "rpc_session_table.h"
#include "rpc_unwind_run.h"
#include "rpc_user_action.h"
#include "socket.h"
#include "twk_login.h"
#include "utl_string.h"

namespace {

// Sent first after the command code in rpcLogin2.
constexpr int32_t kProtocolNumber = 37000;
// The header size the first reply must announce; any other value fails the login as a fatal
// TWK_ERR_OBJ_REP_SIZE, after any warning record has been read.
constexpr int kObjRepHdrSize = 40;
// Added to the flags when TW_DEBUG_LOGIN is set in the environment.
constexpr uint32_t kDebugLoginFlag = 0x4000;

// Final-reply and first-reply bits.
constexpr uint32_t kCapByteOrder = 0x1;
// Honoured only when rpcLoginReadFirstReply is told to take SRP from the capabilities.
constexpr uint32_t kCapSrp = 0x2;
constexpr uint32_t kFinalWarning = 0x4;
// Without this bit the final reply fails the login with a fatal TWK_ERR_LOGIN_FAILED.
constexpr uint32_t kFinalSuccess = 0x8;
// With this bit the TLS connection stays up and full compression is turned on; without it TLS is
// shut down gracefully.
constexpr uint32_t kFinalKeepTls = 0x10;
// Reported through sessionIsReadOnly when the caller gave one.
constexpr uint32_t kFinalReadOnly = 0x20;

// Puts the error in slot 0 with session 0 current and answers RPC_PREPARE_FAILED, so a failing
// check can return this call directly.
RpcPrepareResult prepareFailed(int number, const char *text) {
  TwkSupSetCurrentSession(0);
  TwkSupFillErrorRecord(0, number, text);
  return RPC_PREPARE_FAILED;
}

// Records number in the session's record, unless it already holds a fatal
// error, and unwinds.  A fatal record moves to slot 0 on the way.
[[noreturn]] void loginSignal(int number, const char *text, bool fatal) {
  TwkErrorSType *err = &TwkSupCurrentSlot()->error;
  // Only a record that has a category and the fatal mark is kept; any other record is overwritten.
  if (!(err->category != OOP_NIL && err->fatal)) {
    TwkSupFillError(number, text);
    if (fatal) err->fatal = 1;
  }
  TwkSupSignalSessionError();
  UNWIND(TWK_UNWIND_ERROR);  // not reached: the record is never a user-action request
}

// The launcher part failed: 4042 with an empty message and the text as the
// reason.
[[noreturn]] void rpcLoginFailed(RpcLoginRun *run, const char *text) {
  rpcLoginReleaseAndUnwind(run, TWK_ERR_SESSION_CREATE, nullptr, text);
}

// Looked up by session id on each call, so it follows whatever slot the id names at that moment.
PlxSession *transportOf(RpcLoginRun *run) {
  return TwkSupSlot(run->rec.sessionId)->transport;
}

// The warning record of a reply, or 2231 when it was announced but is absent.
void readWarning(RpcLoginRun *run) {
  TwkErrorSType record;
  // A failed read unwinds here, so the copy below only ever takes a record that was read.
  if (!PlxReadErrRecord(transportOf(run), &record)) loginSignal(TWK_ERR_PACKET_KIND, "", true);
  memcpy(&run->warningRecord, &record, sizeof record);
  run->warning = 1;
}

// The logout after a refused action declaration; its own failures are of no
// interest any more.
void logoutQuietly(PlxSession *s) {
  // Its own unwind point, with the outer handler saved and put back, keeps a failing logout from
  // unwinding the login; the status it leaves is dropped.
  void *saved = UnwindGetHandler();
  int point = 0;
  UnwindInstallHandler(&point, TWK_UNWIND_NONE);
  try {
    PlxBeginCmd(s, RPC_LOGOUT);
    PlxFinishCmd(s);
    PlxReadResult(s);
  } catch (const PlxException &) {
  } catch (const std::bad_alloc &) {
  }
  UnwindSetHandler(saved);
  (void)UnwindTakeStatus();
  TwkSupFinishPendingRelease();
}

// Declares every registered action; a refusal logs the session out and
// fails the login with 2489.
void declareActions(RpcLoginRun *run) {
  // The registry is copied first, so the installs, the logout and the unwind on a refusal all run
  // after TwkActForeach has returned.
  std::vector<TwkUserActionRec> records;
  TwkActForeach(
      [](const TwkUserActionRec *rec, void *arg) {
        static_cast<std::vector<TwkUserActionRec> *>(arg)->push_back(*rec);
        return 1;
      },
      &records);
  for (const TwkUserActionRec &rec : records) {
    PlxSession *s = transportOf(run);
    if (rpcInstallUserAction(&rec, s)) continue;
    logoutQuietly(s);
    // The name field need not end in a terminator; strnlen stops at the field's size.
    const std::string name(rec.name, strnlen(rec.name, sizeof rec.name));
    rpcLoginReleaseAndUnwind(run, TWK_ERR_ACTION_EXISTS, name.c_str(), nullptr);
  }
}

// Steps 6 and 7 of the export: every step, then the last one.
int runSteps(RpcLoginRun *run) {
  // An unwinding step ends the lambda at once; the later steps and finishLogin then do not run.
  return RpcRunUnwinding([run] {
    rpcLogin1(run);
    rpcLogin2(run);
    rpcLogin3(run);
    // Passwordless logins run the SSO step between steps 3 and 4; a missing step is skipped and a
    // refusing one unwinds.
    if (run->passwordless) {
      TwkSupSsoStepFn sso = TwkSupSsoLoginStep();
      if (sso != nullptr && !sso(run->rec.sessionId, run->rec.host)) UNWIND(TWK_UNWIND_ERROR);
    }
    rpcLogin4(run);
    rpcLogin5(run);
    // The session becomes current again before finishLogin, which works on the current slot.
    TwkSupSetCurrentSession(run->rec.sessionId);
    finishLogin(run->warning ? &run->warningRecord : nullptr, run->rec.flags, run->vellProcessId);
  });
}

// After an unwound step: the session's record to slot 0, the session gone,
// session 0 current.
void loginUnwound(RpcLoginRun *run) {
  const int id = run->rec.sessionId;
  // After rpcLoginReleaseAndUnwind the id is 0 and slot 0 already holds the record, so only
  // session 0 is made current.
  if (id > 0 && TwkSupValidInUse(id)) {
    memcpy(&TwkSupSlot(0)->error, &TwkSupSlot(id)->error, sizeof(TwkErrorSType));
    TwkSupReleaseSession(id);
  }
  TwkSupSetCurrentSession(0);
}

}  // namespace

void rpcLoginReleaseAndUnwind(RpcLoginRun *run, int number, const char *message,
                              const char *reason) {
  // The id is zeroed after the release so that loginUnwound neither copies nor releases the
  // session again.
  TwkSupReleaseSession(run->rec.sessionId);
  run->rec.sessionId = 0;
  TwkSupSetCurrentSession(0);
  TwkSupFillErrorRecord(0, number, message);
  // A reason empties the message: the 4042 of rpcLoginFailed ends with only the reason set.
  if (reason != nullptr) {
    TwkErrorSType *err = &TwkSupSlot(0)->error;
    err->message[0] = '\0';
    UtlStrlcpy(err->reason, reason, sizeof err->reason);
  }
  UNWIND(TWK_UNWIND_ERROR);
}

void rpcLoginReadWarning(RpcLoginRun *run) {
  readWarning(run);
}

void rpcLoginSignal(int number, const char *text, bool fatal) {
  loginSignal(number, text, fatal);
}

// The reply is read as result, capabilities, header size, warning flag, process id and signal
// count; the warning record follows the last of these.
void rpcLoginReadFirstReply(RpcLoginRun *run, bool srpFromCaps) {
  PlxSession *t = transportOf(run);
  PlxReadResult(t);
  const uint32_t caps = static_cast<uint32_t>(PlxReadCanonInt(t));
  t->vellUsesSrp = srpFromCaps && (caps & kCapSrp) ? 1 : 0;
  // One bit sets the peer's byte order, the swizzling of traversal buffers and the swap mode
  // alike.
  const uint8_t peerOrder = (caps & kCapByteOrder) ? 1 : 0;
  t->serverIsBigEndian = peerOrder;
  t->swizzleTravBufs = peerOrder;
  t->swapMode = peerOrder;
  const int32_t hdrSize = PlxReadCanonInt(t);
  const uint8_t warning = PlxReadBool(t);
  run->vellProcessId = PlxReadCanonInt(t);
  t->loginSignalCount = PlxReadCanonInt(t);
  if (warning) readWarning(run);
  if (hdrSize != kObjRepHdrSize) loginSignal(TWK_ERR_OBJ_REP_SIZE, "", true);
  TwkSupSetCurrentSession(run->rec.sessionId);
}

void rpcLoginDeclareActions(RpcLoginRun *run) {
  declareActions(run);
}

void rpcLoginUnwound(RpcLoginRun *run) {
  loginUnwound(run);
}

// -2 marks a record not yet prepared; rpcLoginPrepare moves it to -1, then to 0 once the copies
// exist, and rpcLogin1 moves it to 1.
void rpcLoginInitRecord(RpcLoginRecord *rec) {
  memset(rec, 0, sizeof *rec);
  rec->startState = -2;
  rec->haltOnError = -1;
}

// Only user and password are wiped; the service text is freed as it is.
void rpcLoginFreeCopies(RpcLoginRecord *rec) {
  LoginWipeFree(rec->user);
  LoginWipeFree(rec->password);
  free(rec->vellService);
  // Cleared so the record keeps no pointer to freed memory.
  rec->user = nullptr;
  rec->password = nullptr;
  rec->vellService = nullptr;
}

// RPC_PREPARE_FAILED makes the export return 0 and RPC_PREPARE_FAILED_JUMP makes it take the error
// jump; *prepared is set only once the copies exist.
RpcPrepareResult rpcLoginPrepare(RpcLoginRun *run, const char *user, const char *passwordArg,
                                 uint32_t flags, int haltOnError, int *prepared, int debugger) {
  RpcLoginRecord *rec = &run->rec;
  const TwkNetSettings *settings = TwkSupNetSettings();
  const char *service =
      settings->vellService != nullptr ? settings->vellService : settings->defaultVellService;
  // Only the debugger login may go on without a service.
  if (service == nullptr && !debugger)
    return prepareFailed(TWK_ERR_LOGIN_FAILED, "vellnet NRS is NULL");
  rec->errorText[0] = '\0';
  if (!validateLoginFlags(flags, rec->errorText, sizeof rec->errorText, 0)) {
    return prepareFailed(TWK_ERR_LOGIN_FAILED, rec->errorText);
  }
  rec->sessionId = 0;
  rec->holtNrs[0] = rec->host[0] = rec->port[0] = '\0';
  rec->startState = -1;
  rec->flags = flags;
  rec->haltOnError = haltOnError;

  // The resolution buffer holds a secret from here to the copy below.
  char resolved[LOGIN_PASSWORD_SIZE];
  // Every path from here reaches the wipe of resolved below; none returns before it.
  const char *password =
      LoginResolvePassword(passwordArg, flags, resolved, rec->errorText, sizeof rec->errorText);
  RpcPrepareResult result = RPC_PREPARE_OK;
  if (password == nullptr) {
    result = prepareFailed(TWK_ERR_LOGIN_FAILED, rec->errorText);
  } else if (debugger) {
    password = "";
  } else if ((flags & TWK_ONETIME_PASSWORD) && strlen(password) != 64) {
    result = prepareFailed(TWK_ERR_LOGIN_FAILED, "invalid onetime password length");
  } else if (user == nullptr) {
    result = prepareFailed(TWK_ERR_LOGIN_FAILED, "tarnwellUsername is NULL");
  }
  if (result == RPC_PREPARE_OK) {
    rec->user = strdup(debugger ? "" : user);
    if (debugger) {
      UtlStrlcpy(rec->host, "::1", sizeof rec->host);
    } else {
      rec->vellService = strdup(service);
    }
    if (rec->user == nullptr || (!debugger && rec->vellService == nullptr)) {
      result = prepareFailed(TWK_ERR_NO_MEMORY, nullptr);
    } else {
      rec->startState = 0;
      if (flags & TWK_LOGIN_PW_ENCRYPTED_NOT_USED) {
        result = prepareFailed(TWK_ERR_LOGIN, "unsupported login flag  TWK_LOGIN_PW_ENCRYPTED");
        // prepareFailed always answers RPC_PREPARE_FAILED, so this flag always ends in the error
        // jump.
        if (result == RPC_PREPARE_FAILED) result = RPC_PREPARE_FAILED_JUMP;
      } else {
        rec->password = strdup(password);
        if (rec->password == nullptr) result = prepareFailed(TWK_ERR_NO_MEMORY, nullptr);
      }
    }
  }
  LoginWipe(resolved, sizeof resolved);
  if (result != RPC_PREPARE_OK) return result;
  *prepared = 1;

  // 0 means no session could be made; the error stays as TwkSupNewRemoteSession left it.
  const int id = TwkSupNewRemoteSession((flags & TWK_LOGIN_QUIET) ? 1 : 0);
  if (id == 0) {
    TwkSupSetCurrentSession(0);
    return RPC_PREPARE_FAILED;
  }
  rec->sessionId = id;
  TwkSupSetCurrentSession(id);
  TwkSessionSlot *slot = TwkSupSlot(id);
  rec->transport = slot->transport;
  PlxSession *t = rec->transport;
  if (!debugger) {
    // The SRP credentials are the real user and password; rpcLogin3 replaces them when the peer
    // does not use SRP.
    if (!PlxSslSetSrpCredentials(&t->netConnection, rec->user, rec->password)) {
      // The session made for the login goes again: nothing will use it.
      TwkSupReleaseSession(id);
      rec->sessionId = 0;
      prepareFailed(TWK_ERR_LOGIN, "ssl library initialization failed");
      return RPC_PREPARE_FAILED_JUMP;
    }
    if (TwkSupSettings().fullCompression) {
      rec->flags |= TWK_LOGIN_FULL_COMPRESSION_ENABLED;
      t->fullCompressionEnabled = 1;
      // The same threshold that a final reply with kFinalKeepTls sets.
      t->sendThreshold = 8192;
    }
    if (t->netConnection.traceFile != nullptr) {
      fprintf(t->netConnection.traceFile, "in login, session fullCompressionEnabled %d\n",
              t->fullCompressionEnabled);
    }
  }
  TwkSupClearError();
  memset(&slot->nbArea, 0, sizeof slot->nbArea);
  // The area starts cleared, with a result size of 4 and stage -1.
  slot->nbArea.resultSize = 4;
  slot->nbArea.defaultResult = 0;
  slot->nbArea.stage = -1;
  slot->subordinate = (flags & TWK_LOGIN_IS_SUBORDINATE) ? 1 : 0;
  if (!debugger) {
    rec->errorText[0] = '\0';
    // A failed compose releases the new session and reports TWK_ERR_SESSION_CREATE with the text
    // it wrote.
    if (!composeHoltNrs(rec->holtNrs, sizeof rec->holtNrs, rec->errorText)) {
      TwkSupReleaseSession(id);
      rec->sessionId = 0;
      return prepareFailed(TWK_ERR_SESSION_CREATE, rec->errorText);
    }
  }
  return RPC_PREPARE_OK;
}

void rpcLogin1(RpcLoginRun *run) {
  RpcLoginRecord *rec = &run->rec;
  char nrs[RPC_NRS_SIZE];
  rec->errorText[0] = '\0';
  if (!PlxVellServiceNrs(TwkSupNetSettings(), &rec->serviceResourceType, nrs, sizeof nrs,
                         rec->errorText)) {
    rpcLoginFailed(run, rec->errorText);
  }
  int socket = -1;
  if (!rpcLoginRequestService(nrs, rec->port, sizeof rec->port, rec->host, sizeof rec->host,
                              &socket, rec->errorText)) {
    rec->startState = -1;
    rpcLoginFailed(run, rec->errorText);
  }
  PlxSession *t = transportOf(run);
  // A port that is not empty and does not start with '0' means a new connection to host and port
  // in rpcLogin2, so the socket got here is closed; otherwise that socket is the connection.
  if (rec->port[0] != '\0' && rec->port[0] != '0') {
    if (socket >= 0) {
      HostError err;
      HostErrorClear(&err);
      SocketClose(socket, &err);
    }
  } else {
    t->netConnection.socket = socket;
  }
  rec->startState = 1;
}

void rpcLogin2(RpcLoginRun *run) {
  RpcLoginRecord *rec = &run->rec;
  PlxSession *t = transportOf(run);
  // Without a socket and without a port, the default message goes out with
  // TWK_ERR_CONNECTION_LOST.
  if (t->netConnection.socket < 0) {
    char msg[1024] = "rpcLogin2, no network connection";
    if (rec->port[0] != '\0') t->netConnection.socket =
        rpcLoginConnectVell(rec->host, rec->port, msg, sizeof msg);
    if (t->netConnection.socket < 0) rpcLoginReleaseAndUnwind(run, TWK_ERR_CONNECTION_LOST, msg, nullptr);
  }
  SocketSetBufferSizesFromEnv(t->netConnection.socket);
  uint32_t flags = rec->flags;
  // The passwordless bit stays in the record's flags for finishLogin; the client-kind change below
  // is made only for the wire.
  if (run->passwordless) flags |= TWK_PASSWORDLESS_LOGIN;
  rec->flags = flags;
  flags = (flags & ~static_cast<uint32_t>(TWK_TS_CLIENT)) | TWK_WINDOWS_CLIENT;
  const char *cache = TwkSupSettings().cacheName != nullptr ? TwkSupSettings().cacheName : "";
  auto text = [t](const char *s) {
    PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(s), static_cast<int64_t>(strlen(s)));
  };
  PlxBeginCmd(t, RPC_LOGIN);
  PlxSendCanonInt(t, kProtocolNumber);
  // Field order: protocol, NRS, user, service, cache name, 0, flags, haltOnError, process id.
  text(rec->holtNrs);
  text(rec->user);
  text(rec->vellService != nullptr ? rec->vellService : "");
  text(cache);
  PlxSendCanonInt(t, 0);
  PlxSendCanonInt(t, static_cast<int32_t>(flags));
  PlxSendCanonInt(t, rec->haltOnError);
  PlxSendCanonInt(t, static_cast<int32_t>(getpid()));
  PlxFinishCmd(t);
}

void rpcLogin3(RpcLoginRun *run) {
  RpcLoginRecord *rec = &run->rec;
  PlxSession *t = transportOf(run);
  rpcLoginReadFirstReply(run, true);
  // Without SRP on the peer, the credentials switch to the default SRP password, which is wiped at
  // once.
  if (!t->vellUsesSrp) {
    // The password of request 177 still travels inside TLS, keyed by the
    // default SRP password (see the README's security notes).
    char srp[LOGIN_PASSWORD_SIZE];
    LoginDefaultSrpPassword(srp, sizeof srp);
    const int ok = PlxSslSetSrpCredentials(&t->netConnection, rec->user, srp);
    LoginWipe(srp, sizeof srp);
    if (!ok) {
      TwkSupFillError(TWK_ERR_LOGIN_FAILED, nullptr);
      UtlStrlcpy(TwkSupCurrentSlot()->error.message, "ssl library initialization failed",
                 sizeof TwkSupCurrentSlot()->error.message);
      TwkSupSignalSessionError();
    }
  }
  if (!PlxSslConnect(&t->netConnection, PLX_SSL_SRP_CLIENT))
    loginSignal(TWK_ERR_LOGIN_FAILED, nullptr, true);
  TwkSupSlot(rec->sessionId)->opcodeInProgress = 0;
}

void rpcLogin4(RpcLoginRun *run) {
  RpcLoginRecord *rec = &run->rec;
  PlxSession *t = transportOf(run);
  if (t->netConnection.socket < 0) {
    rpcLoginReleaseAndUnwind(run, TWK_ERR_CONNECTION_LOST, "rpcLogin4 net connection failed", nullptr);
  }
  // Passwordless adds 2; one-time adds 8, or else JWT adds 16: a passwordless one-time login sends
  // 10.
  int32_t kind = 0;
  if (run->passwordless) kind += 2;
  if (rec->flags & TWK_ONETIME_PASSWORD) {
    kind += 8;
  } else if (rec->flags & TWK_JWT_PASSWORD) {
    kind += 16;
  }
  PlxBeginCmd(t, RPC_FINISH_LOGIN);
  PlxSendInt32(t, static_cast<uint32_t>(kind), PlxArg::INT);
  PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(rec->user),
                   static_cast<int64_t>(strlen(rec->user)));
  // The password goes out only when the peer does not use SRP and a password was given.
  const bool withPassword = !t->vellUsesSrp && !run->passwordless;
  if (withPassword) {
    PlxSendByteArray(t, reinterpret_cast<const uint8_t *>(rec->password),
                     static_cast<int64_t>(strlen(rec->password)));
  }
  PlxFinishCmd(t);
  // The command went out whole; its copy in the output buffer held the
  // password.
  if (withPassword && t->outputBuf != nullptr) {
    // The whole output buffer is wiped, not only the command's bytes.
    LoginWipe(t->outputBuf, static_cast<size_t>(t->outBufSize));
  }
  TwkSupSlot(rec->sessionId)->opcodeInProgress = 0;
}

void rpcLogin5(RpcLoginRun *run) {
  RpcLoginRecord *rec = &run->rec;
  PlxSession *t = transportOf(run);
  const uint32_t final = static_cast<uint32_t>(PlxReadCanonInt(t));
  if (run->sessionIsReadOnly != nullptr) *run->sessionIsReadOnly = (final & kFinalReadOnly) ? 1 : 0;
  // Success is checked first, so a failing reply is not read any further.
  if (!(final & kFinalSuccess)) loginSignal(TWK_ERR_LOGIN_FAILED, nullptr, true);
  if (final & kFinalWarning) readWarning(run);
  if (final & kFinalKeepTls) {
    t->fullCompressionEnabled = 1;
    t->sendThreshold = 8192;
  } else if (!PlxSslGracefulShutdown(&t->netConnection, 0)) {
    loginSignal(TWK_ERR_TLS_SHUTDOWN, "", true);
  }
  PlxLock(t);
  t->loggedIn = 1;
  PlxUnlock(t);
  TwkSupSetCurrentSession(rec->sessionId);
  // Actions are declared only for a session that is not subordinate and only when no user action
  // is running.
  if (!TwkSupSlot(rec->sessionId)->subordinate && TwkSupContext()->actionOop == OOP_NIL) {
    declareActions(run);
  }
}

void finishLogin(const TwkErrorSType *warning, uint32_t flags, int32_t vellProcessId) {
  const int id = TwkSupCurrentId();
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  slot->opcodeInProgress = -1;
  TwkSupRunClientFilesSessionInit(id);
  if (TwkLoginCallbackFn callback = TwkSupLoginCallback()) {
    // A failure inside the callback is the application's business: it
    // neither jumps out of the login nor stays in the session's record.
    const int enabled = TwkSupTakeErrJumpEnabled();
    callback(id, 1, TwkSupLoginCallbackData());
    TwkSupSetErrJumpEnabled(enabled);
    // The callback may change the current session; the login's session is made current again and
    // its error cleared.
    TwkSupSetCurrentSession(id);
    TwkSupClearError();
  }
  // Copied after that clear so the warning survives it.
  if (warning != nullptr) memcpy(&slot->error, warning, sizeof *warning);
  PlxSession *t = slot->transport;
  t->vellProcessId = vellProcessId;
  slot->vellProcessId = vellProcessId;
  if (t->netConnection.traceFile != nullptr) {
    fprintf(t->netConnection.traceFile, "finishLogin: vellProcessId %d\n", vellProcessId);
  }
  if (flags & TWK_LOGIN_QUIET) return;
  char text[64];
  // snprintf cuts the text to the buffer, 63 characters at most.
  snprintf(text, sizeof text, " rpc vell processId %d socket %d", vellProcessId,
           t->netConnection.socket);
  if (flags & TWK_LOGIN_SOLO) UtlStrlcat(text, " ReadOnly session", sizeof text);
  char stamp[HOST_TIME_STAMP_SIZE];
  char line[256];
  snprintf(line, sizeof line, "[%s]\n  twk login: currSession %d %s \n", HostTimeStamp(stamp), id,
           text);
  fflush(stdout);
  fflush(stderr);
  const TwkTextFn logger = TwkSupSettings().logger;
  // The default logger prints to standard output; a null logger prints nothing.
  if (logger == defaultLogger) {
    fputs(line, stdout);
  } else if (logger != nullptr) {
    logger(line);
  }
}

extern "C" {

// Answers 1 for a clean login and 0 for a failure or for a login with a warning, though that
// session stays logged in and current.
TWK_EXPORT int TwkLoginEx_(const char *user, const char *password, unsigned int flags,
                           int haltOnError, int *sessionIsReadOnly) {
  RpcLoginRun run;
  memset(&run, 0, sizeof run);
  rpcLoginInitRecord(&run.rec);
  // A null or empty password makes the login passwordless.
  run.passwordless = password == nullptr || password[0] == '\0';
  run.sessionIsReadOnly = sessionIsReadOnly;
  if (!TwkSupInitialised()) {
    fputs("TwkLogin called before TwkInit\n", stderr);
    HostGuarantee(false, __FILE__, __LINE__);
  }
  if (TwkSupCallTraceSet()) dbgTraceToFile("TwkLoginEx");
  if (!(flags & kDebugLoginFlag) && getenv("TW_DEBUG_LOGIN") != nullptr) flags |= kDebugLoginFlag;
  int prepared = 0;
  const RpcPrepareResult prep =
      rpcLoginPrepare(&run, user, password, flags, haltOnError, &prepared, 0);
  if (prep != RPC_PREPARE_OK) {
    rpcLoginFreeCopies(&run.rec);
    if (prep == RPC_PREPARE_FAILED_JUMP) TwkSupJumpToErrJump();
    return 0;
  }
  const int status = runSteps(&run);
  // The copies are freed on both paths, before any jump can leave the export.
  rpcLoginFreeCopies(&run.rec);
  if (status != TWK_UNWIND_NONE) {
    // The record moves to slot 0 and the warning copy is wiped before the jump; 0 comes back if no
    // jump is taken.
    loginUnwound(&run);
    LoginWipe(&run.warningRecord, sizeof run.warningRecord);
    (void)rethrowToErrJump();
    return 0;
  }
  return run.warning ? 0 : 1;
}

TWK_EXPORT int TwkLoginEx(const char *user, const char *password, unsigned int flags,
                          int haltOnError) {
  return TwkLoginEx_(user, password, flags, haltOnError, nullptr);
}

TWK_EXPORT int TwkLogin(const char *user, const char *password) {
  // Flags 0 and haltOnError -1, the same haltOnError that rpcLoginInitRecord sets.
  return TwkLoginEx_(user, password, 0, -1, nullptr);
}

}  // extern "C"
